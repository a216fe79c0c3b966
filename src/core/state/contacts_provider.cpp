#include "core/state/contacts_provider.h"

#include "core/crypto/base58.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/ledger/ledger_update.h"
#include "core/state/action_guard.h"
#include "core/state/contact_groups.h"
#include "core/platform/log_state.h"
#include "core/state/contacts_search_model.h"

#include <QLoggingCategory>
#include <exception>

namespace {}

ContactsProvider::ContactsProvider(ContactGroups& groups, AppDatabase& db, QObject* parent)
    : QAbstractListModel(parent),
      _groups(groups),
      _database(db)
{
    _searchResults = new ContactsSearchModel(*this);
    connect(&_groups, &ContactGroups::groupIdChanged, this, &ContactsProvider::scheduleReload);
    scheduleReload();
}

ContactsProvider::~ContactsProvider() = default;

int ContactsProvider::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ContactsProvider::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ContactItemView& row = _contacts.at(index.row());
    const ContactModel& c = row.contact;
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return row.displayName;
    case AddressRole:
        return c.address;
    case AddressTextRole:
        return row.addressText;
    case TagRole:
        return c.tag;
    case UnreadCountRole:
        return row.unreadCount;
    case AvatarIndexRole:
        return row.avatarIndex;
    case LastTimeRole:
        return c.lasttime;
    case LastSeenRole:
        return c.lastseen;
    case StampRole:
        return c.stamp;
    case GroupIdRole:
        return c.groupid;
    case ImportanceRole:
        return c.importance;
    case IconRole:
        return c.icon;
    case NotifyTextRole:
        return c.notifyText.value_or(QString());
    case HasPublicKeyRole:
        return c.publickey.has_value() && !c.publickey->isEmpty();
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactsProvider::roleNames() const
{
    return {
        {AddressRole, "address"},
        {AddressTextRole, "addressText"},
        {DisplayNameRole, "displayName"},
        {TagRole, "tag"},
        {UnreadCountRole, "unreadCount"},
        {AvatarIndexRole, "avatarIndex"},
        {LastTimeRole, "lastTime"},
        {LastSeenRole, "lastSeen"},
        {StampRole, "stamp"},
        {GroupIdRole, "groupId"},
        {ImportanceRole, "importance"},
        {IconRole, "icon"},
        {NotifyTextRole, "notifyText"},
        {HasPublicKeyRole, "hasPublicKey"},
    };
}

QVariantMap ContactsProvider::get(int row) const
{
    QVariantMap out;
    if (row < 0 || row >= count())
        return out;
    const QModelIndex idx = index(row);
    const auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        out.insert(QString::fromLatin1(it.value()), data(idx, it.key()));
    return out;
}

void ContactsProvider::setSearchQuery(const QString& text)
{
    _searchQuery = text;
    _searchResults->refilter();
    Q_EMIT searchQueryChanged();
    Q_EMIT contactsChanged();
}

bool ContactsProvider::loadContacts() { return _load(true); }

bool ContactsProvider::_load(bool recount)
{
    QList<ContactItemView> rows;
    QHash<QByteArray, Unread> unread;
    qint64 countedThrough = _countedThrough;
    recount = recount || _recountPending || countedThrough < 0;
    try {
        _database.database();
        RecordDao& records = _database.recordDao();
        // The mark is read before the contacts and their counts: a row stored meanwhile has a
        // higher number, is left out of the counts and is added by a later load.
        if (recount)
            countedThrough = records.maxRowId();
        // The rows stored after the last count, by sender: read by their numbers, so a row
        // whose publication is still on its way counts now and not again when it arrives.
        QHash<QByteArray, QList<qint64>> added; // sender -> stamps
        if (!recount) {
            for (const RecordDao::StoredRow& row : records.getStoredAfter(countedThrough)) {
                added[row.sender].append(row.stamp);
                countedThrough = row.rowId;
            }
        }
        const QList<ContactModel> stored = _database.contactDao().getAll(_groups.groupId());
        rows.reserve(stored.size());
        unread.reserve(stored.size());
        for (const ContactModel& c : stored) {
            qint64 count = 0;
            const auto known = recount ? _unread.cend() : _unread.constFind(c.address);
            if (known != _unread.cend() && known->lastseen == c.lastseen) {
                count = known->count;
                for (const qint64 stamp : added.value(c.address))
                    count += stamp > c.lastseen ? 1 : 0;
            } else {
                count = records.getUnreadThrough(c.address, c.lastseen, countedThrough);
            }
            unread.insert(c.address, Unread{c.lastseen, count});
            rows.append(ContactItemView::fromContact(c, count));
        }
    } catch (const std::exception& e) {
        // The contacts screen shows no failure of its own: the notice says why the list is old.
        // What was noted stays, and the next load counts in full.
        _recountPending = true;
        ActionGuard::report("failure_load_contacts", e);
        Q_EMIT loadFailed(QStringLiteral("Could not load the contacts: ") + QString::fromUtf8(e.what()));
        return false;
    }
    _unread = std::move(unread);
    _countedThrough = countedThrough;
    _recountPending = false;
    KeyedListUpdate<ContactItemView>::apply(
        *this, _contacts, std::move(rows), [](const ContactItemView& row) { return row.contact.address; },
        &ContactsProvider::_changedRoles);
    Q_EMIT contactsChanged();
    return true;
}

QString ContactsProvider::addContact(const QString& account, const QString& tag)
{
    const QString text = account.trimmed();
    // An address is 48 characters. Decoding takes time that grows with the square of the
    // length, so a pasted page of text is refused before it can freeze the window.
    if (text.size() > 64)
        return QStringLiteral("wrong_account");
    const std::optional<QByteArray> address = Base58::decodeWithCheck(text);
    if (!address || address->size() != 32)
        return QStringLiteral("wrong_account");

    QString remark = tag.trimmed();
    if (remark.isEmpty())
        remark = text.mid(2, 4);

    try {
        _database.database();
        ContactDao& dao = _database.contactDao();
        const std::optional<ContactModel> known = dao.getContact(*address);
        const qint64 group = _groups.groupId();
        if (!known) {
            const qint64 now = _groups.now();
            ContactModel c;
            c.address = *address;
            c.stamp = now;
            c.tag = remark;
            c.publickey = std::nullopt;
            c.lastseen = 0;
            c.lasttime = now;
            c.groupid = group;
            c.importance = 2;
            c.icon = 0;
            c.notifyText = std::nullopt;
            dao.insertOrReplace(c);
        } else {
            dao.setTag(*address, remark);
            dao.setGroupId(*address, group);
        }
        if (!known || !known->publickey || known->publickey->isEmpty())
            Q_EMIT publicKeyRequested(*address);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Could not add the contact: ") + QString::fromUtf8(e.what());
        qCWarning(lcState).noquote() << message;
        return message;
    }
    // The contact is stored; a failing reload is reported by loadFailed and fixed by the next one.
    // No row of Record changed, so the counts held stay good and only a new contact is counted.
    _load(false);
    return QString();
}

void ContactsProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _reloadPending = false;
    disconnect(&_groups, nullptr, this, nullptr);
    disconnect();
    // The search results are part of this list, not a listener: a screen may still show them,
    // and an explicit reload afterwards must reach them.
    _searchResults->setSourceModel(nullptr);
    _searchResults->setSourceModel(this);
}

void ContactsProvider::scheduleReload()
{
    if (_disposed)
        return;
    _recountPending = true;
    _schedule();
}

void ContactsProvider::noteChanges(const LedgerUpdate& update)
{
    if (_disposed)
        return;
    if (update.recordsRemoved)
        _recountPending = true;
    _schedule();
}

void ContactsProvider::_schedule()
{
    if (_disposed || _reloadPending)
        return;
    _reloadPending = true;
    if (!_held)
        QMetaObject::invokeMethod(this, &ContactsProvider::_runScheduledReload, Qt::QueuedConnection);
}

void ContactsProvider::setHeld(bool held)
{
    if (_held == held)
        return;
    _held = held;
    if (!_held && _reloadPending && !_disposed)
        QMetaObject::invokeMethod(this, &ContactsProvider::_runScheduledReload, Qt::QueuedConnection);
}

void ContactsProvider::_runScheduledReload()
{
    if (!_reloadPending || _disposed || _held)
        return;
    _reloadPending = false;
    _load(false);
}

QList<int> ContactsProvider::_changedRoles(const ContactItemView& shown, const ContactItemView& next)
{
    // The address, its text and the avatar follow from the key and never change.
    const ContactModel& a = shown.contact;
    const ContactModel& b = next.contact;
    QList<int> roles;
    if (shown.displayName != next.displayName)
        roles << Qt::DisplayRole << DisplayNameRole;
    if (a.tag != b.tag)
        roles << TagRole;
    if (shown.unreadCount != next.unreadCount)
        roles << UnreadCountRole;
    if (a.lasttime != b.lasttime)
        roles << LastTimeRole;
    if (a.lastseen != b.lastseen)
        roles << LastSeenRole;
    if (a.stamp != b.stamp)
        roles << StampRole;
    if (a.groupid != b.groupid)
        roles << GroupIdRole;
    if (a.importance != b.importance)
        roles << ImportanceRole;
    if (a.icon != b.icon)
        roles << IconRole;
    if (a.notifyText.value_or(QString()) != b.notifyText.value_or(QString()))
        roles << NotifyTextRole;
    const auto hasKey = [](const ContactModel& c) { return c.publickey.has_value() && !c.publickey->isEmpty(); };
    if (hasKey(a) != hasKey(b))
        roles << HasPublicKeyRole;
    return roles;
}
