/*
 * Keeps one row per contact in Draft and creates the table on demand. Each public call goes
 * through _ensureTable() before it takes a Use, because taking one prepares the SQL, and that
 * fails while the table is missing. The constructor prepares nothing, so it can run without the
 * table.
 */
#include "core/database/draft_dao.h"

DraftDao::DraftDao(SQLite::Database& connection)
    : _connection(connection),
      _text(connection, "SELECT text FROM Draft WHERE contact = ?"),
      _store(connection, "INSERT INTO Draft (contact, text, stamp) VALUES (?, ?, ?) "
                         "ON CONFLICT(contact) DO UPDATE SET text = excluded.text, stamp = excluded.stamp"),
      _remove(connection, "DELETE FROM Draft WHERE contact = ?"),
      _clear(connection, "DELETE FROM Draft")
{
}

void DraftDao::_ensureTable()
{
    if (_tableReady)
        return;
    _connection.exec("CREATE TABLE IF NOT EXISTS Draft ("
                     "contact BLOB PRIMARY KEY, text TEXT NOT NULL, stamp INTEGER NOT NULL)");
    // Set only after the statement succeeded: if exec throws, the flag stays false and the next
    // call tries again.
    _tableReady = true;
}

QString DraftDao::text(const QByteArray& contact)
{
    _ensureTable();
    auto use = _text.use();
    use.bind(1, contact);
    return use.step() ? use.row().value(QStringLiteral("text")).toString() : QString();
}

void DraftDao::store(const QByteArray& contact, const QString& text, qint64 stamp)
{
    if (text.trimmed().isEmpty()) {
        remove(contact);
        return;
    }
    _ensureTable();
    auto use = _store.use();
    use.bind(1, contact);
    use.bind(2, text);
    use.bind(3, stamp);
    use.exec();
}

void DraftDao::remove(const QByteArray& contact)
{
    _ensureTable();
    auto use = _remove.use();
    use.bind(1, contact);
    use.exec();
}

void DraftDao::clear()
{
    _ensureTable();
    _clear.use().exec();
}
