#pragma once
// The composition root: builds every long-lived object of the program in order (database,
// preferences, account service, sync engine, its status and connection setting, the language,
// the theme setting, the contact groups, the account steps, the contacts and wallet lists, the
// notification centre, the update notice, the unread total),
// wires their listeners in one place and takes them down in reverse, the engine's thread first.
// It also builds the session of each chat the user opens (openChat).
// The program makes one; tests make one over a temporary database. publish() makes it the one
// that QML's singletons hand out.
//
// Lives on the UI thread; knows nothing of windows: the desktop side (tray, notification
// service) is built from its objects and named as its notifier.

#include "core/platform/key_protection.h"
#include "core/network/tovin_client.h"
#include "core/state/contact_groups.h"

#include <QObject>
#include <functional>
#include <memory>

class AccountSteps;
class AppDatabase;
class ChatSession;
class ConnectionSettings;
class GlobalSearch;
class Language;
class MessageIndexer;
class ContactsProvider;
class NotificationCenter;
class Notifier;
class Preferences;
class SecurityService;
class StorageGuard;
class SyncEngine;
class SyncStatus;
class ThemeSetting;
class UnreadTotal;
class UpdateNotice;
class WalletProvider;

class AppContext : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Null means the platform's key protection.
        std::unique_ptr<KeyProtection> protection;
        // Milliseconds since the Unix epoch for the groups' fallback, the own contact row and
        // the backup stamp; empty means the system clock.
        std::function<qint64()> clock;
        ContactGroups::Config groups;
        // The sync client's periods and seed endpoint.
        TovinClientConfig client;
    };

    // The program's: its database file and the user's preferences store (the latter made here;
    // a store that cannot be opened throws).
    explicit AppContext(Options options = {}, QObject* parent = nullptr);
    // Over the caller's database and preferences, which must outlive the context.
    AppContext(AppDatabase& db, Preferences& prefs, Options options = {}, QObject* parent = nullptr);
    ~AppContext() override;

    // Reads the language and the theme, starts the groups and their timer, then
    // AccountSteps::init(): opens the database, loads the account and, with one, starts the sync
    // engine.
    // Throws what the database throws, except what the storage guard takes on: a damaged file or
    // an unknown schema number is kept, frozen, and the guard's dialog asks the user (the engine
    // does not start until the file is replaced).
    void init();

    // Holds back the engine's start (and with it any catch-up) and the lists' first loads until
    // releaseStart(): the program holds them until its window's first frame is on screen, so
    // that frame waits for nothing. Call before init(); releasing twice does nothing.
    void holdStart();
    void releaseStart();

    AppDatabase& database() const { return _db; }
    Preferences& preferences() const { return _prefs; }
    SecurityService& securityService() const { return *_security; }
    SyncEngine& syncEngine() const { return *_syncEngine; }
    SyncStatus& syncStatus() const { return *_syncStatus; }
    ConnectionSettings& connectionSettings() const { return *_connection; }
    Language& language() const { return *_language; }
    ThemeSetting& themeSetting() const { return *_theme; }
    ContactGroups& contactGroups() const { return *_groups; }
    AccountSteps& accountSteps() const { return *_accountSteps; }
    ContactsProvider& contactsProvider() const { return *_contacts; }
    WalletProvider& walletProvider() const { return *_wallet; }
    NotificationCenter& notifications() const { return *_notifications; }
    UpdateNotice& updateNotice() const { return *_updateNotice; }
    UnreadTotal& unreadTotal() const { return *_unread; }
    StorageGuard& storageGuard() const { return *_storageGuard; }
    MessageIndexer& messageIndexer() const { return *_indexer; }
    GlobalSearch& globalSearch() const { return *_globalSearch; }

    // The chat with the 32-byte `address`, built over this context's objects and following the
    // engine, the connection and the language until it is closed; null for an address of
    // another size. The page that shows the chat owns it; it must go before the context.
    std::unique_ptr<ChatSession> openChat(const QByteArray& address) const;

    // Where the notification centre's notifications go (the desktop side, or a test's
    // recorder); null, the default, drops them. The notifier must outlive the context or be
    // replaced before it goes.
    void setNotifier(Notifier* notifier);
    Notifier* notifier() const;

    // Makes this the context QML's singletons hand out; one is published at a time, and a
    // context going away unpublishes itself.
    void publish();
    // The published context, or null.
    static AppContext* published();

private:
    class NotifierRelay;

    AppContext(AppDatabase& db, std::unique_ptr<Preferences> ownPrefs, Preferences* prefs, Options options,
               QObject* parent);
    void _wire();

    // Declared in the order they are built; members go in reverse, after the destructor has
    // ended the engine's thread.
    AppDatabase& _db;
    std::unique_ptr<Preferences> _ownPrefs;
    Preferences& _prefs;
    std::unique_ptr<SecurityService> _security;
    std::unique_ptr<SyncEngine> _syncEngine;
    std::unique_ptr<SyncStatus> _syncStatus;
    std::unique_ptr<ConnectionSettings> _connection;
    std::unique_ptr<Language> _language;
    std::unique_ptr<ThemeSetting> _theme;
    std::unique_ptr<ContactGroups> _groups;
    std::unique_ptr<AccountSteps> _accountSteps;
    std::unique_ptr<StorageGuard> _storageGuard;
    std::unique_ptr<ContactsProvider> _contacts;
    std::unique_ptr<WalletProvider> _wallet;
    std::unique_ptr<NotifierRelay> _relay;
    std::unique_ptr<NotificationCenter> _notifications;
    std::unique_ptr<UpdateNotice> _updateNotice;
    std::unique_ptr<UnreadTotal> _unread;
    std::unique_ptr<MessageIndexer> _indexer;
    std::unique_ptr<GlobalSearch> _globalSearch;
};
