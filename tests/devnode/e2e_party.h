#pragma once
// One user of the end-to-end tests: its own folder (what OSTREL_HOME is for the program) with a
// preferences file holding a fixture key and the database file, and the program's real parts on
// top: account service and app state (which owns the sync client and the message service, and
// starts the client at init), and the contacts list. Chats are opened with the real chat provider.

#include "core/crypto/account_model.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/network/tovin_client.h"
#include "core/services/message_service.h"
#include "core/state/app_state.h"
#include "core/state/chat_provider.h"
#include "core/state/contacts_provider.h"
#include "core/state/preferences.h"

#include <QByteArray>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

namespace e2e {

// Short periods in the program's proportions.
TovinClientConfig fastClient(const QString& endpoint);

class Party
{
public:
    Party(const QByteArray& pkcs8, const QString& endpoint);
    ~Party();

    // Starts the client, as the program's start-up does (app state init).
    void start();
    QString home() const { return dir.path(); }
    QByteArray address() const { return account.addressHash; }

    // Adds the other user by its address text, as the contacts screen does.
    QString addContact(const AccountModel& other, const QString& tag);
    std::optional<ContactModel> contact(const QByteArray& address);
    // A chat with the address, refreshed by the client's data changes.
    ChatProvider& openChat(const QByteArray& address);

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
    std::unique_ptr<AppState> appState;
    TovinClient* client = nullptr;     // owned by appState
    MessageService* messages = nullptr; // owned by appState
    std::unique_ptr<ContactsProvider> contacts;
    std::vector<std::unique_ptr<ChatProvider>> chats;
    AccountModel account;
};

} // namespace e2e
