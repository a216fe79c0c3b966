#include "core/database/app_database.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <QStringList>
#include <QLoggingCategory>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <stdexcept>

#include "core/crypto/local_seal.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/draft_dao.h"
#include "core/database/message_cache_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/host_dao.h"
#include "core/database/message_history_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/platform/app_paths.h"
#include "core/platform/private_files.h"
#include "core/platform/log_db.h"

namespace {

// Indexes that keep the hot queries off full-table scans. They change nothing of the file
// format (an older program simply carries them along).
//  - chat paging by (sender, stamp) and the unread count per contact;
//  - the pending-spend countdown, run once per accepted floor: only rows being spent;
//  - both balance sums, answered from the index alone.
constexpr const char* queryIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_record_sender_stamp ON Record(sender, stamp)",
    "CREATE INDEX IF NOT EXISTS idx_record_pending ON Record(used) WHERE used > 0 AND usedby IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_record_used_floor_value ON Record(used, floor, value)",
};

bool queryIndexesPresent(SQLite::Database& connection)
{
    SQLite::Statement q(connection,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                        "('idx_record_sender_stamp', 'idx_record_pending', "
                        "'idx_record_used_floor_value')");
    q.executeStep();
    return q.getColumn(0).getInt() == 3;
}

// A file kept from a newer program may shape Record differently; the indexes are only an aid,
// so they are left out rather than failing the opening.
bool recordHasIndexedColumns(SQLite::Database& connection)
{
    SQLite::Statement q(connection, "SELECT name FROM pragma_table_info('Record')");
    QStringList names;
    while (q.executeStep())
        names.append(QString::fromUtf8(q.getColumn(0).getText()));
    for (const char* column : {"sender", "stamp", "used", "usedby", "floor", "value"}) {
        if (!names.contains(QLatin1String(column)))
            return false;
    }
    return true;
}

int storedVersion(SQLite::Database& connection) { return connection.execAndGet("PRAGMA user_version").getInt(); }

} // namespace

AppDatabase::AppDatabase(QString path) : _path(std::move(path)) {}

AppDatabase::~AppDatabase() = default;

AppDatabase& AppDatabase::instance()
{
    // Never released: the connection lives as long as the process.
    static AppDatabase* const database = new AppDatabase(defaultPath(AppPaths::documentsFolder()));
    return *database;
}

QString AppDatabase::defaultPath(const std::optional<QString>& documentsFolder)
{
    if (!documentsFolder || documentsFolder->trimmed().isEmpty())
        return QString::fromLatin1(memoryPath);
    return QDir::toNativeSeparators(QDir(*documentsFolder).filePath(QLatin1String(fileName)));
}

SQLite::Database& AppDatabase::database()
{
    if (!_connection) {
        auto connection = _initDatabase();
        _initDaos(*connection);
        _connection = std::move(connection);
    }
    return *_connection;
}

void AppDatabase::_prepareFiles() const
{
    if (_path == QLatin1String(memoryPath))
        return;
    // The file holds every message and payment: owner-only, and so are the journal files, which
    // SQLite creates with the main file's mode. SQLite itself would create the file with the
    // umask's mode, so it is made here first; files left readable by an older build are narrowed.
    // Failing here is failing to open the file, and is reported like SQLite's own failure to.
    const auto cannotOpen = [](const QString& why) {
        return SQLite::Exception("unable to open database file: " + why.toStdString(), SQLITE_CANTOPEN);
    };
    QString error;
    if (!PrivateFiles::makeFolder(QFileInfo(_path).absolutePath(), &error))
        throw cannotOpen(error);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        PrivateFiles::narrowFile(_path + QLatin1String(suffix));
    if (!PrivateFiles::makeFile(_path, &error))
        throw cannotOpen(error);
}

std::unique_ptr<SQLite::Database> AppDatabase::_initDatabase()
{
    _prepareFiles();
    _problem = StorageFault::none;
    _problemDetail.clear();
    _frozen = false;
    // Any exception below destroys the half-opened connection (closing it) and reaches the
    // caller unchanged; nothing is cached.
    auto connection =
        std::make_unique<SQLite::Database>(_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Another process on the same file (a second instance) holds its write lock only briefly.
    connection->setBusyTimeout(busyTimeoutMs);
    // What is deleted or replaced is overwritten, not left in free pages; sorts and temporary
    // tables stay in memory, never in a temporary file. Both hold for this connection only and
    // write nothing into the file.
    connection->exec("PRAGMA secure_delete = ON");
    connection->exec("PRAGMA temp_store = MEMORY");

    try {
        // The number is read before anything is written: a file this program cannot use is left
        // byte for byte as it was (switching its journal to WAL would already change it).
        _foundVersion = storedVersion(*connection);
        // The file itself says 41 but what SQLite reads (through the WAL) says otherwise: the
        // WAL beside it is not this file's (this program never changes the number in a WAL).
        if (const int inFile = _versionInFile(); inFile == schemaVersion && _foundVersion != schemaVersion)
            throw SQLite::Exception("the write-ahead log beside the file belongs to another database "
                                    "(it shows schema version "
                                        + std::to_string(_foundVersion) + ")",
                                    SQLITE_CORRUPT);
        if (_foundVersion != 0 && _foundVersion != schemaVersion) {
            _freezeConnection(*connection);
            _problem = _foundVersion < schemaVersion ? StorageFault::olderSchema : StorageFault::newerSchema;
            _problemDetail = QStringLiteral("schema version %1").arg(_foundVersion);
            qCWarning(lcDb) << "the database carries schema version" << _foundVersion
                            << "; nothing is written to it until the user decides";
            return connection;
        }
        connection->exec("PRAGMA journal_mode = WAL");
        connection->exec("PRAGMA synchronous = NORMAL");

        if (_foundVersion == 0) {
            SQLite::Transaction transaction(*connection, SQLite::TransactionBehavior::EXCLUSIVE);
            // Read again under the lock: another process may have set the file up meanwhile.
            const int version = storedVersion(*connection);
            if (version == 0) {
                // CREATE ... IF NOT EXISTS: a file at 0 that has tables keeps them and their rows.
                _createTables(*connection);
                connection->exec("PRAGMA user_version = " + std::to_string(schemaVersion));
            } else if (version != schemaVersion) {
                // Nothing was written; the transaction ends unwritten when it goes out of scope.
                _foundVersion = version;
                _freezeConnection(*connection);
                _problem = version < schemaVersion ? StorageFault::olderSchema : StorageFault::newerSchema;
                _problemDetail = QStringLiteral("schema version %1").arg(version);
                return connection;
            }
            if (connection->tableExists("Record"))
                _createQueryIndexes(*connection);
            transaction.commit();
        } else if (connection->tableExists("Record") && !queryIndexesPresent(*connection)
                   && recordHasIndexedColumns(*connection)) {
            SQLite::Transaction transaction(*connection, SQLite::TransactionBehavior::IMMEDIATE);
            _createQueryIndexes(*connection);
            transaction.commit();
        }
    } catch (const std::exception& e) {
        if (storageFaultOf(e) != StorageFault::damaged)
            throw;
        // Kept open and frozen: the program can still say which file it is and offer what to do.
        qCWarning(lcDb) << "the database file is damaged:" << e.what();
        _freezeConnection(*connection);
        _problem = StorageFault::damaged;
        _problemDetail = QString::fromUtf8(e.what());
    }
    return connection;
}

int AppDatabase::_versionInFile() const
{
    if (_path == QLatin1String(memoryPath))
        return -1;
    // The user version field of the header, bytes 60 to 63, big-endian.
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return -1;
    return qFromBigEndian<qint32>(header.constData() + 60);
}

void AppDatabase::_freezeConnection(SQLite::Database& connection)
{
    _frozen = true;
    int applied = 0;
    // No checkpoint when this connection closes: the WAL stays beside the file as it is.
    sqlite3_db_config(connection.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &applied);
    try {
        connection.exec("PRAGMA query_only = 1");
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "could not make the connection read-only:" << e.what();
    }
}

void AppDatabase::freeze(StorageFault why, const QString& detail)
{
    if (_problem == StorageFault::none || why != StorageFault::none) {
        _problem = why;
        if (!detail.isEmpty())
            _problemDetail = detail;
    }
    if (_connection && !_frozen)
        _freezeConnection(*_connection);
}

QString AppDatabase::quickCheck(const QString& table)
{
    try {
        SQLite::Database& connection = database();
        const std::string sql = table.isEmpty() ? std::string("PRAGMA quick_check(8)")
                                                : "PRAGMA quick_check(\"" + table.toStdString() + "\")";
        SQLite::Statement q(connection, sql);
        QStringList findings;
        while (q.executeStep())
            findings.append(QString::fromUtf8(q.getColumn(0).getText()));
        if (findings == QStringList{QStringLiteral("ok")})
            return {};
        return findings.isEmpty() ? QStringLiteral("quick_check gave no answer") : findings.join(QLatin1Char('\n'));
    } catch (const std::exception& e) {
        if (storageFaultOf(e) == StorageFault::none)
            throw;
        return QString::fromUtf8(e.what());
    }
}

void AppDatabase::close()
{
    _contactDao.reset();
    _recordDao.reset();
    _hashDao.reset();
    _dartDao.reset();
    _hostDao.reset();
    _messageHistoryDao.reset();
    _sendQueueDao.reset();
    _draftDao.reset();
    _messageCacheDao.reset();
    _connection.reset();
    _problem = StorageFault::none;
    _problemDetail.clear();
    _frozen = false;
}

void AppDatabase::_createTables(SQLite::Database& connection)
{
    connection.exec("CREATE TABLE IF NOT EXISTS Contact ("
                    "address BLOB PRIMARY KEY, stamp INTEGER, tag TEXT, publickey BLOB, "
                    "lastseen INTEGER, lasttime INTEGER, groupid INTEGER DEFAULT 0, "
                    "importance INTEGER DEFAULT 2, icon INTEGER DEFAULT 0, notify_text TEXT)");
    connection.exec("CREATE TABLE IF NOT EXISTS Record ("
                    "txid BLOB PRIMARY KEY, floor INTEGER, used INTEGER, usedby BLOB, "
                    "recipient BLOB, sender BLOB, stamp INTEGER, value INTEGER, "
                    "direction INTEGER, encrypted BLOB, text BLOB, test TEXT)");
    connection.exec("CREATE INDEX IF NOT EXISTS idx_record_stamp ON Record(stamp)");
    connection.exec("CREATE TABLE IF NOT EXISTS Hash ("
                    "floor INTEGER PRIMARY KEY, hash BLOB, time INTEGER)");
    connection.exec("CREATE TABLE IF NOT EXISTS Dart ("
                    "uid INTEGER PRIMARY KEY AUTOINCREMENT, stamp INTEGER, content BLOB)");
    connection.exec("CREATE TABLE IF NOT EXISTS Host ("
                    "uid INTEGER PRIMARY KEY AUTOINCREMENT, HostAndPort TEXT UNIQUE, "
                    "FailureCount INTEGER DEFAULT 0, stamp INTEGER)");
}

void AppDatabase::_createQueryIndexes(SQLite::Database& connection)
{
    if (!recordHasIndexedColumns(connection)) {
        qCWarning(lcDb) << "Record lacks the indexed columns; query indexes left out";
        return;
    }
    for (const char* sql : queryIndexes)
        connection.exec(sql);
}

void AppDatabase::_initDaos(SQLite::Database& connection)
{
    _contactDao = std::make_unique<ContactDao>(connection);
    _recordDao = std::make_unique<RecordDao>(connection);
    _hashDao = std::make_unique<HashDao>(connection);
    _dartDao = std::make_unique<DartDao>(connection);
    _hostDao = std::make_unique<HostDao>(connection);
    _messageHistoryDao = std::make_unique<MessageHistoryDao>(connection);
    _sendQueueDao = std::make_unique<SendQueueDao>(connection);
    _draftDao = std::make_unique<DraftDao>(connection);
    _messageCacheDao = std::make_unique<MessageCacheDao>(connection);
    _sendQueueDao->setSeal(_seal);
    _draftDao->setSeal(_seal);
}

void AppDatabase::useSeal(std::shared_ptr<const LocalSeal> seal)
{
    _seal = std::move(seal);
    if (_sendQueueDao)
        _sendQueueDao->setSeal(_seal);
    if (_draftDao)
        _draftDao->setSeal(_seal);
}

void AppDatabase::sealStoredRows()
{
    database();
    // A frozen file is not written to at all; a file without a key keeps its rows as they are.
    if (frozen() || !_seal || !_seal->hasKey())
        return;
    int changed = 0;
    {
        DbTransaction transaction(*this, DbTransaction::Durability::full);
        changed += _sendQueueDao->sealStoredRows();
        changed += _draftDao->sealStoredRows();
        changed += _messageCacheDao->dropOtherKeys(_seal->keyId());
        transaction.commit();
    }
    if (!checkpoint())
        qCInfo(lcDb) << "the write-ahead log is still read; it is emptied at a later checkpoint";
}

bool AppDatabase::checkpoint()
{
    SQLite::Statement q(database(), "PRAGMA wal_checkpoint(TRUNCATE)");
    // busy, log frames, frames checkpointed
    return q.executeStep() && q.getColumn(0).getInt() == 0;
}

void AppDatabase::_requireOpen() const
{
    if (!_connection)
        throw std::logic_error("AppDatabase: data access object used before database() opened "
                               "the store");
}

ContactDao& AppDatabase::contactDao()
{
    _requireOpen();
    return *_contactDao;
}

RecordDao& AppDatabase::recordDao()
{
    _requireOpen();
    return *_recordDao;
}

HashDao& AppDatabase::hashDao()
{
    _requireOpen();
    return *_hashDao;
}

DartDao& AppDatabase::dartDao()
{
    _requireOpen();
    return *_dartDao;
}

HostDao& AppDatabase::hostDao()
{
    _requireOpen();
    return *_hostDao;
}

MessageHistoryDao& AppDatabase::messageHistoryDao()
{
    _requireOpen();
    return *_messageHistoryDao;
}

SendQueueDao& AppDatabase::sendQueueDao()
{
    _requireOpen();
    return *_sendQueueDao;
}

DraftDao& AppDatabase::draftDao()
{
    _requireOpen();
    return *_draftDao;
}

MessageCacheDao& AppDatabase::messageCacheDao()
{
    _requireOpen();
    return *_messageCacheDao;
}

void AppDatabase::clearAllTables()
{
    SQLite::Database& connection = database();
    connection.exec("DELETE FROM Contact");
    connection.exec("DELETE FROM Record");
    connection.exec("DELETE FROM Hash");
    connection.exec("DELETE FROM Dart");
    connection.exec("DELETE FROM Host");
    if (connection.tableExists("SendQueue"))
        connection.exec("DELETE FROM SendQueue");
    if (connection.tableExists("SendQueueUpload"))
        connection.exec("DELETE FROM SendQueueUpload");
    if (connection.tableExists("Draft"))
        connection.exec("DELETE FROM Draft");
    if (connection.tableExists("MessageCache"))
        connection.exec("DELETE FROM MessageCache");
}
