/*
 * Keeps one unsent text per contact in table Draft, sealed when a seal is attached and in the
 * clear otherwise. The sealed column tells text() which way a row was written, and identityOf()
 * gives the seal the same contact-bound identity on writing and on reading. The methods that reach
 * the table call _ensureTable() first, since the table or its sealed column may not exist yet.
 * sealStoredRows() brings older rows to the state that store() writes under the present key.
 */
#include "core/database/draft_dao.h"

#include "core/crypto/local_seal.h"
#include "core/platform/log_db.h"

#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <stdexcept>

namespace {

// What a draft is sealed for: its table and contact, so it opens for no other chat.
QByteArray identityOf(const QByteArray& contact) { return QByteArrayLiteral("Draft:") + contact; }

// count(*) gives one row even when nothing matches, so the step needs no check; a missing table
// counts 0 as well.
bool hasSealedColumn(SQLite::Database& connection)
{
    SQLite::Statement q(connection, "SELECT count(*) FROM pragma_table_info('Draft') WHERE name = 'sealed'");
    q.executeStep();
    return q.getColumn(0).getInt() > 0;
}

} // namespace

DraftDao::DraftDao(SQLite::Database& connection)
    : _connection(connection),
      _text(connection, "SELECT text, sealed FROM Draft WHERE contact = ?"),
      _store(connection,
             "INSERT INTO Draft (contact, text, stamp, sealed) VALUES (?, ?, ?, ?) "
             "ON CONFLICT(contact) DO UPDATE SET text = excluded.text, stamp = excluded.stamp, "
             "sealed = excluded.sealed"),
      _remove(connection, "DELETE FROM Draft WHERE contact = ?"),
      _clear(connection, "DELETE FROM Draft")
{}

DraftDao::~DraftDao() = default;

// Makes the table, or adds the column to one made without it. The ready flag is set at the end, so
// a call that threw is tried again in full at the next use.
void DraftDao::_ensureTable()
{
    if (_tableReady)
        return;
    _connection.exec("CREATE TABLE IF NOT EXISTS Draft ("
                     "contact BLOB PRIMARY KEY, text TEXT NOT NULL, stamp INTEGER NOT NULL, "
                     "sealed INTEGER NOT NULL DEFAULT 0)");
    // Drafts of a build before the seal are in the clear (0) until they are sealed.
    if (!hasSealedColumn(_connection)) {
        try {
            _connection.exec("ALTER TABLE Draft ADD COLUMN sealed INTEGER NOT NULL DEFAULT 0");
        } catch (const SQLite::Exception&) {
            // The other connection may have added it in between.
            if (!hasSealedColumn(_connection))
                throw;
        }
    }
    _tableReady = true;
}

QString DraftDao::text(const QByteArray& contact)
{
    _ensureTable();
    auto use = _text.use();
    use.bind(1, contact);
    if (!use.step())
        return QString();
    const QVariantMap row = use.row();
    // The flag of the row decides, not whether a seal is attached: a clear row stays readable with
    // a seal, and a sealed row without one reads as empty.
    if (row.value(QStringLiteral("sealed")).toLongLong() == 0)
        return row.value(QStringLiteral("text")).toString();
    if (!_seal)
        return QString();
    const LocalSeal::Result opened = _seal->open(row.value(QStringLiteral("text")).toByteArray(), identityOf(contact));
    if (opened.status == LocalSeal::Opened::ok)
        return QString::fromUtf8(opened.plain);
    if (opened.status == LocalSeal::Opened::failed)
        qCWarning(lcDb) << "a sealed draft does not open; it reads as none";
    return QString();
}

void DraftDao::store(const QByteArray& contact, const QString& text, qint64 stamp)
{
    // The trimmed copy serves for this test alone; a text with other characters is stored with its
    // outer white space.
    if (text.trimmed().isEmpty()) {
        remove(contact);
        return;
    }
    _ensureTable();
    std::optional<QByteArray> sealed;
    if (_seal) {
        sealed = _seal->seal(text.toUtf8(), identityOf(contact));
        if (!sealed) {
            qCInfo(lcDb) << "no local storage key now: the draft is kept in memory only";
            return;
        }
    }
    auto use = _store.use();
    use.bind(1, contact);
    if (sealed)
        use.bind(2, *sealed);
    else
        use.bind(2, text);
    use.bind(3, stamp);
    // Written together with the text, so text() knows whether to open the value or take it as it
    // is.
    use.bind(4, qint64(sealed ? 1 : 0));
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

// Changes the rows one statement at a time. Unless the caller holds a transaction, a throw half
// way leaves the earlier rows done, and the next call finds the remaining ones by the same query.
int DraftDao::sealStoredRows()
{
    if (!_seal || !_seal->hasKey())
        return 0;
    _ensureTable();
    const QByteArray keyId = _seal->keyId();
    // Rows are collected first and changed after the SELECT has ended, so the query does not walk
    // a table that is being altered.
    QList<QByteArray> stale;
    QList<QPair<QByteArray, QByteArray>> clear; // contact, UTF-8 text
    {
        // substr() counts bytes of a blob from 1, so this compares bytes 2 to 5 of the sealed
        // value with the key id. Rows with sealed = 0 are taken whatever their text begins with.
        // The cast gives the stored bytes of a clear text without a conversion.
        SQLite::Statement q(_connection,
                            "SELECT contact, sealed, CAST(text AS BLOB) FROM Draft "
                            "WHERE sealed = 0 OR substr(text, 2, 4) <> ?");
        q.bind(1, keyId.constData(), int(keyId.size()));
        while (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            const QByteArray contact(static_cast<const char*>(c.getBlob()), c.getBytes());
            if (q.getColumn(1).getInt64() != 0) {
                stale.append(contact);
            } else {
                const SQLite::Column t = q.getColumn(2);
                clear.append({contact, QByteArray(static_cast<const char*>(t.getBlob()), t.getBytes())});
            }
        }
    }
    // The present key cannot open these, so they are deleted instead of sealed again.
    for (const QByteArray& contact : stale)
        remove(contact);
    for (const auto& [contact, text] : clear) {
        const std::optional<QByteArray> sealed = _seal->seal(text, identityOf(contact));
        if (!sealed)
            throw std::runtime_error("a stored draft could not be sealed");
        SQLite::Statement q(_connection, "UPDATE Draft SET text = ?, sealed = 1 WHERE contact = ?");
        // Bound with a length, the value goes in as a blob, which the TEXT affinity of the column
        // leaves unconverted. The stamp keeps its old value.
        q.bind(1, sealed->constData(), int(sealed->size()));
        q.bind(2, contact.constData(), int(contact.size()));
        q.exec();
    }
    if (!stale.isEmpty())
        qCInfo(lcDb) << "removed" << stale.size() << "drafts sealed under an earlier key";
    if (!clear.isEmpty())
        qCInfo(lcDb) << "sealed" << clear.size() << "drafts stored in the clear by an older build";
    // Two rows removed and three sealed give 5.
    return int(stale.size() + clear.size());
}
