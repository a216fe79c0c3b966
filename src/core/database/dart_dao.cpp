#include "core/database/dart_dao.h"

DartDao::DartDao(SQLite::Database& c)
    : _insert(c, "INSERT OR IGNORE INTO Dart (stamp, content) VALUES (?, ?)"),
      _insertWithUid(c, "INSERT OR IGNORE INTO Dart (stamp, content, uid) VALUES (?, ?, ?)"),
      _pickOneItem(c, "SELECT * FROM Dart ORDER BY stamp ASC LIMIT 1"),
      _delete(c, "DELETE FROM Dart WHERE uid = ?"),
      _hasItems(c, "SELECT 1 FROM Dart LIMIT 1")
{
}

qint64 DartDao::insert(const DartItem& item)
{
    auto use = (item.uid ? _insertWithUid : _insert).use();
    use.bindColumns(item);
    return use.execInsert();
}

std::optional<DartItem> DartDao::pickOneItem()
{
    auto use = _pickOneItem.use();
    if (!use.step())
        return std::nullopt;
    return DartItem::fromMap(use.row());
}

void DartDao::remove(qint64 uid)
{
    auto use = _delete.use();
    use.bind(1, uid);
    use.exec();
}

bool DartDao::hasItems()
{
    auto use = _hasItems.use();
    return use.step();
}
