/*
 * Stores and reads rows of table Hash by floor. The getters read column 0 straight from the
 * statement and treat a missing row and a NULL alike, so a caller cannot tell the two apart.
 */
#include "core/database/hash_dao.h"

HashDao::HashDao(SQLite::Database& c)
    : _insert(c, "INSERT OR REPLACE INTO Hash (floor, hash, time) VALUES (?, ?, ?)"),
      _deleteFloor(c, "DELETE FROM Hash WHERE floor = ?"),
      _getHash(c, "SELECT hash FROM Hash WHERE floor = ? LIMIT 1"),
      _getTime(c, "SELECT time FROM Hash WHERE floor = ? LIMIT 1"),
      _getMaxFloor(c, "SELECT max(floor) as max_floor FROM Hash")
{}

void HashDao::insert(const HashItem& item)
{
    auto use = _insert.use();
    use.bindColumns(item);
    use.exec();
}

void HashDao::deleteFloor(qint64 floor)
{
    auto use = _deleteFloor.use();
    use.bind(1, floor);
    use.exec();
}

std::optional<QByteArray> HashDao::getHash(qint64 floor)
{
    auto use = _getHash.use();
    use.bind(1, floor);
    if (!use.step())
        return std::nullopt;
    const SQLite::Column hash = use.statement().getColumn(0);
    if (hash.isNull())
        return std::nullopt;
    // The blob pointer is good only until the statement moves on, so the bytes are copied. An
    // empty blob gives an empty array, not none.
    return QByteArray(static_cast<const char*>(hash.getBlob()), hash.getBytes());
}

qint64 HashDao::getTime(qint64 floor)
{
    auto use = _getTime.use();
    use.bind(1, floor);
    if (!use.step())
        return 0;
    const SQLite::Column time = use.statement().getColumn(0);
    return time.isNull() ? 0 : static_cast<qint64>(time.getInt64());
}

qint64 HashDao::getMaxFloor()
{
    auto use = _getMaxFloor.use();
    if (!use.step())
        return 0;
    // max() gives one row even for an empty table, with NULL in it, so this test is what yields 0
    // there.
    const SQLite::Column max = use.statement().getColumn(0);
    return max.isNull() ? 0 : static_cast<qint64>(max.getInt64());
}
