#include "core/state/account_steps.h"

#include "core/constants/app_strings.h"
#include "core/crypto/base58.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/models/contact_model.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/action_guard.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/state/sync_status.h"

#include <QDateTime>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

AccountSteps::AccountSteps(AppDatabase& db, SecurityService& security, Preferences& prefs, ContactGroups& groups,
                           const Language& language, std::function<qint64()> clock, QObject* parent)
    : QObject(parent),
      _database(db),
      _securityService(security),
      _preferences(prefs),
      _groups(groups),
      _language(language),
      _clock(std::move(clock))
{
    // A stored key that had to wait for its keyring opens later in the run: the account starts then.
    connect(&_securityService, &SecurityService::storedAccountOpened, this, [this] {
        if (!_initialized || _disposed)
            return;
        ActionGuard::run("failure_setup_account", [&] {
            _database.database();
            _startAccountServices(false);
        });
        Q_EMIT changed();
    });
}

AccountSteps::~AccountSteps() = default;

void AccountSteps::useSyncEngine(SyncEngine* engine, SyncStatus* status)
{
    _syncEngine = engine;
    _syncStatus = status;
    if (engine)
        connect(engine, &SyncEngine::storageReady, this, &AccountSteps::_onStorageReady);
}

qint64 AccountSteps::_now() const { return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch(); }

void AccountSteps::init()
{
    _database.database();
    _backupMadeAt = _preferences.getInt(prefBackupMadeAt, 0);
    if (_securityService.init())
        _startAccountServices(true);
    _initialized = true;
    Q_EMIT backupMadeChanged();
    Q_EMIT changed();
}

void AccountSteps::_startAccountServices(bool atStart)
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

void AccountSteps::_sealStoredRows()
{
    // What an older build queued or drafted in the clear is sealed, and what an earlier account's
    // key sealed is dropped; nothing of it is readable in the file afterwards.
    ActionGuard::run("failure_seal_storage", [&] { _database.sealStoredRows(); });
}

void AccountSteps::_onStorageReady()
{
    if (_database.frozen() || !_securityService.currentAccount())
        return;
    _sealStoredRows();
    ActionGuard::run("failure_setup_account", [&] { ensureMyselfContact(); });
    Q_EMIT changed();
}

void AccountSteps::resumeAfterStorageReplaced()
{
    if (_securityService.currentAccount())
        _startAccountServices(true);
    Q_EMIT changed();
}

void AccountSteps::_forgetBackup()
{
    const bool was = backupMade();
    _backupMadeAt = 0;
    if (was)
        Q_EMIT backupMadeChanged();
    _preferences.setInt(prefBackupMadeAt, 0);
}

void AccountSteps::noteBackupMade()
{
    const bool was = backupMade();
    // Never 0, which means none, whatever the clock says.
    _backupMadeAt = qMax<qint64>(1, _now());
    ActionGuard::run("failure_store_backup_made", [&] { _preferences.setInt(prefBackupMadeAt, _backupMadeAt); });
    if (!was)
        Q_EMIT backupMadeChanged();
}

void AccountSteps::ensureMyselfContact()
{
    _database.database();
    const auto account = _securityService.currentAccount();
    if (!account)
        return;

    // The row is rewritten at every start and language switch; its times stay those of the
    // stored row, so the list keeps its place and shows the last note to self, not the start.
    const auto stored = _database.contactDao().getContact(account->addressHash);
    const qint64 time = _now();
    const QString addressText = Base58::encodeWithCheck(account->addressHash);
    const QString remark = addressText.mid(2, 4) + QLatin1Char('(')
        + AppStrings::get(QStringLiteral("myself"), _language.locale()) + QLatin1Char(')');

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

void AccountSteps::rewriteOwnContact()
{
    ActionGuard::run("failure_apply_language", [&] { ensureMyselfContact(); });
    Q_EMIT changed();
}

bool AccountSteps::onAccountCreatedOrRestored(bool resetBackupGroup)
{
    // Whatever was backed up before, this account has no backup made here yet.
    ActionGuard::run("failure_store_backup_made", [&] { _forgetBackup(); });
    const bool ok = ActionGuard::run("failure_setup_account", [&] {
        _database.database();
        if (resetBackupGroup) {
            _groups.resetBackupGroup();
            Q_EMIT changed();
        }
        _startAccountServices(false);
    });
    Q_EMIT changed();
    return ok;
}

bool AccountSteps::onAccountDeleted()
{
    // The tables are emptied by the engine's connection after its client has stopped, so no
    // packet of the old account lands afterwards; then the client forgets its floor and sums
    // and publishes the empty state.
    if (_syncEngine) {
        _syncEngine->stopAndRun([](AppDatabase& db) { db.clearAllTables(); }, this,
                                [this](const std::optional<QString>& failure) {
                                    if (failure)
                                        ActionGuard::report(QStringLiteral("failure_empty_database"), *failure);
                                    Q_EMIT changed();
                                });
        _syncEngine->forgetLedgerState();
    } else {
        // Nothing syncs, so nothing can land after the tables are emptied here.
        ActionGuard::run("failure_empty_database", [&] { _database.clearAllTables(); });
    }
    // The groups are reset even when the tables could not be emptied: a deleted account must
    // not stay behind its protection group.
    const bool ok = _groups.resetBothGroups();
    ActionGuard::run("failure_store_backup_made", [&] { _forgetBackup(); });
    // The header and the wallet show the floor and sums: they go with the account at once.
    if (_syncStatus)
        _syncStatus->clear();
    Q_EMIT changed();
    return ok;
}

void AccountSteps::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _syncEngine = nullptr;
    _syncStatus = nullptr;
    disconnect();
}
