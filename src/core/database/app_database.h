#pragma once
// The one holder of the database file "ostrel_database.db": opens it at first use, creates or
// rebuilds the schema (version 41), and hands out one data access object per table.
//
// Tests construct it for an explicit path (a file in a QTemporaryDir, or ":memory:"); the
// program uses instance(). Everything that needs the store takes an AppDatabase&.
// All calls run on the caller's thread; SQLite failures are thrown as SQLite::Exception.
// The file and its journal files are owner-only (0600), its folder is made owner-only (0700)
// when missing.

#include <QString>
#include <SQLiteCpp/Database.h>
#include <memory>
#include <optional>

#include "core/database/db_transaction.h"

class ContactDao;
class RecordDao;
class HashDao;
class DartDao;
class HostDao;
class MessageHistoryDao;
class SendQueueDao;
class DraftDao;

class AppDatabase
{
public:
    static constexpr int schemaVersion = 41;
    static constexpr const char* fileName = "ostrel_database.db";
    static constexpr const char* memoryPath = ":memory:";

    explicit AppDatabase(QString path);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // The process-wide holder on defaultPath(AppPaths::documentsFolder()); created at first use,
    // never released.
    static AppDatabase& instance();

    // The folder joined with fileName, or ":memory:" when there is no (usable) folder.
    static QString defaultPath(const std::optional<QString>& documentsFolder);

    QString path() const { return _path; }
    bool isOpen() const { return _connection != nullptr; }

    // The open connection, opening it on the first call: WAL journal, synchronous = NORMAL, the
    // schema check (create at version 0, drop and rebuild below 41, keep above 41, stamp 41; all
    // in one exclusive transaction, nothing at 41), then the query indexes when Record exists.
    // Before that the folder is made when missing and the files are narrowed to owner-only; a
    // folder or file that cannot be made is thrown as SQLite::Exception (SQLITE_CANTOPEN) naming it.
    // A failure is thrown unchanged and nothing is cached, so the next call tries again.
    SQLite::Database& database();

    // The data access objects; they exist once database() has succeeded. Calling one earlier
    // is a programming error and throws std::logic_error.
    ContactDao& contactDao();
    RecordDao& recordDao();
    HashDao& hashDao();
    DartDao& dartDao();
    HostDao& hostDao();
    MessageHistoryDao& messageHistoryDao();
    SendQueueDao& sendQueueDao();
    DraftDao& draftDao();

    // Deletes every row of Contact, Record, Hash, Dart and Host (in that order, one statement
    // each, no enclosing transaction), then of the send queue and the drafts when they exist. Tables, indexes, version and AUTOINCREMENT counters stay.
    void clearAllTables();

    // A transaction on this database's connection (see DbTransaction); opens it when needed.
    DbTransaction transaction() { return DbTransaction(*this); }

private:
    void _prepareFiles() const;
    std::unique_ptr<SQLite::Database> _initDatabase();
    static void _createTables(SQLite::Database& connection);
    static void _createQueryIndexes(SQLite::Database& connection);
    void _initDaos(SQLite::Database& connection);
    void _requireOpen() const;

    QString _path;
    std::unique_ptr<SQLite::Database> _connection;
    std::unique_ptr<ContactDao> _contactDao;
    std::unique_ptr<RecordDao> _recordDao;
    std::unique_ptr<HashDao> _hashDao;
    std::unique_ptr<DartDao> _dartDao;
    std::unique_ptr<HostDao> _hostDao;
    std::unique_ptr<MessageHistoryDao> _messageHistoryDao;
    std::unique_ptr<SendQueueDao> _sendQueueDao;
    std::unique_ptr<DraftDao> _draftDao;
};
