#include "core/database/message_cache_dao.h"

#include "core/database/app_database.h"
#include "core/platform/log_db.h"

#include <QLoggingCategory>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace {


QByteArrayView viewOf(const SQLite::Column& column)
{
    return QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes());
}

} // namespace

MessageCacheDao::MessageCacheDao(SQLite::Database& connection)
    : _connection(connection),
      _body(connection, "SELECT body FROM MessageCache WHERE txid = ?"),
      _store(connection, "INSERT OR REPLACE INTO MessageCache (txid, sender, stamp, body) VALUES (?, ?, ?, ?)"),
      _remove(connection, "DELETE FROM MessageCache WHERE txid = ?"),
      _uncachedNewest(connection, "SELECT r.rowid AS arrival, r.* FROM Record r "
                                  "WHERE NOT EXISTS (SELECT 1 FROM MessageCache c WHERE c.txid = r.txid) "
                                  "ORDER BY r.stamp DESC, r.txid DESC LIMIT ?1"),
      _uncachedOlder(connection, "SELECT r.rowid AS arrival, r.* FROM Record r WHERE r.stamp <= ?1 "
                                 "AND (r.stamp < ?1 OR r.txid < ?2) "
                                 "AND NOT EXISTS (SELECT 1 FROM MessageCache c WHERE c.txid = r.txid) "
                                 "ORDER BY r.stamp DESC, r.txid DESC LIMIT ?3")
{
}

QByteArray MessageCacheDao::identityOf(QByteArrayView txid)
{
    QByteArray identity = QByteArrayLiteral("MessageCache:");
    identity.append(txid);
    return identity;
}

void MessageCacheDao::_ensureTable()
{
    if (_tableReady)
        return;
    if (!_connection.tableExists("MessageCache"))
        _connection.exec("CREATE TABLE IF NOT EXISTS MessageCache ("
                         "txid BLOB PRIMARY KEY, sender BLOB NOT NULL, stamp INTEGER NOT NULL, "
                         "body BLOB NOT NULL) WITHOUT ROWID");
    _tableReady = true;
}

std::optional<QByteArray> MessageCacheDao::body(const QByteArray& txid)
{
    _ensureTable();
    auto use = _body.use();
    use.bind(1, txid);
    if (!use.step())
        return std::nullopt;
    const SQLite::Column c = use.statement().getColumn(0);
    return viewOf(c).toByteArray();
}

QHash<QByteArray, QByteArray> MessageCacheDao::bodies(const QList<QByteArray>& txids)
{
    QHash<QByteArray, QByteArray> found;
    for (const QByteArray& txid : txids)
        if (auto b = body(txid))
            found.insert(txid, *b);
    return found;
}

bool MessageCacheDao::store(const QList<Entry>& entries, bool wait)
{
    if (entries.isEmpty())
        return true;
    _ensureTable();
    if (!wait)
        _connection.setBusyTimeout(0);
    bool stored = false;
    try {
        _connection.exec("BEGIN IMMEDIATE");
        try {
            for (const Entry& e : entries) {
                auto use = _store.use();
                use.bind(1, e.txid);
                use.bind(2, e.sender);
                use.bind(3, e.stamp);
                use.bind(4, e.body);
                use.exec();
            }
            _connection.exec("COMMIT");
            stored = true;
        } catch (...) {
            _connection.exec("ROLLBACK");
            throw;
        }
    } catch (const SQLite::Exception& e) {
        if (wait || (e.getErrorCode() != SQLITE_BUSY && e.getErrorCode() != SQLITE_LOCKED)) {
            _connection.setBusyTimeout(AppDatabase::busyTimeoutMs);
            throw;
        }
    }
    if (!wait)
        _connection.setBusyTimeout(AppDatabase::busyTimeoutMs);
    return stored;
}

void MessageCacheDao::remove(const QByteArray& txid)
{
    _ensureTable();
    auto use = _remove.use();
    use.bind(1, txid);
    use.exec();
}

void MessageCacheDao::clear()
{
    _ensureTable();
    _connection.exec("DELETE FROM MessageCache");
}

int MessageCacheDao::dropOtherKeys(const QByteArray& keyId)
{
    _ensureTable();
    SQLite::Statement other(_connection, "DELETE FROM MessageCache WHERE substr(body, 2, 4) <> ?");
    other.bind(1, keyId.constData(), int(keyId.size()));
    const int removed = other.exec();
    if (removed > 0)
        qCInfo(lcDb) << "dropped" << removed << "cached messages sealed under an earlier key";
    return removed;
}

int MessageCacheDao::dropOrphans()
{
    _ensureTable();
    return _connection.exec("DELETE FROM MessageCache WHERE txid NOT IN (SELECT txid FROM Record)");
}

qint64 MessageCacheDao::count()
{
    _ensureTable();
    SQLite::Statement q(_connection, "SELECT count(*) FROM MessageCache");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

qint64 MessageCacheDao::recordCount()
{
    SQLite::Statement q(_connection, "SELECT count(*) FROM Record");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

QList<RecordModel> MessageCacheDao::uncached(const std::optional<std::pair<qint64, QByteArray>>& before, int limit)
{
    _ensureTable();
    auto read = [](PreparedStatement::Use& use) {
        QList<RecordModel> rows;
        while (use.step()) {
            try {
                rows.append(RecordModel::fromMap(use.row()));
            } catch (const std::exception&) {
                // A row with a required column missing is no message; the walk moves past it.
                RecordModel partial;
                partial.txid = use.row().value(QStringLiteral("txid")).toByteArray();
                partial.stamp = use.row().value(QStringLiteral("stamp")).toLongLong();
                rows.append(partial);
            }
        }
        return rows;
    };
    if (!before) {
        auto use = _uncachedNewest.use();
        use.bind(1, qint64(limit));
        return read(use);
    }
    auto use = _uncachedOlder.use();
    use.bind(1, before->first);
    use.bind(2, before->second);
    use.bind(3, qint64(limit));
    return read(use);
}

void MessageCacheDao::walk(const std::optional<QByteArray>& sender, const std::function<bool(const View&)>& visit)
{
    _ensureTable();
    SQLite::Statement q(_connection, sender ? "SELECT txid, sender, stamp, body FROM MessageCache WHERE sender = ?"
                                            : "SELECT txid, sender, stamp, body FROM MessageCache");
    if (sender)
        q.bind(1, sender->constData(), int(sender->size()));
    while (q.executeStep()) {
        View v;
        v.txid = viewOf(q.getColumn(0));
        v.sender = viewOf(q.getColumn(1));
        v.stamp = q.getColumn(2).getInt64();
        v.body = viewOf(q.getColumn(3));
        if (!visit(v))
            break;
    }
}
