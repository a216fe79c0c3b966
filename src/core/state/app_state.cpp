#include "core/state/app_state.h"

#include "core/constants/app_strings.h"
#include "core/crypto/base58.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/models/contact_model.h"
#include "core/state/action_guard.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/sync_status.h"

#include <QDateTime>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <exception>

template <typename F>
bool AppState::_attempt(const char* whatKey, F&& step)
{
    // A value here is the text of what went wrong; no value means the step ran to its end.
    const std::optional<QString> failure = ActionGuard::failureOf(step);
    if (!failure)
        return true;
    const QString key = QString::fromLatin1(whatKey);
    ActionGuard::report(key, *failure);
    // The signal's text comes from the English table whatever the current language is, with the
    // failure's own text appended.
    Q_EMIT operationFailed(AppStrings::get(key, QStringLiteral("en")) + *failure);
    return false;
}

AppState::AppState(AppDatabase& db, SecurityService& security, Preferences& prefs, QObject* parent)
    : AppState(db, security, prefs, Config{}, parent)
{
}

AppState::AppState(AppDatabase& db, SecurityService& security, Preferences& prefs, Config config,
                   QObject* parent)
    : QObject(parent)
    , _database(db)
    , _securityService(security)
    , _preferences(prefs)
    , _config(std::move(config))
{
    _groupTimer.setTimerType(Qt::CoarseTimer);
    connect(&_groupTimer, &QTimer::timeout, this, &AppState::_onGroupTimerTick);
    // A stored key that had to wait for its keyring opens later in the run: the account starts then.
    connect(&_securityService, &SecurityService::storedAccountOpened, this, [this] {
        if (!_initialized || _disposed)
            return;
        _attempt("failure_setup_account", [&] {
            _database.database();
            _startAccountServices(false);
        });
        Q_EMIT changed();
    });
}

AppState::~AppState() = default;

void AppState::useSyncEngine(SyncEngine* engine, SyncStatus* status)
{
    _syncEngine = engine;
    _syncStatus = status;
    if (engine)
        connect(engine, &SyncEngine::storageReady, this, &AppState::_onStorageReady);
}

qint64 AppState::now() const
{
    return _config.clock ? _config.clock() : QDateTime::currentMSecsSinceEpoch();
}

void AppState::init()
{
    _database.database();

    _locale = _preferences.getString(prefLocale, defaultLocale);
    _themeMode = themeModeFromText(_preferences.getString(prefTheme));
    _groupId = _preferences.getInt(prefGroupId, 0);
    _backupGroupId = _preferences.getInt(prefBackupGroupId, 0);
    _backupMadeAt = _preferences.getInt(prefBackupMadeAt, 0);
    // A group read at start counts from the start, not from whenever it was chosen.
    _lastActivityTime = now();

    if (_securityService.init())
        _startAccountServices(true);

    _startGroupTimer();
    _initialized = true;

    Q_EMIT localeChanged();
    Q_EMIT themeModeChanged();
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
    Q_EMIT backupMadeChanged();
    Q_EMIT changed();
}

void AppState::_startAccountServices(bool atStart)
{
    _database.database();
    if (_database.frozen())
        return;
    if (_syncEngine && atStart) {
        // The engine checks the whole file (quick_check, off this thread) before anything is
        // written into it; the own row follows once it has (storageReady).
        _syncEngine->start();
        return;
    }
    // A new or restored account (whose screen waits for the outcome), or no engine: the row is
    // written now, and only its own table needs to be sound for that.
    if (const QString findings = _database.quickCheck(QStringLiteral("Contact")); !findings.isEmpty()) {
        _database.freeze(StorageFault::damaged, findings);
        throw SQLite::Exception("the contact table is damaged: " + findings.toStdString(), SQLITE_CORRUPT);
    }
    _sealStoredRows();
    ensureMyselfContact();
    if (_syncEngine)
        _syncEngine->start();
}

void AppState::_sealStoredRows()
{
    // What an older build queued or drafted in the clear is sealed, and what an earlier account's
    // key sealed is dropped; nothing of it is readable in the file afterwards.
    _attempt("failure_seal_storage", [&] { _database.sealStoredRows(); });
}

void AppState::_onStorageReady()
{
    if (_database.frozen() || !_securityService.currentAccount())
        return;
    _sealStoredRows();
    _attempt("failure_setup_account", [&] { ensureMyselfContact(); });
    Q_EMIT changed();
}

void AppState::resumeAfterStorageReplaced()
{
    if (_securityService.currentAccount())
        _startAccountServices(true);
    Q_EMIT changed();
}

QString AppState::tr(const QString& key) const
{
    return AppStrings::get(key, _locale);
}

QVariantMap AppState::strings() const
{
    QVariantMap map;
    for (const QString& key : AppStrings::keys())
        map.insert(key, AppStrings::get(key, _locale));
    return map;
}

void AppState::_storeGroupId(qint64 groupId)
{
    // The field and the activity time change before the store, so both hold their new values even
    // when setInt() throws.
    _groupId = groupId;
    _lastActivityTime = now();
    _preferences.setInt(prefGroupId, groupId);
}

void AppState::_storeBackupGroupId(qint64 backupGroupId)
{
    _backupGroupId = backupGroupId;
    _preferences.setInt(prefBackupGroupId, backupGroupId);
}

void AppState::_forgetBackup()
{
    const bool was = backupMade();
    _backupMadeAt = 0;
    if (was)
        Q_EMIT backupMadeChanged();
    _preferences.setInt(prefBackupMadeAt, 0);
}

void AppState::noteBackupMade()
{
    const bool was = backupMade();
    // Never 0, which means none, whatever the clock says.
    _backupMadeAt = qMax<qint64>(1, now());
    _attempt("failure_store_backup_made", [&] { _preferences.setInt(prefBackupMadeAt, _backupMadeAt); });
    if (!was)
        Q_EMIT backupMadeChanged();
}

void AppState::setGroupId(qint64 groupId)
{
    _attempt("failure_store_group", [&] { _storeGroupId(groupId); });
    // Emitted after a failed store as well, because the field in memory has changed by then.
    Q_EMIT groupIdChanged();
    Q_EMIT changed();
}

void AppState::setBackupGroupId(qint64 backupGroupId)
{
    _attempt("failure_store_backup_group", [&] { _storeBackupGroupId(backupGroupId); });
    Q_EMIT backupGroupIdChanged();
    Q_EMIT changed();
}

void AppState::setLocale(const QString& code)
{
    // Assigned before the step because ensureMyselfContact() builds the remark from _locale. If
    // storing the code throws, the contact is not rewritten.
    _locale = code;
    _attempt("failure_apply_language", [&] {
        _preferences.setString(prefLocale, code);
        ensureMyselfContact();
    });
    Q_EMIT localeChanged();
    Q_EMIT changed();
}

void AppState::setThemeMode(ThemeMode mode)
{
    _themeMode = mode;
    _attempt("failure_store_theme", [&] { _preferences.setString(prefTheme, themeModeText(mode)); });
    Q_EMIT themeModeChanged();
    Q_EMIT changed();
}

void AppState::refreshGroupTimer()
{
    _lastActivityTime = now();
}

void AppState::ensureMyselfContact()
{
    _database.database();
    const auto account = _securityService.currentAccount();
    if (!account)
        return;

    // The row is rewritten at every start and language switch; its times stay those of the
    // stored row, so the list keeps its place and shows the last note to self, not the start.
    const auto stored = _database.contactDao().getContact(account->addressHash);
    const qint64 time = now();
    const QString addressText = Base58::encodeWithCheck(account->addressHash);
    const QString remark = addressText.mid(2, 4) + QLatin1Char('(')
        + AppStrings::get(QStringLiteral("myself"), _locale) + QLatin1Char(')');

    ContactModel self;
    self.address = account->addressHash;
    self.stamp = stored ? stored->stamp : time;
    self.lastseen = stored ? stored->lastseen : time;
    self.lasttime = stored ? stored->lasttime : time;
    self.tag = remark;
    self.publickey = account->publicKeyX509;
    self.groupid = 0;
    self.importance = 2;
    self.icon = 0;
    self.notifyText = std::nullopt;
    _database.contactDao().insertOrReplace(self);
}

bool AppState::onAccountCreatedOrRestored(bool resetBackupGroup)
{
    // Whatever was backed up before, this account has no backup made here yet.
    _attempt("failure_store_backup_made", [&] { _forgetBackup(); });
    const bool ok = _attempt("failure_setup_account", [&] {
        _database.database();
        if (resetBackupGroup) {
            _storeBackupGroupId(0);
            Q_EMIT backupGroupIdChanged();
            Q_EMIT changed();
        }
        _startAccountServices(false);
    });
    Q_EMIT changed();
    return ok;
}

bool AppState::onAccountDeleted()
{
    // The tables are emptied by the engine's connection after its client has stopped, so no
    // packet of the old account lands afterwards; then the client forgets its floor and sums
    // and publishes the empty state.
    if (_syncEngine) {
        _syncEngine->stopAndRun([](AppDatabase& db) { db.clearAllTables(); }, this,
                                 [this](const std::optional<QString>& failure) {
            if (failure) {
                const QString key = QStringLiteral("failure_empty_database");
                ActionGuard::report(key, *failure);
                Q_EMIT operationFailed(AppStrings::get(key, QStringLiteral("en")) + *failure);
            }
            Q_EMIT changed();
        });
        _syncEngine->forgetLedgerState();
    } else {
        // Nothing syncs, so nothing can land after the tables are emptied here.
        _attempt("failure_empty_database", [&] { _database.clearAllTables(); });
    }
    // The groups are reset even when the tables could not be emptied: a deleted account must
    // not stay behind its protection group.
    const bool ok = _attempt("failure_store_groups", [&] {
        _storeGroupId(0);
        _storeBackupGroupId(0);
    });
    _attempt("failure_store_backup_made", [&] { _forgetBackup(); });
    _groupId = 0;
    _backupGroupId = 0;
    // The header and the wallet show the floor and sums: they go with the account at once.
    if (_syncStatus)
        _syncStatus->clear();
    Q_EMIT groupIdChanged();
    Q_EMIT backupGroupIdChanged();
    Q_EMIT changed();
    return ok;
}

void AppState::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // With the timer stopped and the engine pointers null, neither a tick nor a later account hook
    // can reach the engine. The engine itself is not stopped here.
    _groupTimer.stop();
    _syncEngine = nullptr;
    _syncStatus = nullptr;
    disconnect();
}

void AppState::_startGroupTimer()
{
    _groupTimer.stop();
    _groupTimer.start(_config.groupTimerPeriodMs);
}

void AppState::_onGroupTimerTick()
{
    const qint64 time = now();
    // With the defaults a gap of exactly 300,000 ms keeps the group and 300,001 ms ends it. Only
    // ticks check this, so the fallback can come about 30 s after the limit.
    if (_groupId != 0 && time - _lastActivityTime > _config.groupResetAfterMs) {
        // The fallback leaves the activity time and the protection group alone.
        _groupId = 0;
        _attempt("failure_store_group", [&] { _preferences.setInt(prefGroupId, 0); });
        Q_EMIT groupIdChanged();
        Q_EMIT changed();
    }
    Q_EMIT groupTimerTicked();
}

AppState::ThemeMode AppState::themeModeFromText(const QString& text)
{
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    return ThemeMode::System;
}

QString AppState::themeModeText(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::Light:
        return QStringLiteral("light");
    // Named instead of using a default label, so compilers can warn when a new theme has no case
    // here.
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}
