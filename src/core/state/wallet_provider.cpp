/*
 * Shows the top part of the wallet list and keeps it in step with the store. Requests only set
 * pending flags or ids and queue one run of _update(), which reads either the loaded stretch or
 * just the named rows. It builds the new rows, end mark and sums in locals and takes them over
 * together once every read has succeeded. fetchMore() continues from that same end mark
 * (_endStamp, _endRowId), so whatever changes the end of the list has to move the mark with it.
 */
#include "core/state/wallet_provider.h"

#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/sync_status.h"
#include "core/platform/log_state.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Senders come from the network; past this many the cache starts again rather than growing.
constexpr qsizetype maxCachedCounterparts = 4096;

// The list's order: newest stamp first, of equal stamps the row stored last first.
bool listedBefore(qint64 stamp, qint64 rowId, qint64 otherStamp, qint64 otherRowId)
{
    // A strict order, as std::lower_bound requires: (stamp 50, row 3) comes before (50, 2), and
    // that before (40, 9). It has to agree with the order in which the store returns its pages.
    return stamp != otherStamp ? stamp > otherStamp : rowId > otherRowId;
}
} // namespace

WalletProvider::WalletProvider(AppDatabase& db, QObject* parent) : QAbstractListModel(parent), _database(db)
{
    // Queued rather than run here, so a floor source set right after construction is already in
    // place for the first read.
    scheduleReload();
}

WalletProvider::~WalletProvider() = default;

void WalletProvider::setCurrentFloorSource(FloorSource source)
{
    _floorSource = std::move(source);
    scheduleReload();
}

// The list is flat: a valid parent is a row, and rows have no children.
int WalletProvider::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_items.size()); }

QVariant WalletProvider::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UtxoItemView& row = _items.at(index.row());
    const RecordModel& r = row.record;
    switch (role) {
    case TxidRole:
        return r.txid;
    case Qt::DisplayRole:
    case ShortTxidRole:
        return row.shortTxid;
    case CounterpartRole:
        return row.counterpart;
    case AmountTextRole:
        return row.amountText;
    case ValueRole:
        return r.value;
    case StatusRole:
        return static_cast<int>(row.status);
    case StatusNameRole:
        return UtxoItemView::statusName(row.status);
    case FloorRole:
        return r.floor;
    case StampRole:
        return r.stamp;
    case UsedRole:
        return r.used;
    case DirectionRole:
        return r.direction;
    case IsChangeRole:
        return UtxoItemView::isChange(r);
    case InFloorRole:
        return r.floor < RecordModel::unplacedFloor;
    default:
        return {};
    }
}

QHash<int, QByteArray> WalletProvider::roleNames() const
{
    return {
        {TxidRole, "txid"},
        {ShortTxidRole, "shortTxid"},
        {CounterpartRole, "counterpart"},
        {AmountTextRole, "amountText"},
        {ValueRole, "value"},
        {StatusRole, "status"},
        {StatusNameRole, "statusName"},
        {FloorRole, "floor"},
        {StampRole, "stamp"},
        {UsedRole, "used"},
        {DirectionRole, "direction"},
        {IsChangeRole, "isChange"},
        {InFloorRole, "inFloor"},
    };
}

bool WalletProvider::canFetchMore(const QModelIndex& parent) const
{
    // Not while rows change: a view (or a model checker) asking from inside the signals would
    // read a page against a list and an end that are half updated.
    return !parent.isValid() && _loaded && !_allLoaded && !_disposed && !_changingRows;
}

void WalletProvider::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    QList<UtxoItemView> page;
    try {
        _database.database();
        // Continues from a place in the order, not from a row count, so rows added or removed
        // above do not shift the page. It reads at _currentFloor, the floor the loaded rows were
        // judged at, to keep one list at one floor.
        const QList<RecordDao::WalletRow> rows =
            _database.recordDao().getWalletPage(_currentFloor, _endStamp, _endRowId, _pageSize);
        page.reserve(rows.size());
        for (const RecordDao::WalletRow& row : rows)
            page.append(_view(row.record, row.rowId, _currentFloor));
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Could not load the wallet: ") + QString::fromUtf8(e.what());
        qCWarning(lcState).noquote() << message;
        Q_EMIT loadFailed(message);
        return;
    }
    // A short page means the end was reached. With 200 records and pages of 100 the second page is
    // still full, so a third, empty read settles it. This must be judged before duplicates are
    // taken out, which could make a full page look short.
    _allLoaded = page.size() < _pageSize;
    if (page.isEmpty())
        return;
    // The mark follows the last row read, before duplicates go. Set later, a page of nothing but
    // duplicates would return early with the mark unmoved, and the next call would read the same
    // page again.
    _endStamp = page.constLast().record.stamp;
    _endRowId = page.constLast().rowId;
    // A row noted since the last update may already be loaded; the update brings it up to date.
    QSet<QByteArray> loaded;
    for (const UtxoItemView& item : std::as_const(_items))
        loaded.insert(item.record.txid);
    page.removeIf([&loaded](const UtxoItemView& item) { return loaded.contains(item.record.txid); });
    if (page.isEmpty())
        return;
    const int first = int(_items.size());
    _changingRows = true;
    // The last index is inclusive: 40 rows added to 100 are announced as 100 to 139.
    beginInsertRows(QModelIndex(), first, first + int(page.size()) - 1);
    _items.append(std::move(page));
    endInsertRows();
    _changingRows = false;
}

bool WalletProvider::loadWallet()
{
    _rereadPending = true;
    _publishedSums.reset();
    // Runs at once, even while inactive or held. A run already queued then finds nothing pending
    // and returns.
    return _update();
}

void WalletProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _rereadPending = _floorPending = false;
    _pendingIds.clear();
    _floorSource = nullptr;
    // This cuts only connections from this object's own signals. Signals connected to its slots,
    // and a run already queued, can still arrive, which is why those methods test _disposed.
    disconnect();
}

void WalletProvider::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    Q_EMIT activeChanged();
    if (_active && !_held && (_rereadPending || _floorPending || !_pendingIds.isEmpty()))
        _schedule();
}

void WalletProvider::scheduleReload()
{
    if (_disposed)
        return;
    _rereadPending = true;
    // These sums belong to an earlier publication; if kept, a reload at the same floor would show
    // them again instead of reading the store.
    _publishedSums.reset();
    _schedule();
}

void WalletProvider::noteChanges(const LedgerUpdate& update)
{
    if (_disposed)
        return;
    _publishedSums = PublishedSums{update.currentFloor, update.balance, update.payableBalance, update.walletCount};
    // Ids add nothing once a reread is pending, since it reads the loaded rows anyway.
    if (update.unnamedRecords)
        _rereadPending = true;
    else if (!_rereadPending)
        _pendingIds.unite(update.recordIds);
    // The floor travels with every publication; a change of it re-judges the rows.
    _floorPending = true;
    _schedule();
}

void WalletProvider::noteFloorChanged()
{
    if (_disposed)
        return;
    _floorPending = true;
    _schedule();
}

void WalletProvider::setHeld(bool held)
{
    if (_held == held)
        return;
    _held = held;
    if (!_held && (_rereadPending || _floorPending || !_pendingIds.isEmpty()))
        _schedule();
}

void WalletProvider::_schedule()
{
    // Turning back here loses nothing: what was noted stays pending, and setActive() or setHeld()
    // schedules it later. _runQueued folds a burst of requests into one queued call.
    if (_disposed || !_active || _held || _runQueued)
        return;
    _runQueued = true;
    QMetaObject::invokeMethod(this, &WalletProvider::_runScheduled, Qt::QueuedConnection);
}

void WalletProvider::_runScheduled()
{
    // Cleared before the update, so a change noted by a handler of its signals can queue another
    // run.
    _runQueued = false;
    // Tested again because the tab may have been hidden, or the model held or disposed, after the
    // call was queued.
    if (_disposed || !_active || _held)
        return;
    if (_rereadPending || _floorPending || !_pendingIds.isEmpty())
        _update();
}

bool WalletProvider::_update()
{
    // Asked once, so that rows, membership and sums of this update all refer to the same floor.
    const qint64 floor = _floorSource ? _floorSource() : 0;
    // Rows spent long ago come back into the list when the floor goes down; only a read finds them.
    // More rows named than the list holds (a catch-up names thousands per update) are read
    // faster as the loaded pages than one by one, and give the same rows.
    const bool reread = _rereadPending || !_loaded || floor < _currentFloor
        || _pendingIds.size() > qMax<qsizetype>(_pageSize, _items.size());
    QList<UtxoItemView> next;
    bool allLoaded = _allLoaded;
    qint64 endStamp = _endStamp;
    qint64 endRowId = _endRowId;
    qint64 total = 0;
    qint64 available = 0;
    qint64 recordCount = 0;
    try {
        _database.database();
        RecordDao& records = _database.recordDao();
        if (reread) {
            // Rereads as many rows as are loaded, so a scrolled list keeps its length: with 250
            // loaded and pages of 100 the limit is 250. The largest stamp and row id as the
            // starting place mean from the top.
            const int limit = int(qMax<qsizetype>(_pageSize, _items.size()));
            const QList<RecordDao::WalletRow> rows = records.getWalletPage(floor, std::numeric_limits<qint64>::max(),
                                                                           std::numeric_limits<qint64>::max(), limit);
            next.reserve(rows.size());
            for (const RecordDao::WalletRow& row : rows)
                next.append(_view(row.record, row.rowId, floor));
            allLoaded = rows.size() < limit;
            // With no rows the old mark may stay: the limit is at least 1, so allLoaded is true
            // and the mark is not consulted.
            if (!next.isEmpty()) {
                endStamp = next.constLast().record.stamp;
                endRowId = next.constLast().rowId;
            }
        } else {
            QList<RecordDao::WalletRow> changed;
            for (const QByteArray& txid : std::as_const(_pendingIds)) {
                // An id without a row adds nothing here, while the loop below still leaves its old
                // row out, so that record disappears from the list.
                if (std::optional<RecordDao::WalletRow> row = records.getWalletRow(txid))
                    changed.append(std::move(*row));
            }
            next.reserve(_items.size() + changed.size());
            const bool floorMoved = floor != _currentFloor;
            for (const UtxoItemView& item : std::as_const(_items)) {
                // Named rows are left out even if still listed, because a changed stamp can give
                // the fresh copy another place. A higher floor can also end a row's membership
                // without the row being named.
                if (_pendingIds.contains(item.record.txid) || !RecordDao::inWallet(item.record, floor))
                    continue;
                next.append(item);
                // Status depends on the floor as well as the record: an unused record at floor 100
                // is pending at 104 (100 > 99) and confirmed at 105 (100 > 100 fails).
                if (floorMoved)
                    next.last().status = UtxoItemView::statusOf(item.record, floor);
            }
            for (const RecordDao::WalletRow& row : std::as_const(changed)) {
                if (!RecordDao::inWallet(row.record, floor) || !_withinLoaded(row.record.stamp, row.rowId))
                    continue;
                // The kept rows are in order and each insertion preserves it, so the search stays
                // valid: stamp 45 goes between 50 and 40.
                const auto at = std::lower_bound(
                    next.begin(), next.end(), row, [](const UtxoItemView& item, const RecordDao::WalletRow& r) {
                        return listedBefore(item.record.stamp, item.rowId, r.record.stamp, r.rowId);
                    });
                next.insert(at, _view(row.record, row.rowId, floor));
            }
            // New rows on top push the last ones out rather than growing what is loaded: a long
            // catch-up that pays the user on every floor would otherwise load them all.
            const qsizetype keep = qMax<qsizetype>(_pageSize, _items.size());
            if (next.size() > keep) {
                // With 100 loaded and 3 new on top, the last 3 are cut. They are still in the
                // store, so the mark moves up and allLoaded is cleared to let fetchMore() read
                // them again.
                next.resize(keep);
                allLoaded = false;
                endStamp = next.constLast().record.stamp;
                endRowId = next.constLast().rowId;
            }
        }
        // Sums published at floor 100 do not fit rows judged at 101, where other records may count
        // as available; they are then read from the store.
        if (_publishedSums && _publishedSums->floor == floor) {
            total = _publishedSums->total;
            available = _publishedSums->available;
            recordCount = _publishedSums->count >= 0 ? _publishedSums->count : records.countForWallet(floor);
        } else {
            const RecordDao::Sums sums = records.getSums(floor);
            total = sums.balance;
            available = sums.payable;
            recordCount = sums.walletCount;
        }
    } catch (const std::exception& e) {
        // Nothing noted is dropped, and the next update reads the loaded rows again.
        _rereadPending = true;
        const QString message = QStringLiteral("Could not load the wallet: ") + QString::fromUtf8(e.what());
        qCWarning(lcState).noquote() << message;
        Q_EMIT loadFailed(message);
        return false;
    }
    // Reached only when all reads succeeded, so a failure leaves the shown rows and their mark
    // matching. Pending state is cleared before the row signals, or a change noted by one of their
    // handlers would be wiped.
    _rereadPending = _floorPending = false;
    _pendingIds.clear();
    _allLoaded = allLoaded;
    _endStamp = endStamp;
    _endRowId = endRowId;
    _changingRows = true;
    KeyedListUpdate<UtxoItemView>::apply(
        *this, _items, std::move(next), [](const UtxoItemView& item) { return item.record.txid; },
        &WalletProvider::_changedRoles);
    _changingRows = false;
    _loaded = true;
    _totalBalance = total;
    _availableBalance = available;
    _currentFloor = floor;
    _recordCount = recordCount;
    // Sent last, so a handler finds rows, balances, floor and count from the same update.
    Q_EMIT walletChanged();
    return true;
}

UtxoItemView WalletProvider::_view(const RecordModel& record, qint64 rowId, qint64 floor)
{
    auto cached = _counterparts.constFind(record.sender);
    if (cached == _counterparts.cend()) {
        // Emptying the cache costs only repeated encodings, since the text depends on the sender
        // alone.
        if (_counterparts.size() >= maxCachedCounterparts)
            _counterparts.clear();
        cached = _counterparts.insert(record.sender, UtxoItemView::counterpartOf(record));
    }
    UtxoItemView view = UtxoItemView::fromRecord(record, floor, *cached);
    // fromRecord() leaves the row id at 0; without the real one, rows of equal stamp would be
    // misplaced and the end mark would be wrong.
    view.rowId = rowId;
    return view;
}

bool WalletProvider::_withinLoaded(qint64 stamp, qint64 rowId) const
{
    return _allLoaded || listedBefore(stamp, rowId, _endStamp, _endRowId);
}

QList<int> WalletProvider::_changedRoles(const UtxoItemView& shown, const UtxoItemView& next)
{
    // The txid is the key, so its roles never change.
    const RecordModel& a = shown.record;
    const RecordModel& b = next.record;
    QList<int> roles;
    if (shown.counterpart != next.counterpart)
        roles << CounterpartRole;
    if (a.value != b.value)
        roles << ValueRole << AmountTextRole;
    // Compared on its own because a moved floor can change the status while every field of the
    // record stays the same.
    if (shown.status != next.status)
        roles << StatusRole << StatusNameRole;
    if (a.floor != b.floor)
        roles << FloorRole << InFloorRole;
    if (a.stamp != b.stamp)
        roles << StampRole;
    if (a.used != b.used)
        roles << UsedRole;
    if (a.direction != b.direction)
        roles << DirectionRole << IsChangeRole;
    return roles;
}
