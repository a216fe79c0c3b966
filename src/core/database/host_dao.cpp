#include "core/database/host_dao.h"

HostDao::HostDao(SQLite::Database& c)
    : _insert(c, "INSERT OR IGNORE INTO Host (HostAndPort, FailureCount, stamp) VALUES (?, ?, ?)"),
      _insertWithUid(c, "INSERT OR IGNORE INTO Host (HostAndPort, FailureCount, stamp, uid) "
                        "VALUES (?, ?, ?, ?)"),
      _resetHost(c, "UPDATE Host SET FailureCount = 0, stamp = ? WHERE HostAndPort = ?"),
      _increaseCount(c, "UPDATE Host SET FailureCount = FailureCount + 1 WHERE uid = ?"),
      _delete(c, "DELETE FROM Host WHERE uid = ?"),
      _getCount(c, "SELECT count(*) as total FROM Host"),
      _pickOneHost(c, "SELECT * FROM Host ORDER BY RANDOM() LIMIT 1")
{
}

qint64 HostDao::insert(const HostItem& item)
{
    auto use = (item.uid ? _insertWithUid : _insert).use();
    use.bindColumns(item);
    return use.execInsert();
}

void HostDao::resetHost(const QString& hostAndPort, qint64 stamp)
{
    auto use = _resetHost.use();
    use.bind(1, stamp);
    use.bind(2, hostAndPort);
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
