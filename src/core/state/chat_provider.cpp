/*
 * Serves one chat's messages as a list model, newest first, in which stored rows from the history
 * mix with bubbles for sends still in the queue. The history delivers pages and new messages
 * through signals that replace or extend the list, while the queue is read from the database and
 * laid over the rows by _applyQueue. Both sources name a row by its txid, which lets a stored row
 * take over the bubble of its send. Day headers and the unread line are worked out from the same
 * rows, so changes to the list announce them again.
 */
#include "core/state/chat_provider.h"

#include "core/constants/app_strings.h"
#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/services/message_service.h"
#include "core/state/action_guard.h"
#include "core/platform/log_state.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <utility>

namespace {

// A missing value becomes an invalid QVariant, which a view can tell from an empty string.
QVariant optionalVariant(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }

// The day is taken in the machine's local time zone, so two messages a minute apart around local
// midnight fall on different days.
QDate localDay(qint64 stamp) { return QDateTime::fromMSecsSinceEpoch(stamp).date(); }

} // namespace

ChatProvider::ChatProvider(AppDatabase& db, SecurityService& security, QByteArray contactAddress, QObject* parent)
    : QAbstractListModel(parent),
      _db(db),
      _history(db, security, std::move(contactAddress)),
      _clock([] { return QDateTime::currentDateTime(); })
{
    _midnight.setSingleShot(true);
    connect(&_midnight, &QTimer::timeout, this, &ChatProvider::refreshDays);
    // Rows moving above the line move it too.
    connect(this, &ChatProvider::countChanged, this, &ChatProvider::firstUnreadRowChanged);
    connect(&_history, &ChatHistory::isLoadingChanged, this, &ChatProvider::isLoadingChanged);
    connect(&_history, &ChatHistory::isLoadingMoreChanged, this, &ChatProvider::isLoadingMoreChanged);
    connect(&_history, &ChatHistory::hasMoreBeforeChanged, this, &ChatProvider::hasMoreBeforeChanged);
    connect(&_history, &ChatHistory::hasMoreAfterChanged, this, [this] {
        // Paged back to the newest: the queue's own bubbles belong at its end again. (A page
        // replacing the list applies the queue itself.)
        if (!_history.hasMoreAfter() && !_history.isLoading())
            _applyQueue();
        Q_EMIT hasMoreAfterChanged();
    });
    connect(&_history, &ChatHistory::pageReplaced, this, &ChatProvider::_replaceAll);
    connect(&_history, &ChatHistory::messagesFound, this, &ChatProvider::_insertAll);
    connect(&_history, &ChatHistory::attachmentDecrypted, this, &ChatProvider::attachmentDecrypted);
    connect(&_history, &ChatHistory::batchesApplied, this, &ChatProvider::messagesApplied);
    // Loading comes after the connections, so a page or state change signalled during the call is
    // not missed.
    loadInitialMessages();
    _reloadQueue();
    _scheduleMidnight();
}

ChatProvider::~ChatProvider() { dispose(); }

// ---------------------------------------------------------------- model

int ChatProvider::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_messages.size()); }

QVariant ChatProvider::data(const QModelIndex& index, int role) const
{
    // Rejects an index that is invalid, out of range or from another model, which keeps the access
    // to _messages below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessageItem& m = _messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return optionalVariant(m.text);
    case StampRole:
        return m.stamp;
    case DirectionRole:
        return m.direction;
    case FileNameRole:
        return optionalVariant(m.fileName);
    case MimeTypeRole:
        return optionalVariant(m.mimeType);
    case FileLengthRole:
        return m.fileLength ? QVariant(*m.fileLength) : QVariant();
    case FileDataRole:
        return m.fileData ? QVariant(*m.fileData) : QVariant();
    case IsAttachmentRole:
        return m.isAttachment;
    case IsSentRole:
        return m.isSent();
    case TxidRole:
        // A queue bubble's own key is turned into hex as well: "queue:7" reads 71756575653a37.
        return QString::fromLatin1(m.txid.toHex());
    case QueueIdRole:
        return m.queueId;
    case DeliveryRole:
        return m.delivery;
    case DeliveryReasonRole:
        return m.deliveryReason;
    case DeliveryFloorsRole:
        return m.deliveryFloors;
    case DayLabelRole:
        return _dayLabelAt(index.row());
    case FirstUnreadRole:
        // Without the empty check, a row with an empty txid would match when there is no unread
        // line.
        return !_firstUnreadTxid.isEmpty() && m.txid == _firstUnreadTxid;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatProvider::roleNames() const
{
    return {
        {StampRole, "stamp"},
        {DirectionRole, "direction"},
        {TextRole, "text"},
        {FileNameRole, "fileName"},
        {MimeTypeRole, "mimeType"},
        {FileLengthRole, "fileLength"},
        {FileDataRole, "fileData"},
        {IsAttachmentRole, "isAttachment"},
        {IsSentRole, "isSent"},
        {TxidRole, "txid"},
        {QueueIdRole, "queueId"},
        {DeliveryRole, "delivery"},
        {DeliveryReasonRole, "deliveryReason"},
        {DeliveryFloorsRole, "deliveryFloors"},
        {DayLabelRole, "dayLabel"},
        {FirstUnreadRole, "firstUnread"},
    };
}

// Gives true only when the list grew. The caller emits countChanged, once for a whole batch rather
// than once per row.
bool ChatProvider::_insertSorted(const ChatMessageItem& item)
{
    // Newest first: the first row whose key is below the item's takes its place.
    auto at = std::lower_bound(_messages.cbegin(), _messages.cend(), item,
                               [](const ChatMessageItem& row, const ChatMessageItem& x) {
                                   return ChatHistory::compareKey(row.stamp, row.txid, x.stamp, x.txid) > 0;
                               });
    // With rows stamped 30, 20 and 10, an item stamped 25 gets position 1. A row with the same
    // txid is looked for only at this position, so both copies of a message need the same stamp to
    // be sure of meeting.
    const int position = int(at - _messages.cbegin());
    if (at != _messages.cend() && at->txid == item.txid) {
        // The stored row of a send the queue showed takes over its bubble in place; its
        // delivery state stays until the queue says otherwise.
        if (at->queueId == 0 || item.queueId != 0)
            return false;
        // From here on the row counts as stored: when its queue item goes away, _applyQueue clears
        // the marks instead of removing the row.
        _ownBubbles.remove(item.txid);
        ChatMessageItem merged = item;
        merged.queueId = at->queueId;
        merged.delivery = at->delivery;
        merged.deliveryReason = at->deliveryReason;
        merged.deliveryFloors = at->deliveryFloors;
        _messages[position] = merged;
        const QModelIndex changed = index(position);
        Q_EMIT dataChanged(changed, changed);
        return false;
    }
    beginInsertRows(QModelIndex(), position, position);
    _messages.insert(position, item);
    endInsertRows();
    // The row above may have carried its day's header as the oldest of that day, and loses it if
    // the new row belongs to the same day.
    _dayLabelMayChange(position - 1);
    return true;
}

void ChatProvider::_replaceAll(const QList<ChatMessageItem>& messages)
{
    beginResetModel();
    _messages = messages;
    // The bubbles went with the old list; _applyQueue builds the ones still needed again.
    _ownBubbles.clear();
    _firstUnreadTxid.clear();
    _unreadCount = 0;
    // Adds to the count and only moves the line to older messages, so both had to be reset first.
    _noteUnread(messages);
    endResetModel();
    // Runs after the reset has ended, because it announces inserts and removals of its own, which
    // must not be nested in a reset.
    _applyQueue();
    Q_EMIT countChanged();
}

void ChatProvider::_insertAll(const QList<ChatMessageItem>& messages, bool arrived)
{
    bool added = false;
    // The insert stands left of ||, so it runs for every item; the other way round, the first
    // added row would stop the rest from being inserted.
    for (const ChatMessageItem& item : messages)
        added = _insertSorted(item) || added;
    // New messages in an attended chat count as seen and leave the line and the count alone. Pages
    // loaded by scrolling may still hold messages that were unread when the chat was opened.
    if (!arrived || !attended()) {
        const QByteArray before = _firstUnreadTxid;
        const int countBefore = _unreadCount;
        if (arrived)
            _noteUnseenArrivals(messages);
        else
            _noteUnread(messages);
        if (before != _firstUnreadTxid) {
            // Both the row that lost the line and the row that got it must be redrawn; an empty
            // txid stands for no line and is skipped.
            for (const QByteArray& txid : {before, _firstUnreadTxid}) {
                const int row = txid.isEmpty() ? -1 : _rowOf(txid);
                if (row >= 0)
                    Q_EMIT dataChanged(index(row), index(row), {FirstUnreadRole});
            }
        }
        // A change of the count alone is announced by this signal too, as when a second unread
        // message comes in under a line that stays put.
        if (before != _firstUnreadTxid || countBefore != _unreadCount)
            Q_EMIT firstUnreadRowChanged();
    }
    if (added)
        Q_EMIT countChanged();
    if (arrived) {
        // Sent messages are left out: a batch of three with one of the user's own reports two.
        const auto received = std::count_if(messages.cbegin(), messages.cend(),
                                            [](const ChatMessageItem& m) { return !m.isSent() && m.queueId == 0; });
        if (received > 0)
            Q_EMIT messagesArrived(int(received));
    }
}

bool ChatProvider::_wasUnread(const ChatMessageItem& item) const
{
    // The comparison is strict, so a message stamped exactly at the last seen moment counts as
    // seen.
    return !item.isSent() && item.queueId == 0 && item.stamp > _history.lastSeenAtOpen();
}

void ChatProvider::_noteUnread(const QList<ChatMessageItem>& messages)
{
    // The line stands above the oldest unread message shown; pages come older or newer than
    // what is shown.
    for (const ChatMessageItem& item : messages) {
        if (!_wasUnread(item))
            continue;
        ++_unreadCount;
        // With the line at stamp 50, an unread message stamped 40 from an older page moves it
        // there, while one stamped 60 only raises the count.
        if (_firstUnreadTxid.isEmpty()
            || ChatHistory::compareKey(item.stamp, item.txid, _firstUnreadStamp, _firstUnreadTxid) < 0) {
            _firstUnreadTxid = item.txid;
            _firstUnreadStamp = item.stamp;
        }
    }
}

// Counts received messages without looking at the last seen stamp, since they came in while nobody
// was watching. A line that already stands is not moved; only without one does the oldest of the
// batch get it.
void ChatProvider::_noteUnseenArrivals(const QList<ChatMessageItem>& messages)
{
    const ChatMessageItem* oldest = nullptr;
    for (const ChatMessageItem& item : messages) {
        if (item.isSent() || item.queueId != 0)
            continue;
        ++_unreadCount;
        if (!oldest || item.stamp < oldest->stamp || (item.stamp == oldest->stamp && item.txid < oldest->txid))
            oldest = &item;
    }
    if (oldest && _firstUnreadTxid.isEmpty())
        _firstUnreadTxid = oldest->txid;
}

void ChatProvider::setAttended(bool attended)
{
    // The parameter hides the method of the same name, hence this->.
    if (attended == this->attended())
        return;
    _history.setAttended(attended);
    Q_EMIT attendedChanged();
}

// Only the txid is kept and the row is looked up on demand, because inserts and removals shift row
// numbers. Gives -1 when there is no line or its row is not in the list.
int ChatProvider::firstUnreadRow() const { return _firstUnreadTxid.isEmpty() ? -1 : _rowOf(_firstUnreadTxid); }

// ---------------------------------------------------------------- days

QString ChatProvider::dayLabel(const QDate& day, const QDate& today, const QString& language)
{
    if (day == today)
        return AppStrings::get(QStringLiteral("chat_today"), language);
    // Tested before the year, so on the first of January the day before still reads as yesterday
    // and not as a full date.
    if (day == today.addDays(-1))
        return AppStrings::get(QStringLiteral("chat_yesterday"), language);
    // Any language other than "zh" gets the English date formats.
    const bool chinese = language == QLatin1String("zh");
    const QLocale locale =
        chinese ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English, QLocale::UnitedStates);
    // The long format names the year; days of the current year get the shorter form with weekday,
    // month and day only.
    if (day.year() != today.year())
        return locale.toString(day, QLocale::LongFormat);
    return locale.toString(day, chinese ? QStringLiteral("M'月'd'日' dddd") : QStringLiteral("dddd, MMMM d"));
}

QString ChatProvider::_dayLabelAt(int row) const
{
    const QDate day = localDay(_messages.at(row).stamp);
    // The header belongs to the oldest shown row of a day, which in this order is the last one.
    // For two rows of today above one of yesterday, the labels are empty, today, yesterday; the
    // last row of the list has one in any case.
    if (row + 1 < _messages.size() && localDay(_messages.at(row + 1).stamp) == day)
        return QString();
    return dayLabel(day, _clock().date(), _language);
}

void ChatProvider::_dayLabelMayChange(int row)
{
    // A row's header depends on the row below it (the next older one).
    if (row >= 0 && row < _messages.size())
        Q_EMIT dataChanged(index(row), index(row), {DayLabelRole});
}

// Serves the midnight timer as well as changes of language and clock. A new day turns today into
// yesterday, so the labels of all rows are announced, and the single-shot timer has to be started
// again.
void ChatProvider::refreshDays()
{
    if (!_messages.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(_messages.size()) - 1), {DayLabelRole});
    _scheduleMidnight();
}

void ChatProvider::_scheduleMidnight()
{
    const QDateTime now = _clock();
    // At 23:59:30 the wait becomes 31 seconds. The upper bound of 26 hours leaves room for a day
    // of 25 hours when the clocks change, and the result fits an int.
    const QDateTime next(now.date().addDays(1), QTime(0, 0));
    // A second past midnight, so the new day has surely begun.
    _midnight.start(int(std::clamp<qint64>(now.msecsTo(next) + 1000, 1000, 26 * 3600 * 1000)));
}

void ChatProvider::setLanguage(const QString& language)
{
    if (language == _language)
        return;
    _language = language;
    refreshDays();
}

void ChatProvider::setClock(Clock clock)
{
    _clock = std::move(clock);
    // The running timer was set by the old clock, so it must be started anew along with the
    // labels.
    refreshDays();
}

int ChatProvider::_rowOf(const QByteArray& txid) const
{
    // A plain scan, since the list is ordered by stamp first and the txid alone gives no place to
    // search from.
    for (int i = 0; i < _messages.size(); ++i)
        if (_messages.at(i).txid == txid)
            return i;
    return -1;
}

void ChatProvider::_removeRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    _messages.removeAt(row);
    endRemoveRows();
    // If the removed row carried its day's header, the row above it may now be the oldest of that
    // day and take it over.
    _dayLabelMayChange(row - 1);
}

namespace {

// The key of the row that shows a queue item: its own copy once built, else a key of its own
// that no stored row can have (stored ids are 36 bytes).
QByteArray queueKey(const SendItem& item)
{
    // The key changes once the copy is built: _applyQueue then drops the bubble under "queue:7"
    // and shows one under the copy's id.
    if (!item.copyId.isEmpty())
        return item.copyId;
    return QByteArrayLiteral("queue:") + QByteArray::number(item.id);
}

// The floors a send waiting for its money to settle still waits (the queue keeps the number in
// the item's note), else 0.
int floorsOf(const SendItem& item) { return item.reason == SendItem::Reason::settling ? item.note.toInt() : 0; }

} // namespace

void ChatProvider::_reloadQueue()
{
    const QByteArray contact = contactAddress();
    // Both reads share one guard, so a failure of either keeps the previous items, sizes and
    // bubbles as they are.
    const auto read = ActionGuard::run("failure_load_messages", [&] {
        QList<SendItem> items = _db.sendQueueDao().itemsFor(contact);
        // The sizes take a second query, which is spared when no file is queued.
        const bool files =
            std::any_of(items.cbegin(), items.cend(), [](const SendItem& i) { return i.kind == SendItem::Kind::file; });
        return std::pair(std::move(items), files ? _db.sendQueueDao().fileSizesFor(contact) : QHash<qint64, qint64>());
    });
    if (!read)
        return;
    _queueItems = read->first;
    _queueFileSizes = read->second;
    _applyQueue();
}

// Works in two passes: rows whose key has left the queue are removed or unmarked, then each queue
// item marks its row or gets a bubble. Running it again with the same queue and list changes
// nothing, so it can follow any page or queue change.
void ChatProvider::_applyQueue()
{
    QHash<QByteArray, QueueMark> marks;
    for (const SendItem& item : _queueItems)
        marks.insert(queueKey(item), QueueMark{item.id, int(item.state), int(item.reason)});

    bool countMoved = false;
    // Keys that are no longer the queue's: a bubble of its own goes (also one of a built item
    // that was discarded: should its transaction land after all, its stored row shows then),
    // a stored row stays plain.
    for (auto it = _queueMarks.cbegin(); it != _queueMarks.cend(); ++it) {
        if (marks.contains(it.key()))
            continue;
        const int row = _rowOf(it.key());
        if (row < 0)
            continue;
        // remove() gives true only if the key was in the set, so one call both tells a bubble from
        // a stored row and forgets it.
        if (_ownBubbles.remove(it.key())) {
            _removeRow(row);
            countMoved = true;
        } else if (_messages[row].queueId != 0) {
            _messages[row].queueId = 0;
            _messages[row].delivery = -1;
            _messages[row].deliveryReason = 0;
            _messages[row].deliveryFloors = 0;
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {QueueIdRole, DeliveryRole, DeliveryReasonRole, DeliveryFloorsRole});
        }
    }
    for (const SendItem& item : _queueItems) {
        const QByteArray key = queueKey(item);
        const int row = _rowOf(key);
        if (row >= 0) {
            ChatMessageItem& m = _messages[row];
            // Rows that already show this state are skipped, so frequent polls do not make views
            // redraw them.
            if (m.queueId == item.id && m.delivery == int(item.state) && m.deliveryReason == int(item.reason)
                && m.deliveryFloors == floorsOf(item))
                continue;
            m.queueId = item.id;
            m.delivery = int(item.state);
            m.deliveryReason = int(item.reason);
            m.deliveryFloors = floorsOf(item);
            const QModelIndex changed = index(row);
            Q_EMIT dataChanged(changed, changed, {QueueIdRole, DeliveryRole, DeliveryReasonRole, DeliveryFloorsRole});
            continue;
        }
        // A confirmed item whose row is not on this page needs no bubble of its own; nor does
        // any item while the list holds older messages only (its bubble would stand past a gap).
        if (item.state == SendItem::State::confirmed || _history.hasMoreAfter())
            continue;
        ChatMessageItem m;
        // A built item uses the stamp of its copy to go with the copy's id, because _insertSorted
        // recognises a stored row by its place as well as its txid.
        m.stamp = item.copyId.isEmpty() ? item.stamp : item.copyStamp;
        m.direction = 1;
        m.txid = key;
        m.queueId = item.id;
        m.delivery = int(item.state);
        m.deliveryReason = int(item.reason);
        m.deliveryFloors = floorsOf(item);
        if (item.kind == SendItem::Kind::file) {
            m.isAttachment = true;
            m.fileName = item.name;
            m.mimeType = item.mimeType;
            // With no known size fileLength stays unset, and its role then gives an invalid value
            // instead of 0.
            if (const auto size = _queueFileSizes.constFind(item.id); size != _queueFileSizes.cend())
                m.fileLength = *size;
        } else {
            m.text = QString::fromUtf8(item.body);
        }
        // Only a row really added here is noted as the queue's own, since the first pass removes
        // such rows from the list.
        if (_insertSorted(m)) {
            _ownBubbles.insert(key);
            countMoved = true;
        }
    }
    // Kept for the next run, whose first pass compares these keys with the queue of that time.
    _queueMarks = marks;
    if (countMoved)
        Q_EMIT countChanged();
}

bool ChatProvider::_isAttachmentRow(int row) const
{
    // The range check lets callers pass any row number, -1 included.
    return row >= 0 && row < _messages.size() && _messages.at(row).isAttachment;
}

// ---------------------------------------------------------------- forwarded to the history

void ChatProvider::loadInitialMessages() { _history.loadInitial(); }

void ChatProvider::loadMoreBefore() { _history.loadOlder(); }

void ChatProvider::loadMoreAfter() { _history.loadNewer(); }

void ChatProvider::showNewest() { _history.loadNewest(); }

void ChatProvider::showOldest() { _history.loadOldest(); }

bool ChatProvider::showMessage(const QByteArray& txid) { return _history.loadAround(txid); }

// Also called by the input controller once a send is queued, so its bubble shows without waiting
// for the next poll.
void ChatProvider::refresh() { _pollNewMessages(); }

void ChatProvider::noteQueueChanged(const QByteArray& contact)
{
    // A change in another contact's queue is ignored and costs no database read.
    if (contact == contactAddress())
        _reloadQueue();
}

void ChatProvider::_pollNewMessages()
{
    // Stored rows and queue marks may come in either order: a stored row merges into its bubble in
    // _insertSorted, and a row already there is marked by _applyQueue.
    _history.pollNew();
    // A change of the ledger is also when sends move on (built, on the ledger, confirmed).
    _reloadQueue();
}

void ChatProvider::updateLastSeen() { _history.updateLastSeen(); }

int ChatProvider::decryptAttachment(int row)
{
    if (!_isAttachmentRow(row))
        return -1;
    // The history gets the txid and not the row, because rows may have shifted by the time
    // attachmentDecrypted is emitted.
    return _history.decryptAttachment(_messages.at(row).txid);
}

std::optional<QByteArray> ChatProvider::attachmentBytes(int row)
{
    if (!_isAttachmentRow(row))
        return std::nullopt;
    return _history.attachmentBytes(_messages.at(row).txid);
}

void ChatProvider::dispose() { _history.dispose(); }
