/*
 * Holds the program's response to an unusable database file. A fault reported through noteFault is
 * kept in _fault and freezes the database; title() and message() turn that state into words, and
 * the user answers with rebuild() or quit(). A rebuild first has the engine release the file, then
 * swaps it in _replaceFile(), which ends in rebuilt() or rebuildFailed().
 */
#include "core/state/storage_guard.h"

#include "core/database/app_database.h"
#include "core/database/storage_recovery.h"
#include "core/platform/log_state.h"
#include "core/services/sync_engine.h"
#include "core/state/account_steps.h"
#include "core/state/language.h"

#include <QDir>
#include <QLoggingCategory>
#include <exception>

StorageGuard::StorageGuard(AppDatabase& db, SyncEngine& engine, const Language& language, AccountSteps& accountSteps,
                           QObject* parent)
    : QObject(parent),
      _db(db),
      _engine(engine),
      _language(language),
      _accountSteps(accountSteps)
{
    // title() and message() are translated on each read, so a new locale only needs changed() to
    // make bound views read them again.
    connect(&_language, &Language::localeChanged, this, &StorageGuard::changed);
}

QString StorageGuard::path() const { return QDir::toNativeSeparators(_db.path()); }

QString StorageGuard::title() const
{
    switch (_fault) {
    case StorageFault::damaged:
        return _language.tr(QStringLiteral("storage_damaged_title"));
    case StorageFault::olderSchema:
    case StorageFault::newerSchema:
        return _language.tr(QStringLiteral("storage_schema_title"));
    default:
        return {};
    }
}

QString StorageGuard::message() const
{
    switch (_fault) {
    case StorageFault::damaged:
        return _language.tr(QStringLiteral("storage_damaged_text")).arg(path());
    case StorageFault::olderSchema:
        return _language.tr(QStringLiteral("storage_older_schema_text")).arg(path()).arg(_version);
    case StorageFault::newerSchema:
        return _language.tr(QStringLiteral("storage_newer_schema_text")).arg(path()).arg(_version);
    default:
        return {};
    }
}

void StorageGuard::noteFault(StorageFault fault, const QString& detail)
{
    // The first fault wins, so later reports cannot replace its detail or version while the user
    // decides. Reports during a replacement are dropped too.
    if (fault == StorageFault::none || fault == StorageFault::full || _fault != StorageFault::none || _busy)
        return;
    _fault = fault;
    _detail = detail;
    // Kept now because message() and the reason given to the replacement both use the version
    // after the database has been closed.
    _version = _db.foundVersion();
    _failure.clear();
    // Nothing more goes into the file from this side either, not even a checkpoint.
    _db.freeze(fault, detail);
    qCWarning(lcState) << "the database cannot be used:" << storageFaultName(fault) << detail;
    Q_EMIT changed();
}

void StorageGuard::noteFault(const QString& faultName, const QString& detail)
{
    // A name that matches none of these three, such as that of a full disk, is ignored.
    for (StorageFault f : {StorageFault::damaged, StorageFault::olderSchema, StorageFault::newerSchema}) {
        if (storageFaultName(f) == faultName)
            noteFault(f, detail);
    }
}

void StorageGuard::noteOpening()
{
    if (_db.isOpen() && _db.problem() != StorageFault::none)
        noteFault(_db.problem(), _db.problemDetail());
}

void StorageGuard::rebuild()
{
    if (!canRebuild() || _busy)
        return;
    // Set before the engine is asked to let go, so a second call returns above while the release
    // is still pending.
    _busy = true;
    _failure.clear();
    Q_EMIT changed();
    // The engine lets go of the file first; it writes nothing on the way.
    _engine.releaseStorage(this, [this] { _replaceFile(); });
}

void StorageGuard::_replaceFile()
{
    // Kept in a local because success clears _fault, while the failure path freezes with the same
    // fault again. For a schema fault with _version 12 the reason is "schema12".
    const StorageFault fault = _fault;
    const QString reason =
        fault == StorageFault::damaged ? QStringLiteral("damaged") : QStringLiteral("schema%1").arg(_version);
    try {
        _db.freeze(fault);
        _db.close();
        const StorageRecovery::Outcome outcome = StorageRecovery::replace(_db.path(), reason);
        _db.database();
        // A new file with a problem of its own takes the same failure path as an exception.
        // _fault, _copyPath and _contactsKept change only once this check has passed.
        if (_db.problem() != StorageFault::none)
            throw std::runtime_error("the new database cannot be used either: " + _db.problemDetail().toStdString());
        _copyPath = QDir::toNativeSeparators(outcome.copyPath);
        _contactsKept = outcome.contactsKept;
        _fault = StorageFault::none;
        _detail.clear();
        _busy = false;
        qCInfo(lcState) << "the database was started again; the old file is kept as" << _copyPath;
        _accountSteps.resumeAfterStorageReplaced();
        Q_EMIT changed();
        Q_EMIT rebuilt();
    } catch (const std::exception& e) {
        _failure = QString::fromUtf8(e.what());
        qCWarning(lcState) << "starting the database again failed:" << _failure;
        // Whatever state the file is in, nothing is written until the user decides again.
        try {
            // Reopening may throw as well; it is caught here so that the freeze and the signals
            // below still happen.
            _db.database();
        } catch (const std::exception& again) {
            qCWarning(lcState) << "the database could not be opened again:" << again.what();
        }
        _db.freeze(fault, _detail);
        _busy = false;
        Q_EMIT changed();
        Q_EMIT rebuildFailed(_failure);
    }
}

void StorageGuard::quit()
{
    if (_fault != StorageFault::none)
        _db.freeze(_fault);
    Q_EMIT quitRequested();
}
