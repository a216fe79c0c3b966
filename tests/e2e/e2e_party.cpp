/*
 * Builds one user for end-to-end tests, with its own preferences, key and database, in one of two
 * set-ups. With Threads::single the party owns the client, message service and contacts and wires
 * them together; otherwise an AppContext owns them and sends go through its sync engine. The
 * constructor's choice shows later only in which pointers are set, and the other methods branch on
 * those. Construct first, then call start(), then send or open chats.
 */
#include "e2e_party.h"
#include "support/chat_sends.h"

#include "core/platform/plain_key_protection.h"
#include "core/database/contact_dao.h"
#include "core/database/hash_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/sync_status.h"

#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace e2e {

TovinClientConfig fastClient(const QString& endpoint)
{
    TovinClientConfig c;
    c.transmitPeriodMs = 50;
    c.reconnectPauseMs = 200;
    c.connectTimeoutMs = 2000;
    c.keyRequestCycles = 16;
    c.seedEndpoint = endpoint;
    return c;
}

Party::Party(const QByteArray& pkcs8, const QString& endpoint, Threads threads,
             const std::function<void(TovinClientConfig&)>& tune)
{
    // The caller's changes come after the fast defaults, so they win, and before either set-up
    // copies or moves the config on.
    TovinClientConfig config = fastClient(endpoint);
    if (tune)
        tune(config);
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
    prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(pkcs8.toHex()));
    prefs->setInt(SecurityService::prefCreatedAt, 1700000000000);
    security = std::make_unique<SecurityService>(*prefs, std::make_unique<PlainKeyProtection>());
    db = std::make_unique<AppDatabase>(dir.filePath(QString::fromLatin1(AppDatabase::fileName)));
    db->database();
    // The account is known from the key alone; the account steps load it again at start().
    const auto loaded = SecurityService::accountFromPkcs8(pkcs8, 1700000000000);
    // Throwing here means that a constructed Party always has a valid account.
    if (!loaded)
        throw std::runtime_error("fixture key did not load");
    account = *loaded;
    if (threads == Threads::single) {
        ownLanguage = std::make_unique<Language>(*prefs);
        ownGroups = std::make_unique<ContactGroups>(*prefs);
        ownSteps = std::make_unique<AccountSteps>(*db, *security, *prefs, *ownGroups, *ownLanguage);
        ownContacts = std::make_unique<ContactsProvider>(*ownGroups, *db);
        contacts = ownContacts.get();
        client = std::make_unique<TovinClient>(*db, *security, config);
        messages = std::make_unique<MessageService>(*db, *security);
        // The floor source holds a plain pointer and doesn't keep the client alive, so it must not
        // be called once the client is gone.
        TovinClient* c = client.get();
        messages->setFloorSource([c] { return c->currentFloor(); });
        directSender = std::make_unique<messaging::DirectSender>(*messages);
        QObject::connect(contacts, &ContactsProvider::publicKeyRequested, c, &TovinClient::requestPublicKey);
        // Queued, so the reload runs from the event loop and not inside the client's signal; a
        // test must let events run before it sees new contacts.
        QObject::connect(c, &TovinClient::onDataChanged, contacts, &ContactsProvider::scheduleReload,
                         Qt::QueuedConnection);
    } else {
        // The context works on the same database and preferences, so the row queries below see its
        // data too.
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        options.client = config;
        context = std::make_unique<AppContext>(*db, *prefs, std::move(options));
        contacts = &context->contactsProvider();
    }
}

Party::~Party()
{
    for (auto& chat : chats)
        chat->dispose();
    chats.clear();
    if (client)
        client->dispose();
    // The single set-up creates ownSteps and ownContacts together, so one check covers both.
    if (ownSteps) {
        ownContacts->dispose();
        ownSteps->dispose();
    }
}

void Party::start()
{
    if (client) {
        // The account steps' start-up, with the party's own client in the engine's place.
        if (!security->init())
            throw std::runtime_error("fixture key did not load");
        ownSteps->ensureMyselfContact();
        client->start();
        return;
    }
    context->init();
    const auto loaded = context->securityService().currentAccount();
    if (!loaded)
        throw std::runtime_error("fixture key did not load");
}

qint64 Party::balance() const { return client ? client->balance() : context->syncStatus().balance(); }

qint64 Party::payableBalance() const
{
    return client ? client->payableBalance() : context->syncStatus().payableBalance();
}

qint64 Party::currentFloor() const { return client ? client->currentFloor() : context->syncStatus().currentFloor(); }

qint64 Party::announcedFloor() const
{
    return client ? client->announcedFloor() : context->syncStatus().announcedFloor();
}

SendOutcome Party::send(const std::function<SendOutcome(MessageService&)>& work)
{
    // The single set-up runs the work right here. Otherwise the engine runs it, and since the
    // lambda writes to a local by reference, it must have finished before this method returns.
    if (messages)
        return work(*messages);
    SendOutcome outcome;
    context->syncEngine().runBlocking(
        [&](TovinClient&, MessageService& service, AppDatabase&) { outcome = work(service); });
    return outcome;
}

QString Party::addContact(const AccountModel& other, const QString& tag)
{
    return contacts->addContact(other.address, tag);
}

std::optional<ContactModel> Party::contact(const QByteArray& address) { return db->contactDao().getContact(address); }

// The reference stays valid when more chats are opened, because the vector moves only the owning
// pointers. Each call adds a new chat, even for an address already open.
ChatProvider& Party::openChat(const QByteArray& address)
{
    MessageSender& sender =
        directSender ? static_cast<MessageSender&>(*directSender) : static_cast<MessageSender&>(context->syncEngine());
    // With a context its own security service must be used: start() initialises the party's one
    // only in the single set-up.
    SecurityService& keys = context ? context->securityService() : *security;
    chats.push_back(std::make_unique<ChatProvider>(*db, keys, address));
    ChatProvider* chat = chats.back().get();
    inputs.push_back(std::make_unique<ChatInputController>(*db, sender, *chat, chat_sends::english));
    if (client)
        QObject::connect(client.get(), &TovinClient::onDataChanged, chat, &ChatProvider::refresh, Qt::QueuedConnection);
    else
        QObject::connect(&context->syncEngine(), &SyncEngine::onDataChanged, chat, &ChatProvider::refresh,
                         Qt::QueuedConnection);
    return *chat;
}

// Finds the chat by identity, not by address. openChat() appends to both vectors together, so
// index i in one matches i in the other.
ChatInputController& Party::input(const ChatProvider& chat)
{
    for (std::size_t i = 0; i < chats.size(); ++i)
        if (chats[i].get() == &chat)
            return *inputs[i];
    throw std::logic_error("no such chat");
}

QSet<QByteArray> Party::unspentRows()
{
    QSet<QByteArray> out;
    SQLite::Statement q(db->database(), "SELECT txid FROM Record WHERE used = 0");
    while (q.executeStep()) {
        // The blob belongs to the statement's current row, so its bytes are copied before the next
        // step.
        const SQLite::Column c = q.getColumn(0);
        out.insert(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()));
    }
    return out;
}

qint64 Party::sumUnspent()
{
    // SUM over no rows is NULL, which COALESCE turns into 0; unused rows of 5 and 7 give 12.
    SQLite::Statement q(db->database(), "SELECT COALESCE(SUM(value), 0) FROM Record WHERE used = 0");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

qint64 Party::reservedRows()
{
    // Counts rows marked used that name no user yet: used = 1 with usedby NULL counts, used = 1
    // with usedby set does not.
    SQLite::Statement q(db->database(), "SELECT COUNT(*) FROM Record WHERE used > 0 AND usedby IS NULL");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// An unknown floor gives an empty array, so two parties that both lack it compare equal.
QByteArray Party::hashOf(qint64 floor) { return db->hashDao().getHash(floor).value_or(QByteArray()); }

} // namespace e2e
