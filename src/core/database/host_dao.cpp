/*
 * Keeps server endpoints in table Host, with a failure count and the stamp of the last
 * confirmation. The stamp splits the rows in two: those above 0 are preferred by trim(), spared by
 * the eviction in insertBounded() and offered by lastWorkingHost(). insertBounded() joins lookup,
 * eviction and insert in one transaction, while the other methods run a single prepared statement.
 */
#include "core/database/host_dao.h"

#include "core/database/db_transaction.h"

// An endpoint has worked when its stamp is above 0 (HostItem::hasWorked).
HostDao::HostDao(SQLite::Database& c)
    : _connection(c),
      _insert(c, "INSERT OR IGNORE INTO Host (HostAndPort, FailureCount, stamp) VALUES (?, ?, ?)"),
      _insertWithUid(c,
                     "INSERT OR IGNORE INTO Host (HostAndPort, FailureCount, stamp, uid) "
                     "VALUES (?, ?, ?, ?)"),
      _insertIfRoom(c,
                    "INSERT OR IGNORE INTO Host (HostAndPort, FailureCount, stamp) "
                    "SELECT ?, ?, ? WHERE (SELECT count(*) FROM Host) < ?"),
      _find(c, "SELECT uid FROM Host WHERE HostAndPort = ?"),
      _evictForOneMore(c,
                       "DELETE FROM Host WHERE uid IN (SELECT uid FROM Host WHERE stamp <= 0 "
                       "ORDER BY ifnull(FailureCount, 0) DESC, uid DESC "
                       "LIMIT max(0, (SELECT count(*) FROM Host) - ? + 1))"),
      _resetHost(c, "UPDATE Host SET FailureCount = 0, stamp = ? WHERE HostAndPort = ?"),
      _resetCount(c, "UPDATE Host SET FailureCount = 0 WHERE HostAndPort = ?"),
      _increaseCount(c, "UPDATE Host SET FailureCount = FailureCount + 1 WHERE uid = ?"),
      _delete(c, "DELETE FROM Host WHERE uid = ?"),
      _getCount(c, "SELECT count(*) as total FROM Host"),
      _pickOneHost(c, "SELECT * FROM Host ORDER BY RANDOM() LIMIT 1"),
      _getAll(c, "SELECT * FROM Host ORDER BY uid ASC"),
      _lastWorking(c, "SELECT * FROM Host WHERE stamp > 0 ORDER BY stamp DESC, uid DESC LIMIT 1"),
      _trim(c,
            "DELETE FROM Host WHERE uid NOT IN (SELECT uid FROM Host "
            "ORDER BY stamp > 0 DESC, ifnull(FailureCount, 0) ASC, stamp ASC, uid ASC "
            "LIMIT max(0, ?))"),
      _forgetWorking(c, "UPDATE Host SET stamp = 0 WHERE stamp > 0")
{}

qint64 HostDao::insert(const HostItem& item)
{
    // The statement must match the item, since one of them has a fourth place for the uid.
    auto use = (item.uid ? _insertWithUid : _insert).use();
    use.bindColumns(item);
    return use.execInsert();
}

void HostDao::resetHost(const QString& hostAndPort, qint64 stamp)
{
    auto use = _resetHost.use();
    // The stamp is bound first because SET stands before WHERE in the statement.
    use.bind(1, stamp);
    use.bind(2, hostAndPort);
    use.exec();
}

void HostDao::resetCount(const QString& hostAndPort)
{
    auto use = _resetCount.use();
    use.bind(1, hostAndPort);
    use.exec();
}

void HostDao::increaseCount(qint64 uid)
{
    auto use = _increaseCount.use();
    use.bind(1, uid);
    use.exec();
}

void HostDao::remove(qint64 uid)
{
    auto use = _delete.use();
    use.bind(1, uid);
    use.exec();
}

qint64 HostDao::getCount()
{
    auto use = _getCount.use();
    return use.step() ? static_cast<qint64>(use.statement().getColumn(0).getInt64()) : 0;
}

std::optional<HostItem> HostDao::pickOneHost()
{
    auto use = _pickOneHost.use();
    if (!use.step())
        return std::nullopt;
    return HostItem::fromMap(use.row());
}

QList<HostItem> HostDao::getAll()
{
    auto use = _getAll.use();
    return use.readAll<HostItem>();
}

std::optional<HostItem> HostDao::lastWorkingHost()
{
    auto use = _lastWorking.use();
    if (!use.step())
        return std::nullopt;
    return HostItem::fromMap(use.row());
}

// Works in three steps: look for the endpoint, make room, insert if there is room. The braces end
// each use of a statement before the next step begins.
HostDao::AddResult HostDao::insertBounded(const HostItem& item, qint64 maxRows)
{
    DbTransaction tx(_connection);
    {
        auto find = _find.use();
        find.bind(1, item.HostAndPort);
        // Leaving here lets the destructor roll back a transaction that has changed nothing.
        if (find.step())
            return {Added::known, 0};
    }
    {
        // The limit is the row count minus maxRows plus 1. With maxRows 10, a table of 10 rows
        // loses one, a table of 12 up to three, and a table of 8 none; max(0, ...) is needed
        // because SQLite reads a negative LIMIT as no limit.
        auto evict = _evictForOneMore.use();
        evict.bind(1, maxRows);
        evict.exec();
    }
    qint64 uid = 0;
    {
        auto insert = _insertIfRoom.use();
        insert.bind(1, item.HostAndPort);
        insert.bind(2, item.FailureCount);
        insert.bind(3, item.stamp);
        insert.bind(4, maxRows);
        // The statement counts the rows again, so it adds nothing when the eviction found too few
        // endpoints to drop, as when ten of ten have worked. The uid is then 0, which becomes full
        // below.
        uid = insert.execInsert();
    }
    tx.commit();
    return uid > 0 ? AddResult{Added::stored, uid} : AddResult{Added::full, 0};
}

// Deletes what is not on the list of rows to keep. With maxRows 2 and the stamp/failure pairs 5/3,
// 0/0 and 9/1, the rows kept are 9/1 and 5/3, since having worked outranks a low count. A maxRows
// below 0 counts as 0 and empties the table.
int HostDao::trim(qint64 maxRows)
{
    auto use = _trim.use();
    use.bind(1, maxRows);
    return use.exec();
}

// The failure counts stay. Afterwards lastWorkingHost() gives none, and insertBounded() may evict
// these rows like others.
void HostDao::forgetWorking()
{
    auto use = _forgetWorking.use();
    use.exec();
}
