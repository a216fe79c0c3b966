/*
 * Reads and writes the rows of the Contact table, which are found by address. The constructor
 * pairs each query with its own statement on the connection it is given. A method borrows its
 * statement through use(), binds the values by position from 1, and then either steps to a row or
 * executes. Writes of a single column share one helper, and so do reads of a single integer.
 */
#include "core/database/contact_dao.h"

// The leading space matters, as the text is pasted straight after "INSERT OR REPLACE" or "INSERT
// OR IGNORE". The ten names and ten placeholders must change together.
#define CONTACT_INSERT_COLUMNS                                                                                         \
    " INTO Contact (address, stamp, tag, publickey, lastseen, lasttime, groupid, importance, "                         \
    "icon, notify_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"

ContactDao::ContactDao(SQLite::Database& c)
    : _getAll(c, "SELECT * FROM Contact WHERE groupid = ? ORDER BY lasttime DESC"),
      _getContact(c, "SELECT * FROM Contact WHERE address = ? LIMIT 1"),
      _insertOrReplace(c, "INSERT OR REPLACE" CONTACT_INSERT_COLUMNS),
      _insertOrIgnore(c, "INSERT OR IGNORE" CONTACT_INSERT_COLUMNS),
      _setGroupId(c, "UPDATE Contact SET groupid = ? WHERE address = ?"),
      _setTag(c, "UPDATE Contact SET tag = ? WHERE address = ?"),
      _setPublicKey(c, "UPDATE Contact SET publickey = ? WHERE address = ?"),
      _setContact3(c,
                   "UPDATE Contact SET tag = ?, icon = ?, importance = ?, notify_text = ? "
                   "WHERE address = ?"),
      _updateLastSeen(c, "UPDATE Contact SET lastseen = ? WHERE address = ?"),
      _updateLastTime(c, "UPDATE Contact SET lasttime = ? WHERE address = ?"),
      _getRandNoPublic(c,
                       "SELECT address FROM Contact WHERE publickey IS NULL "
                       "ORDER BY RANDOM() LIMIT 1"),
      _getNotifyText(c, "SELECT notify_text FROM Contact WHERE address = ? LIMIT 1"),
      _getImportance(c, "SELECT importance FROM Contact WHERE address = ? LIMIT 1"),
      _getIcon(c, "SELECT icon FROM Contact WHERE address = ? LIMIT 1")
{}

// Latest lasttime first; SQLite sorts NULL lowest, so contacts without a lasttime come last.
QList<ContactModel> ContactDao::getAll(qint64 groupId)
{
    auto use = _getAll.use();
    use.bind(1, groupId);
    return use.readAll<ContactModel>();
}

std::optional<ContactModel> ContactDao::getContact(const QByteArray& address)
{
    auto use = _getContact.use();
    use.bind(1, address);
    if (!use.step())
        return std::nullopt;
    return ContactModel::fromMap(use.row());
}

void ContactDao::_insert(PreparedStatement& statement, const ContactModel& model)
{
    auto use = statement.use();
    use.bindColumns(model);
    use.exec();
}

// An existing row with this address is deleted and written anew, so all its columns take the
// model's values.
void ContactDao::insertOrReplace(const ContactModel& model) { _insert(_insertOrReplace, model); }

// An existing row with this address stays untouched, and no error is raised.
void ContactDao::insertOrIgnore(const ContactModel& model) { _insert(_insertOrIgnore, model); }

// Fits only statements with the new value as parameter 1 and the address as parameter 2. An
// unknown address matches no row: nothing is written and no contact is created.
void ContactDao::_setValue(PreparedStatement& statement, const QByteArray& address, const QVariant& value)
{
    auto use = statement.use();
    use.bind(1, value);
    use.bind(2, address);
    use.exec();
}

void ContactDao::setGroupId(const QByteArray& address, qint64 groupId)
{
    _setValue(_setGroupId, address, QVariant(groupId));
}

void ContactDao::setTag(const QByteArray& address, const QString& tag) { _setValue(_setTag, address, QVariant(tag)); }

void ContactDao::setPublicKey(const QByteArray& address, const QByteArray& publicKey)
{
    _setValue(_setPublicKey, address, QVariant(publicKey));
}

void ContactDao::setContact3(const QByteArray& address, const QString& tag, qint64 icon, qint64 importance,
                             const std::optional<QString>& notifyText)
{
    // The bind order follows the SET list. Icon and importance are both integers, so swapping them
    // would compile and store each in the other's column.
    auto use = _setContact3.use();
    use.bind(1, tag);
    use.bind(2, icon);
    use.bind(3, importance);
    use.bind(4, notifyText);
    use.bind(5, address);
    use.exec();
}

void ContactDao::updateLastSeen(const QByteArray& address, qint64 time)
{
    _setValue(_updateLastSeen, address, QVariant(time));
}

void ContactDao::updateLastTime(const QByteArray& address, qint64 time)
{
    _setValue(_updateLastTime, address, QVariant(time));
}

// Picks a random contact whose publickey is NULL; an empty blob is not NULL and is passed over.
std::optional<QByteArray> ContactDao::getRandNoPublic()
{
    auto use = _getRandNoPublic.use();
    if (!use.step())
        return std::nullopt;
    const SQLite::Column address = use.statement().getColumn(0);
    if (address.isNull())
        return std::nullopt;
    // Copies the bytes, since SQLite's blob pointer does not outlive the statement's current row.
    return QByteArray(static_cast<const char*>(address.getBlob()), address.getBytes());
}

// An unknown contact and a NULL text both give nullopt; a stored empty text gives an empty string.
std::optional<QString> ContactDao::getNotifyText(const QByteArray& address)
{
    auto use = _getNotifyText.use();
    use.bind(1, address);
    if (!use.step())
        return std::nullopt;
    const SQLite::Column text = use.statement().getColumn(0);
    if (text.isNull())
        return std::nullopt;
    return QString::fromUtf8(text.getText(), text.getBytes());
}

// The fallback stands in for a missing row or a NULL, never for a stored number: an importance of
// 0 comes back as 0, not 2.
static qint64 intColumnOr(PreparedStatement& statement, const QByteArray& address, qint64 fallback)
{
    auto use = statement.use();
    use.bind(1, address);
    if (!use.step())
        return fallback;
    const SQLite::Column value = use.statement().getColumn(0);
    return value.isNull() ? fallback : static_cast<qint64>(value.getInt64());
}

// The fallbacks here and in getIcon equal the column defaults in the Contact table, 2 and 0.
qint64 ContactDao::getImportance(const QByteArray& address) { return intColumnOr(_getImportance, address, 2); }

qint64 ContactDao::getIcon(const QByteArray& address) { return intColumnOr(_getIcon, address, 0); }
