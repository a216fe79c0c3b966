#pragma once
// What the program does for the account around it: the start-up steps with a stored account
// (the sync engine started, the own contact row written once the engine found the file sound),
// the steps after an account was created, restored or deleted, and whether a backup string of
// it was made here. The own contact row's remark is in the current language; the account's
// groups are reset with it (both are handed in by the composition root).
//
// Lives on the UI thread. `changed()` says the account's rows may have changed: lists reload.
//
// Failures: init() and ensureMyselfContact() pass database failures to their C++ caller. Every
// function QML can call (the account hooks, noteBackupMade) catches them instead, because an
// exception must not unwind through the QML engine or the event loop: it reports the failure as
// a notice (ActionGuard) and, for the account hooks, returns false.

#include <QObject>
#include <QString>
#include <functional>

class AppDatabase;
class ContactGroups;
class Language;
class Preferences;
class SecurityService;
class SyncEngine;
class SyncStatus;

class AccountSteps : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    // A backup string of the current account was made since it was created or restored here.
    Q_PROPERTY(bool backupMade READ backupMade NOTIFY backupMadeChanged)

public:
    // When the last backup string of the current account was made (ms since the epoch); 0 or
    // absent: none since the account was created or restored. The account's own keys belong to
    // SecurityService.
    static inline const QString prefBackupMadeAt = QStringLiteral("backup_made_at");

    // Nothing is read or started before init(). `clock` gives milliseconds since the Unix epoch;
    // empty means the system clock. Everything handed in must outlive the steps.
    AccountSteps(AppDatabase& db, SecurityService& security, Preferences& prefs, ContactGroups& groups,
                 const Language& language, std::function<qint64()> clock = {}, QObject* parent = nullptr);
    ~AccountSteps() override;

    // The engine whose client follows the account (started with it, stopped and emptied when it
    // is deleted) and the status that forgets the floor and sums at once; the composition root
    // hands both over before init(). Without them nothing syncs, and a deleted account's tables
    // are emptied on this object's own connection. Both must outlive the steps or their dispose().
    void useSyncEngine(SyncEngine* engine, SyncStatus* status);

    // Opens the database, reads whether a backup was made, loads the account and, with one, runs
    // the account's start-up steps; then notifies. Throws what the database throws (the window
    // must then not be shown as if all was well). The language must be loaded before.
    void init();
    bool initialized() const { return _initialized; }

    bool backupMade() const { return _backupMadeAt > 0; }
    qint64 backupMadeAt() const { return _backupMadeAt; }

    // A backup string of the current account was made and handed to the user: stamped now and
    // stored. A store that fails is reported; the stamp still holds until the program ends.
    Q_INVOKABLE void noteBackupMade();

    // With a sync engine, the own row is written once the engine has checked the file (before its
    // first write), not by init() itself.
    // Writes the user's own contact row (group 0, remark "<4 chars>(<myself>)" in the current
    // language, own key), replacing any row of that address as a whole except its times: a new
    // row's are now, a stored row's stay. Does nothing without a loaded account. Throws what the
    // database throws.
    void ensureMyselfContact();
    // ensureMyselfContact() after the user chose a language, so the remark follows it; a failure
    // is reported. Notifies.
    void rewriteOwnContact();

    // After an account was created (resetBackupGroup true: the protection group starts unset) or
    // restored (false: the stored protection group stays). Either way no backup of it is known
    // yet. False when a step failed.
    Q_INVOKABLE bool onAccountCreatedOrRestored(bool resetBackupGroup = false);
    // After the account was deleted: stores both groups as 0, forgets its backup, and clears the
    // floor and sums the screens show at once; the engine stops its client and then empties every
    // table and forgets its floor on its own thread, so no packet lands after the tables are
    // emptied. changed() is emitted again once the tables are empty (the lists reload); a failure
    // to empty them is reported then. False when storing the groups failed.
    Q_INVOKABLE bool onAccountDeleted();

    // The database file was replaced by a healthy one (after damage or an unknown schema): the
    // account's services start as init() would have started them. Throws what the database throws.
    void resumeAfterStorageReplaced();

    // Lets go of the sync engine and drops every listener. The steps do nothing on their own
    // afterwards.
    void dispose();

Q_SIGNALS:
    void changed();
    void backupMadeChanged();

private:
    qint64 _now() const;
    // The steps that need an account: the own contact row first, then the services that act for
    // the account. Shared by init() and onAccountCreatedOrRestored(). Throws on failure.
    // Nothing is written while the database is frozen (damaged, unknown schema), and the
    // contact table is checked (quick_check of it alone, milliseconds) before the own row goes
    // in; damage found there freezes the database and starts nothing.
    void _startAccountServices(bool atStart);
    void _sealStoredRows();
    // The engine found the file sound before its first write: the own contact row goes in.
    void _onStorageReady();
    // Forgets the backup stamp in memory and in the store; throws what the store throws.
    void _forgetBackup();

    AppDatabase& _database;
    SecurityService& _securityService;
    Preferences& _preferences;
    ContactGroups& _groups;
    const Language& _language;
    std::function<qint64()> _clock;
    SyncEngine* _syncEngine = nullptr;
    SyncStatus* _syncStatus = nullptr;

    qint64 _backupMadeAt = 0;
    bool _initialized = false;
    bool _disposed = false;
};
