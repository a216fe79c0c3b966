#include "core/state/app_context.h"

#include "core/platform/log_state.h"
#include "core/crypto/security_service.h"
#include "core/constants/app_constants.h"
#include "core/crypto/base58.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/models/send_item.h"
#include "core/network/protocol_commands.h"
#include "core/state/account_steps.h"
#include "core/state/action_guard.h"
#include "core/state/chat_session.h"
#include "core/state/connection_settings.h"
#include "core/services/sync_engine.h"
#include "core/state/contacts_provider.h"
#include "core/state/global_search.h"
#include "core/state/language.h"
#include "core/state/message_indexer.h"
#include "core/state/notification_center.h"
#include "core/state/notifier.h"
#include "core/platform/preferences.h"
#include "core/state/storage_guard.h"
#include "core/state/sync_status.h"
#include "core/state/theme_setting.h"
#include "core/state/unread_total.h"
#include "core/state/update_notice.h"
#include "core/state/wallet_provider.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

QPointer<AppContext> g_published;

// Floors behind the announced one from which the engine is catching up: the indexer waits.
constexpr qint64 catchUpFloors = 50;
} // namespace

// The notification centre needs its notifier from the start, but the desktop side that shows
// notifications is made later, from the context's own objects; this stands in between.
class AppContext::NotifierRelay : public Notifier
{
public:
    Notifier* target = nullptr;

    void show(const DesktopNotification& notification) override
    {
        if (target)
            target->show(notification);
        else
            qCInfo(lcState, "a notification with nowhere to show it was dropped");
    }
};

AppContext::AppContext(Options options, QObject* parent)
    : AppContext(AppDatabase::instance(), std::make_unique<Preferences>(), nullptr, std::move(options), parent)
{}

AppContext::AppContext(AppDatabase& db, Preferences& prefs, Options options, QObject* parent)
    : AppContext(db, nullptr, &prefs, std::move(options), parent)
{}

AppContext::AppContext(AppDatabase& db, std::unique_ptr<Preferences> ownPrefs, Preferences* prefs, Options options,
                       QObject* parent)
    : QObject(parent),
      _db(db),
      _ownPrefs(std::move(ownPrefs)),
      _prefs(prefs ? *prefs : *_ownPrefs)
{
    _security = options.protection ? std::make_unique<SecurityService>(_prefs, std::move(options.protection))
                                   : std::make_unique<SecurityService>(_prefs);
    // The queue's bodies and the drafts are sealed on this connection and on the engine's.
    _db.useSeal(_security->localSeal());
    // The engine opens its own connection to the same file, on its own thread.
    _syncEngine = std::make_unique<SyncEngine>(_db.path(), *_security, options.client);
    _syncStatus = std::make_unique<SyncStatus>(*_syncEngine);
    // Before anything can start the engine: its first connection takes the stored route.
    _connection = std::make_unique<ConnectionSettings>(_prefs, *_security, *_syncEngine);
    _language = std::make_unique<Language>(_prefs);
    _theme = std::make_unique<ThemeSetting>(_prefs);
    _groups = std::make_unique<ContactGroups>(_prefs, options.groups, options.clock);
    // The own contact row is written in the current language, and the groups go with the account.
    _accountSteps =
        std::make_unique<AccountSteps>(_db, *_security, _prefs, *_groups, *_language, std::move(options.clock));
    _storageGuard = std::make_unique<StorageGuard>(_db, *_syncEngine, *_language, *_accountSteps);
    _contacts = std::make_unique<ContactsProvider>(*_groups, _db);
    _wallet = std::make_unique<WalletProvider>(_db);
    _relay = std::make_unique<NotifierRelay>();
    Language* language = _language.get();
    _notifications = std::make_unique<NotificationCenter>(_prefs, *_relay,
                                                          [language](const QString& key) { return language->tr(key); });
    _updateNotice = std::make_unique<UpdateNotice>();
    _unread = std::make_unique<UnreadTotal>(_contacts.get());
    // Its own connection to the file, on its own thread; it writes only the message cache, and
    // only for an account whose file the engine found sound.
    _indexer = std::make_unique<MessageIndexer>(_db.path(), [this]() -> MessageIndexer::Inputs {
        if (_db.frozen())
            return {};
        return {_security->currentAccount(), _security->localSeal()};
    });
    ContactGroups* groups = _groups.get();
    _globalSearch =
        std::make_unique<GlobalSearch>(_db, *_security, _indexer.get(), [groups] { return groups->groupId(); });
    _wire();
}

AppContext::~AppContext()
{
    if (g_published == this)
        g_published = nullptr;
    // The engine's thread ends first, while the account service and the database it uses are
    // still there; what it had already posted to this thread is dropped with its receivers.
    _indexer->dispose();
    _syncEngine->dispose();
    _contacts->dispose();
    _wallet->dispose();
    _accountSteps->dispose();
    _groups->dispose();
}

void AppContext::_wire()
{
    // The engine lives on this thread but reports from its own: its signals come here queued,
    // and the connections below say so, so no listener ever runs inside an engine step.
    SyncEngine* engine = _syncEngine.get();
    _accountSteps->useSyncEngine(engine, _syncStatus.get());

    // The own contact's remark follows the language the user picks, and the contacts list reads
    // the account's rows again whenever its steps have written or emptied them.
    connect(_language.get(), &Language::localeChosen, _accountSteps.get(), &AccountSteps::rewriteOwnContact);
    connect(_accountSteps.get(), &AccountSteps::changed, _contacts.get(), &ContactsProvider::scheduleReload);

    connect(engine, &SyncEngine::onDataChanged, _contacts.get(), &ContactsProvider::noteChanges, Qt::QueuedConnection);

    // The message cache is filled once the engine found the file sound, and again for rows that
    // arrive; a catch-up of many floors has the cores first.
    MessageIndexer* indexer = _indexer.get();
    connect(engine, &SyncEngine::storageReady, indexer, &MessageIndexer::schedule, Qt::QueuedConnection);
    connect(engine, &SyncEngine::onDataChanged, indexer, &MessageIndexer::schedule, Qt::QueuedConnection);
    SyncStatus* syncStatus = _syncStatus.get();
    const auto judgeCatchUp = [indexer, syncStatus, engine] {
        indexer->setCatchingUp(engine->catchingUp()
                               || syncStatus->announcedFloor() - syncStatus->currentFloor() > catchUpFloors);
    };
    connect(syncStatus, &SyncStatus::currentFloorChanged, indexer, judgeCatchUp);
    connect(syncStatus, &SyncStatus::announcedFloorChanged, indexer, judgeCatchUp);
    connect(engine, &SyncEngine::catchingUpChanged, indexer, judgeCatchUp);
    // A file found damaged is let go of by the indexer's and the search's connections too; a
    // replaced one is opened afresh by their next walk.
    GlobalSearch* globalSearch = _globalSearch.get();
    connect(_storageGuard.get(), &StorageGuard::changed, indexer, [this, indexer, globalSearch] {
        if (_db.frozen()) {
            indexer->releaseStorage();
            globalSearch->releaseStorage();
        }
    });

    // Damage met anywhere stops the writes and opens the guard's dialog: by the engine (its
    // check before the first write, or a failure while storing) and by any screen's read.
    StorageGuard* guard = _storageGuard.get();
    // Direct: the engine's signal already arrives queued, and a second hop would let it land
    // after the file was replaced.
    connect(engine, &SyncEngine::storageProblem, guard,
            qOverload<const QString&, const QString&>(&StorageGuard::noteFault));
    // On this thread at once, from inside the failing read: a report still travelling when
    // the file has been replaced would speak of the old file.
    connect(&ActionGuard::instance(), &ActionGuard::storageDamaged, guard,
            [guard](const QString& detail) { guard->noteFault(StorageFault::damaged, detail); });
    // A missing key is asked for on the engine's thread; the engine forwards it there.
    connect(_contacts.get(), &ContactsProvider::publicKeyRequested, engine, &SyncEngine::requestPublicKey);

    // The status follows the engine from its construction, before these, so it already holds
    // the new floor when a reload reads it.
    QPointer<SyncStatus> status = _syncStatus.get();
    _wallet->setCurrentFloorSource([status] { return status ? status->currentFloor() : 0; });
    // The wallet reads again only the rows an update names; a new floor re-judges the loaded rows.
    connect(engine, &SyncEngine::onFloorChanged, _wallet.get(), &WalletProvider::noteFloorChanged,
            Qt::QueuedConnection);
    connect(engine, &SyncEngine::onDataChanged, _wallet.get(), &WalletProvider::noteChanges, Qt::QueuedConnection);

    // The engine hands new messages over in bursts, already on this thread and outside any
    // engine step; the centre shows them when the turn ends.
    connect(engine, &SyncEngine::onNewMessage, _notifications.get(), &NotificationCenter::onNewMessage);
    connect(engine, &SyncEngine::onAppInfo, _updateNotice.get(), &UpdateNotice::offer, Qt::QueuedConnection);
    // A payment the ledger did not take is in no chat row and no queue item: the notice strip
    // says what was not paid, to whom, wherever the user is.
    connect(
        engine, &SyncEngine::paymentNotDelivered, this,
        [this](const QByteArray& contact, qint64 amount, int why, int answer) {
            QString name;
            ActionGuard::failureOf([&] {
                if (const auto stored = _db.contactDao().getContact(contact))
                    name = stored->tag;
            });
            if (name.isEmpty())
                name = Base58::encodeWithCheck(contact).mid(2, 4);
            const QString key = why == int(SendItem::Reason::spentElsewhere) ? QStringLiteral("payment_spent_elsewhere")
                : answer == Protocol::cmdUploadUnspendable                   ? QStringLiteral("payment_refused")
                : answer == Protocol::cmdUploadInvalid                       ? QStringLiteral("payment_invalid")
                                                                             : QStringLiteral("payment_timed_out");
            ActionGuard::report(key, AppConstants::formatAmount(amount) + QStringLiteral(" → ") + name);
        },
        Qt::QueuedConnection);
}

void AppContext::init()
{
    try {
        _language->load();
        _theme->load();
        _groups->start();
        _accountSteps->init();
    } catch (const std::exception& e) {
        // Damage met while the account's services started (the own contact row): frozen and
        // asked about like damage met later. Anything else is a start-up failure.
        if (storageFaultOf(e) != StorageFault::damaged)
            throw;
        _db.freeze(StorageFault::damaged, QString::fromUtf8(e.what()));
    }
    _storageGuard->noteOpening();
}

void AppContext::holdStart()
{
    _syncEngine->holdStart();
    _indexer->setHeld(true);
    _contacts->setHeld(true);
    _wallet->setHeld(true);
}

void AppContext::releaseStart()
{
    _contacts->setHeld(false);
    _wallet->setHeld(false);
    _syncEngine->releaseStart();
    _indexer->setHeld(false);
}

std::unique_ptr<ChatSession> AppContext::openChat(const QByteArray& address) const
{
    if (address.size() != 32)
        return nullptr;
    return std::make_unique<ChatSession>(_db, *_security, *_syncEngine, *_syncStatus, *_language, *_contacts, address);
}

void AppContext::setNotifier(Notifier* notifier) { _relay->target = notifier; }

Notifier* AppContext::notifier() const { return _relay->target; }

void AppContext::publish() { g_published = this; }

AppContext* AppContext::published() { return g_published.data(); }
