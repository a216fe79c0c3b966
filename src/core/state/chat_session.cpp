#include "core/state/chat_session.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/platform/log_state.h"
#include "core/services/message_service.h"
#include "core/services/sync_engine.h"
#include "core/state/action_guard.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_search.h"
#include "core/state/contacts_provider.h"
#include "core/state/language.h"
#include "core/state/sync_status.h"

#include <QLoggingCategory>
#include <utility>

ChatSession::ChatSession(AppDatabase& db, SecurityService& security, SyncEngine& engine, SyncStatus& status,
                         Language& language, ContactsProvider& contacts, QByteArray contact, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _language(language),
      _contacts(contacts),
      _contact(std::move(contact))
{
    _provider = std::make_unique<ChatProvider>(_db, _security, _contact);
    // Sends run on the engine's thread, beside its ledger writes.
    Language* texts = &_language;
    _input = std::make_unique<ChatInputController>(_db, engine, *_provider,
                                                   [texts](const QString& key) { return texts->tr(key); });
    _search = std::make_unique<ChatSearch>(_db, _security, *_provider);
    _follow(engine, status);
}

ChatSession::~ChatSession() { close(); }

void ChatSession::_follow(SyncEngine& engine, SyncStatus& status)
{
    // Each listener also asks whether the session is still open: a queued call already on its
    // way when the page closed must not reach the parts.
    ChatProvider* provider = _provider.get();
    // Day headers in the program's language, following it when it changes.
    provider->setLanguage(_language.locale());
    _links << connect(&_language, &Language::localeChanged, this, [this, provider] {
        if (!_closed)
            provider->setLanguage(_language.locale());
    });
    // Queued: the chat looks for new rows once the lists have taken the same change.
    _links << connect(
        &engine, &SyncEngine::onDataChanged, this,
        [this, provider] {
            if (!_closed)
                provider->refresh();
        },
        Qt::QueuedConnection);
    _links << connect(&engine, &SyncEngine::sendQueueChanged, this, [this, provider](const QByteArray& contact) {
        if (!_closed)
            provider->noteQueueChanged(contact);
    });
    // Payments are built at once: the pay button says why it is off while offline or behind.
    ChatInputController* input = _input.get();
    SyncStatus* source = &status;
    const auto connection = [this, input, source] {
        if (!_closed)
            input->setConnection(source->status() == ConnectionStatus::connected, source->currentFloor(),
                                 source->announcedFloor());
    };
    connection();
    _links << connect(source, &SyncStatus::statusChanged, this, connection);
    _links << connect(source, &SyncStatus::currentFloorChanged, this, connection);
    _links << connect(source, &SyncStatus::announcedFloorChanged, this, connection);
}

std::optional<ContactModel> ChatSession::storedContact() const
{
    // Without the stored row the page shows the address and the option dialog the defaults;
    // the notice says why.
    const auto read = ActionGuard::run("failure_read_contact", [&] { return _db.contactDao().getContact(_contact); });
    return read.value_or(std::nullopt);
}

QString ChatSession::saveContactOptions(const QString& tag, qint64 icon, qint64 importance, const QString& notifyText,
                                        qint64 groupId)
{
    try {
        ContactDao& dao = _db.contactDao();
        dao.setContact3(_contact, tag.trimmed(), icon, importance, notifyText.trimmed());
        dao.setGroupId(_contact, groupId);
    } catch (const std::exception& e) {
        qCWarning(lcState) << "storing contact options failed:" << e.what();
        return _language.tr(QStringLiteral("failure_store_contact")) + QString::fromUtf8(e.what());
    }
    // The contacts list shows the new remark at once.
    _contacts.scheduleReload();
    return QString();
}

qint64 ChatSession::fileSendCost() const
{
    const auto account = _security.currentAccount();
    const bool self = account && account->addressHash == _contact;
    return self ? MessageService::fileCostToSelf : MessageService::fileCost;
}

void ChatSession::close()
{
    if (std::exchange(_closed, true))
        return;
    for (const QMetaObject::Connection& link : std::as_const(_links))
        disconnect(link);
    _links.clear();
    _search->close();
    // Leaving the chat keeps what was typed in it.
    _input->saveDraft();
    _provider->dispose();
}
