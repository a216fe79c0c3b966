#pragma once
// One user of the end-to-end tests: its own folder (what OSTREL_HOME is for the program) with a
// preferences file holding a fixture key and the database file, and the program's real parts on
// top: account service and the program's context (whose sync engine runs the client and the
// message service on its own thread, started at init), and the contacts list. Chats are opened with the real chat
// provider, sending through the engine.
//
// The echo bot drives a client and a message service on the thread it lives on, as the bot
// program does: a party made for it builds those itself on the test's thread and leaves the app
// state's engine idle.

#include "core/crypto/account_model.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/network/tovin_client.h"
#include "core/services/message_service.h"
#include "core/state/app_context.h"
#include "core/state/account_steps.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/contacts_provider.h"
#include "core/platform/preferences.h"
#include "support/direct_sender.h"

#include <QByteArray>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace e2e {

// Short periods in the program's proportions.
TovinClientConfig fastClient(const QString& endpoint);

class Party
{
public:
    enum class Threads { engine, single };
    // `tune` changes the client's periods before anything is built.
    Party(const QByteArray& pkcs8, const QString& endpoint, Threads threads = Threads::engine,
          const std::function<void(TovinClientConfig&)>& tune = {});
    ~Party();

    // Starts the client, as the program's start-up does (AppContext::init).
    void start();

    // What the screens show: the engine's published state, or the own client's.
    qint64 balance() const;
    qint64 payableBalance() const;
    qint64 currentFloor() const;
    qint64 announcedFloor() const;
    // Runs a send with the message service where it lives and gives its outcome.
    SendOutcome send(const std::function<SendOutcome(MessageService&)>& work);
    QString home() const { return dir.path(); }
    QByteArray address() const { return account.addressHash; }

    // Adds the other user by its address text, as the contacts screen does.
    QString addContact(const AccountModel& other, const QString& tag);
    std::optional<ContactModel> contact(const QByteArray& address);
    // A chat with the address, refreshed by the client's data changes.
    ChatProvider& openChat(const QByteArray& address);
    // The input of a chat opened here.
    ChatInputController& input(const ChatProvider& chat);

    // Ids of the rows the wallet counts as unspent, and their sum.
    QSet<QByteArray> unspentRows();
    qint64 sumUnspent();
    // Rows still reserved by a send whose spend the chain has not shown yet.
    qint64 reservedRows();
    // Hash the client stored for a floor (empty when none).
    QByteArray hashOf(qint64 floor);

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecurityService> security;
    std::unique_ptr<AppDatabase> db;
    // A party on a sync engine is the program's context; a single-threaded one (the bot's)
    // has its own language, groups, account steps, client, message service and contacts list
    // instead.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<Language> ownLanguage;
    std::unique_ptr<ContactGroups> ownGroups;
    std::unique_ptr<AccountSteps> ownSteps;
    std::unique_ptr<TovinClient> client;
    std::unique_ptr<MessageService> messages;
    std::unique_ptr<messaging::DirectSender> directSender; // the chats' sender over messages
    std::unique_ptr<ContactsProvider> ownContacts;
    ContactsProvider* contacts = nullptr;
    std::vector<std::unique_ptr<ChatProvider>> chats;
    std::vector<std::unique_ptr<ChatInputController>> inputs;
    AccountModel account;
};

} // namespace e2e
