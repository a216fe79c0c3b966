/*
 * Queues items in table Dart and hands them back in order of their stamp. Each method takes one
 * statement prepared in the constructor through use(), binds its values and steps or executes it.
 * A caller can list uids and stamps with entries(), fetch one row's content with item(), and drop
 * that row with remove().
 */
#include "core/database/dart_dao.h"

DartDao::DartDao(SQLite::Database& c)
    : _insert(c, "INSERT OR IGNORE INTO Dart (stamp, content) VALUES (?, ?)"),
      _insertWithUid(c, "INSERT OR IGNORE INTO Dart (stamp, content, uid) VALUES (?, ?, ?)"),
      _pickOneItem(c, "SELECT * FROM Dart ORDER BY stamp ASC LIMIT 1"),
      _delete(c, "DELETE FROM Dart WHERE uid = ?"),
      _hasItems(c, "SELECT 1 FROM Dart LIMIT 1"),
      _entries(c, "SELECT uid, stamp FROM Dart WHERE uid IS NOT NULL ORDER BY stamp ASC, uid ASC"),
      _item(c, "SELECT * FROM Dart WHERE uid = ?"),
      _since(c, "SELECT * FROM Dart WHERE stamp >= ? ORDER BY stamp ASC, uid ASC")
{}

qint64 DartDao::insert(const DartItem& item)
{
    // The two column lists differ by uid, so the statement must match what bindColumns() finds in
    // the item.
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

QList<DartDao::Entry> DartDao::entries()
{
    auto use = _entries.use();
    QList<Entry> out;
    while (use.step()) {
        const QVariantMap row = use.row();
        out.append(
            Entry{row.value(QStringLiteral("uid")).toLongLong(), row.value(QStringLiteral("stamp")).toLongLong()});
    }
    return out;
}

std::optional<DartItem> DartDao::item(qint64 uid)
{
    auto use = _item.use();
    use.bind(1, uid);
    if (!use.step())
        return std::nullopt;
    return DartItem::fromMap(use.row());
}

// The bound is inclusive: with stored stamps 5, 7 and 9, asking for 7 gives the items of 7 and 9.
// Items of equal stamp come in uid order.
QList<DartItem> DartDao::itemsQueuedSince(qint64 stamp)
{
    auto use = _since.use();
    use.bind(1, stamp);
    QList<DartItem> out;
    while (use.step())
        out.append(DartItem::fromMap(use.row()));
    return out;
}
