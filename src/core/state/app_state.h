#pragma once
// The app-wide state every screen reads: interface language and theme, the current contact group
// with its five-minute inactivity fallback to group 0, the protection group, and the reactions to
// an account being created, restored or deleted. Settings are kept in the preferences store.
//
// Lives on the UI thread. `changed()` is the general "something changed" notification (state
// holders reload on it); each property has its own NOTIFY signal for QML bindings as well.
//
// Failures: init() and ensureMyselfContact() pass database failures to their C++ caller. Every
// function QML can call (the setters, the account hooks) catches them instead, because an
// exception must not unwind through the QML engine or the event loop: it reports the failure as a
// notice (ActionGuard), emits operationFailed() with an English text (never key material) and,
// for the account hooks, returns false. A setter's field has already changed in memory when its
// store fails.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>

class AppDatabase;
class Preferences;
class SecurityService;
class SyncEngine;
class SyncStatus;

class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(qint64 groupId READ groupId WRITE setGroupId NOTIFY groupIdChanged)
    Q_PROPERTY(qint64 backupGroupId READ backupGroupId WRITE setBackupGroupId NOTIFY backupGroupIdChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    // A backup string of the current account was made since it was created or restored here.
    Q_PROPERTY(bool backupMade READ backupMade NOTIFY backupMadeChanged)
    // Every text of the current language by key, for QML bindings that must follow a language
    // change (a binding on tr() alone is not re-evaluated, as a method call has no NOTIFY).
    Q_PROPERTY(QVariantMap strings READ strings NOTIFY localeChanged)

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    // Preference keys of this class (the account's keys belong to SecurityService).
    static inline const QString prefLocale = QStringLiteral("pref_locale");
    static inline const QString prefTheme = QStringLiteral("pref_theme");
    static inline const QString prefGroupId = QStringLiteral("groupid");
    static inline const QString prefBackupGroupId = QStringLiteral("groupid_backup");
    // When the last backup string of the current account was made (ms since the epoch); 0 or
    // absent: none since the account was created or restored.
    static inline const QString prefBackupMadeAt = QStringLiteral("backup_made_at");
    static inline const QString defaultLocale = QStringLiteral("zh");

    // Timing of the group fallback; tests shorten the period and drive the clock.
    struct Config
    {
        int groupTimerPeriodMs = 30'000;     // one tick of the group timer
        qint64 groupResetAfterMs = 300'000;  // inactivity longer than this returns to group 0
        // Milliseconds since the Unix epoch; empty means the system clock.
        std::function<qint64()> clock;
    };

    // Sets the initial values (locale "zh", theme system, both groups 0); nothing is read or
    // started before init(). db, security and prefs must outlive the state.
    AppState(AppDatabase& db, SecurityService& security, Preferences& prefs,
             QObject* parent = nullptr);
    AppState(AppDatabase& db, SecurityService& security, Preferences& prefs, Config config,
             QObject* parent = nullptr);
    ~AppState() override;

    AppDatabase& database() const { return _database; }
    SecurityService& securityService() const { return _securityService; }
    Preferences& preferences() const { return _preferences; }

    // The engine whose client follows the account (started with it, stopped and emptied when it
    // is deleted) and the status that forgets the floor and sums at once; the composition root
    // hands both over before init(). Without them nothing syncs, and a deleted account's tables
    // are emptied on this state's own connection. Both must outlive the state or its dispose().
    void useSyncEngine(SyncEngine* engine, SyncStatus* status);

    // Everything that must be ready before the main window shows: opens the database, reads the
    // four preferences, counts the current group's activity from now, loads the account and,
    // with one, runs the account's start-up steps; then starts the group timer and notifies.
    // Throws what the database throws (the window must then not be shown as if all was well).
    void init();
    bool initialized() const { return _initialized; }

    // The text of `key` in the current language (English, then the key itself, as fallbacks).
    // From C++ pass a QString: a bare string literal selects QObject's static tr() instead.
    Q_INVOKABLE QString tr(const QString& key) const;
    QVariantMap strings() const;

    QString locale() const { return _locale; }
    ThemeMode themeMode() const { return _themeMode; }
    qint64 groupId() const { return _groupId; }
    qint64 backupGroupId() const { return _backupGroupId; }
    qint64 lastActivityTime() const { return _lastActivityTime; }
    bool backupMade() const { return _backupMadeAt > 0; }
    qint64 backupMadeAt() const { return _backupMadeAt; }
    bool groupTimerActive() const { return _groupTimer.isActive(); }

    // Each assigns the field, stores it, then notifies (also when the value did not change).
    // setGroupId also counts as activity; setLocale rewrites the own contact so its remark
    // follows the language.
    void setGroupId(qint64 groupId);
    void setBackupGroupId(qint64 backupGroupId);
    void setLocale(const QString& code);
    void setThemeMode(ThemeMode mode);

    // A backup string of the current account was made and handed to the user: stamped now and
    // stored. A store that fails is reported; the stamp still holds until the program ends.
    Q_INVOKABLE void noteBackupMade();

    // Records user activity (keeps the current group); stores and notifies nothing.
    Q_INVOKABLE void refreshGroupTimer();

    // With a sync engine, the own row is written once the engine has checked the file (before its
    // first write), not by init() itself.
    // Writes the user's own contact row (group 0, remark "<4 chars>(<myself>)" in the current
    // language, own key), replacing any row of that address as a whole except its times: a new
    // row's are now, a stored row's stay. Does nothing without a loaded account. Throws what the
    // database throws.
    void ensureMyselfContact();

    // After an account was created (resetBackupGroup true: the protection group starts unset) or
    // restored (false: the stored protection group stays). Either way no backup of it is known
    // yet. False when a step failed.
    Q_INVOKABLE bool onAccountCreatedOrRestored(bool resetBackupGroup = false);
    // After the account was deleted: stores both groups as 0, forgets its backup, and clears the floor and sums the
    // screens show at once; the engine stops its client and then empties every table and forgets
    // its floor on its own thread, so no packet lands after the tables are emptied. changed() is
    // emitted again once the tables are empty (the lists reload); a failure to empty them is
    // reported then. False when storing the groups failed.
    Q_INVOKABLE bool onAccountDeleted();

    // The database file was replaced by a healthy one (after damage or an unknown schema): the
    // account's services start as init() would have started them. Throws what the database throws.
    void resumeAfterStorageReplaced();

    // Stops the group timer, lets go of the sync engine and drops every listener. The state does
    // nothing on its own afterwards.
    void dispose();

    // "dark" and "light" (exactly, case-sensitive) name those themes; any other text is system.
    static ThemeMode themeModeFromText(const QString& text);
    static QString themeModeText(ThemeMode mode);

    // Now, in milliseconds since the Unix epoch, from the configured clock.
    qint64 now() const;

Q_SIGNALS:
    // Listeners reload: emitted by every setter, the group fallback, init and the account hooks.
    void changed();
    void localeChanged();
    void themeModeChanged();
    void groupIdChanged();
    void backupGroupIdChanged();
    void backupMadeChanged();
    // After every tick of the group timer, whether or not it changed the group.
    void groupTimerTicked();
    // A store or database step failed; `message` is English and safe to show.
    void operationFailed(const QString& message);

private:
    // The steps that need an account: the own contact row first, then the services that act for
    // the account. Shared by init() and onAccountCreatedOrRestored(). Throws on failure.
    // Nothing is written while the database is frozen (damaged, unknown schema), and the
    // contact table is checked (quick_check of it alone, milliseconds) before the own row goes
    // in; damage found there freezes the database and starts nothing.
    void _startAccountServices(bool atStart);
    void _sealStoredRows();
    // The engine found the file sound before its first write: the own contact row goes in.
    void _onStorageReady();
    void _startGroupTimer();
    void _onGroupTimerTick();
    // The setters' work without their failure handling and notification; they throw.
    void _storeGroupId(qint64 groupId);
    void _storeBackupGroupId(qint64 backupGroupId);
    // Forgets the backup stamp in memory and in the store; throws what the store throws.
    void _forgetBackup();
    // Runs one step; a failure is reported under `whatKey` (a string-table key) and gives false.
    template <typename F>
    bool _attempt(const char* whatKey, F&& step);

    AppDatabase& _database;
    SecurityService& _securityService;
    Preferences& _preferences;
    Config _config;
    SyncEngine* _syncEngine = nullptr;
    SyncStatus* _syncStatus = nullptr;

    QString _locale = defaultLocale;
    ThemeMode _themeMode = ThemeMode::System;
    qint64 _groupId = 0;
    qint64 _backupGroupId = 0;
    qint64 _lastActivityTime = 0;
    qint64 _backupMadeAt = 0;
    QTimer _groupTimer;
    bool _initialized = false;
    bool _disposed = false;
};
