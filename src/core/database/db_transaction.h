#pragma once
// RAII transaction on the one connection, for work that must land whole or not at all (one
// accepted floor: its hash, records and countdown; one pending transaction).
//
//   DbTransaction tx(appDatabase);   // or: auto tx = appDatabase.transaction();
//   ... DAO calls; any exception leaves the scope and rolls everything back ...
//   tx.commit();
//
// The outermost one runs BEGIN IMMEDIATE (takes the write lock at once, so it cannot fail half
// way for a lock upgrade); one begun while another is open nests as a SAVEPOINT, so helpers
// that group their own statements can be called inside a larger unit. Destroying an
// uncommitted transaction rolls it back (errors from that rollback are logged, not thrown).

#include <SQLiteCpp/Database.h>

class AppDatabase;

class DbTransaction
{
public:
    // How the outermost commit reaches the disk. The connection runs with synchronous = NORMAL
    // (in WAL mode a power cut may lose the last commits, never corrupt the file); `full` syncs
    // this one commit (synchronous = FULL from BEGIN to the end of the transaction), for work
    // the user was told is done, such as a queued send.
    enum class Durability { normal, full };

    explicit DbTransaction(AppDatabase& database,
                           Durability durability = Durability::normal); // opens the database when needed
    explicit DbTransaction(SQLite::Database& connection, Durability durability = Durability::normal);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

    // Makes the work permanent (or, when nested, part of the enclosing transaction). Throws
    // SQLite::Exception when the commit fails; the work is then rolled back by the destructor.
    void commit();
    // Undoes the work now; the object is finished afterwards.
    void rollback();

    bool isNested() const { return !_savepoint.empty(); }

private:
    void _restoreSync();

    SQLite::Database& _connection;
    bool _fullSync = false; // synchronous was raised for this transaction and is restored after it
    std::string _savepoint; // empty for the outermost transaction
    bool _finished = false;
};
