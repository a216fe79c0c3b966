#include "core/database/db_transaction.h"

#include <QLoggingCategory>
#include <atomic>
#include <exception>
#include <sqlite3.h>

#include "core/database/app_database.h"
#include "core/platform/log_db.h"

DbTransaction::DbTransaction(AppDatabase& database) : DbTransaction(database.database()) {}

DbTransaction::DbTransaction(SQLite::Database& connection) : _connection(connection)
{
    if (sqlite3_get_autocommit(_connection.getHandle())) {
        _connection.exec("BEGIN IMMEDIATE");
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
    _finished = true;
}

void DbTransaction::rollback()
{
    if (_finished)
        return;
    _finished = true;
    if (_savepoint.empty()) {
        // Some errors (disk full, I/O) make SQLite roll back by itself; then there is nothing
        // left to undo and ROLLBACK would only report that.
        if (!sqlite3_get_autocommit(_connection.getHandle()))
            _connection.exec("ROLLBACK");
    } else {
        _connection.exec("ROLLBACK TO " + _savepoint);
        _connection.exec("RELEASE " + _savepoint);
    }
}
