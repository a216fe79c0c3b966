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
#include "core/database/storage_fault.h"

class ContactDao;
class RecordDao;
class HashDao;
class DartDao;
class HostDao;
class MessageHistoryDao;
class SendQueueDao;
class DraftDao;
class MessageCacheDao;
class LocalSeal;

class AppDatabase
{
public:
    static constexpr int schemaVersion = 41;
    static constexpr const char* fileName = "ostrel_database.db";
    static constexpr const char* memoryPath = ":memory:";
    // How long a connection waits for another's write lock before failing with SQLITE_BUSY.
    static constexpr int busyTimeoutMs = 1000;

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

    // The open connection, opening it on the first call: the schema number is read first; 0 (a
    // new file) creates the tables in one exclusive transaction, 41 uses them (adding the query
    // indexes when Record lacks them). Then WAL journal and synchronous = NORMAL.
    // Any other number is never acted on: nothing is written (not even the journal mode), the
    // connection is frozen (see freeze()) and problem() says olderSchema or newerSchema; the
    // user decides what happens to the file. A file SQLite finds damaged while opening (CORRUPT,
    // NOTADB) is kept open the same way, frozen, with problem() damaged.
    // Before that the folder is made when missing and the files are narrowed to owner-only; a
    // folder or file that cannot be made is thrown as SQLite::Exception (SQLITE_CANTOPEN) naming it.
    // Any other failure is thrown unchanged and nothing is cached, so the next call tries again.
    SQLite::Database& database();

    // What is wrong with the file, as far as this connection knows: found while opening, or
    // named by freeze(). none for a healthy file.
    StorageFault problem() const { return _problem; }
    // The schema number the file carried when it was opened (-1 before the first open).
    int foundVersion() const { return _foundVersion; }
    // SQLite's words for the problem (a quick_check line, an error text); empty when none.
    QString problemDetail() const { return _problemDetail; }

    // Stops every write through this connection: statements that would write fail with
    // SQLITE_READONLY, and closing it runs no checkpoint, so the file (and its WAL) stay exactly
    // as they are. Remembers `why` as problem(). Used on damage and on an unknown schema.
    void freeze(StorageFault why, const QString& detail = {});
    bool frozen() const { return _frozen; }

    // PRAGMA quick_check over the whole file, or over one table and its indexes: empty when it
    // says "ok", else its findings (at most a few lines). A failure to run it at all (the file is
    // not a database) is given as its text too. Opens the connection when needed.
    QString quickCheck(const QString& table = {});

    // Closes the connection and drops the data access objects; the next database() opens the
    // file again (and looks at it afresh). Used to replace a damaged file; nothing may hold a
    // statement of this connection then.
    void close();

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
    MessageCacheDao& messageCacheDao();

    // Deletes every row of Contact, Record, Hash, Dart and Host (in that order, one statement
    // each, no enclosing transaction), then of the send queue, the drafts and the message cache when they exist. Tables, indexes, version and AUTOINCREMENT counters stay.
    void clearAllTables();

    // The seal for what the queue and the drafts keep in the clear otherwise (see SendQueueDao
    // and DraftDao); the program attaches the account service's to every connection. May be
    // called before or after database().
    void useSeal(std::shared_ptr<const LocalSeal> seal);

    // When the seal has a key: seals the queued bodies and drafts an older build stored in the
    // clear and drops those sealed under an earlier key, and drops the cached messages of an earlier key (one
    // transaction), then checkpoints the
    // write-ahead log (TRUNCATE) so the pages that held them are overwritten. Every connection
    // runs with secure_delete on and temporary storage in memory, so what is replaced or
    // deleted leaves nothing readable behind. Throws SQLite::Exception.
    void sealStoredRows();
    // Copies the write-ahead log into the file and empties it; false when a reader kept it from
    // finishing. Throws SQLite::Exception.
    bool checkpoint();

    // A transaction on this database's connection (see DbTransaction); opens it when needed.
    DbTransaction transaction() { return DbTransaction(*this); }

private:
    void _prepareFiles() const;
    std::unique_ptr<SQLite::Database> _initDatabase();
    static void _createTables(SQLite::Database& connection);
    static void _createQueryIndexes(SQLite::Database& connection);
    void _initDaos(SQLite::Database& connection);
    void _requireOpen() const;

    void _freezeConnection(SQLite::Database& connection);
    // The schema number in the file's own header, read past SQLite (and so past the WAL); -1
    // when there is no such header.
    int _versionInFile() const;

    QString _path;
    StorageFault _problem = StorageFault::none;
    QString _problemDetail;
    int _foundVersion = -1;
    bool _frozen = false;
    std::unique_ptr<SQLite::Database> _connection;
    std::unique_ptr<ContactDao> _contactDao;
    std::unique_ptr<RecordDao> _recordDao;
    std::unique_ptr<HashDao> _hashDao;
    std::unique_ptr<DartDao> _dartDao;
    std::unique_ptr<HostDao> _hostDao;
    std::unique_ptr<MessageHistoryDao> _messageHistoryDao;
    std::unique_ptr<SendQueueDao> _sendQueueDao;
    std::unique_ptr<DraftDao> _draftDao;
    std::unique_ptr<MessageCacheDao> _messageCacheDao;
    std::shared_ptr<const LocalSeal> _seal;
};
