/*
 * Runs a unit of work as a real transaction or as a savepoint, chosen in the constructor by
 * whether SQLite already has a transaction open on the connection. From then on an empty
 * _savepoint marks the outermost unit, and commit() and rollback() pick their SQL by it.
 */
#include "core/database/db_transaction.h"

#include <QLoggingCategory>
#include <atomic>
#include <exception>
#include <sqlite3.h>

#include "core/database/app_database.h"
#include "core/platform/log_db.h"

DbTransaction::DbTransaction(AppDatabase& database, Durability durability)
    : DbTransaction(database.database(), durability)
{}

DbTransaction::DbTransaction(SQLite::Database& connection, Durability durability) : _connection(connection)
{
    if (sqlite3_get_autocommit(_connection.getHandle())) {
        if (durability == Durability::full) {
            // This has to come before BEGIN, because SQLite refuses to change synchronous inside a
            // transaction. A nested unit ignores the durability for the same reason.
            _connection.exec("PRAGMA synchronous = FULL");
            _fullSync = true;
        }
        try {
            _connection.exec("BEGIN IMMEDIATE");
        } catch (...) {
            // No destructor runs for an object whose constructor throws, so the setting is put
            // back here.
            _restoreSync();
            throw;
        }
    } else {
        static std::atomic<quint64> counter{0};
        const std::string name = "ostrel_sp_" + std::to_string(++counter);
        _connection.exec("SAVEPOINT " + name);
        _savepoint = name;
    }
}

DbTransaction::~DbTransaction()
{
    if (_finished)
        return;
    try {
        rollback();
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "rollback failed:" << e.what();
    }
}

void DbTransaction::commit()
{
    if (_finished)
        throw std::logic_error("DbTransaction::commit on a finished transaction");
    if (_savepoint.empty())
        _connection.exec("COMMIT");
    else
        _connection.exec("RELEASE " + _savepoint);
    // Set after the statement, so that a failed COMMIT leaves the object unfinished and the
    // destructor still rolls back.
    _finished = true;
    _restoreSync();
}

void DbTransaction::_restoreSync()
{
    if (!_fullSync)
        return;
    _fullSync = false;
    // The work is already committed (or undone): a failure here must not report it failed.
    try {
        _connection.exec("PRAGMA synchronous = NORMAL");
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "restoring synchronous = NORMAL failed:" << e.what();
    }
}

void DbTransaction::rollback()
{
    if (_finished)
        return;
    // Set before the statement, so the destructor does not try again when ROLLBACK throws.
    _finished = true;
    if (_savepoint.empty()) {
        struct Restore
        {
            DbTransaction* t;
            ~Restore() { t->_restoreSync(); }
        } restore{this};
        // Some errors (disk full, I/O) make SQLite roll back by itself; then there is nothing
        // left to undo and ROLLBACK would only report that.
        if (!sqlite3_get_autocommit(_connection.getHandle()))
            _connection.exec("ROLLBACK");
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        _connection.exec("ROLLBACK TO " + _savepoint);
        _connection.exec("RELEASE " + _savepoint);
    }
}
