#include "core/state/wallet_provider.h"

#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/sync_status.h"
#include "core/platform/log_state.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QtNumeric>
#include <exception>
#include <limits>

namespace {

// Values come from the network; a sum past the 64-bit range sticks at its end rather than wrapping.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}
} // namespace

WalletProvider::WalletProvider(AppDatabase& db, QObject* parent)
    : QAbstractListModel(parent)
    , _database(db)
{
    scheduleReload();
}

WalletProvider::~WalletProvider() = default;

void WalletProvider::setCurrentFloorSource(FloorSource source)
{
    _floorSource = std::move(source);
    scheduleReload();
}

int WalletProvider::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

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

bool WalletProvider::loadWallet()
{
    const qint64 floor = _floorSource ? _floorSource() : 0;
    QList<UtxoItemView> rows;
    qint64 total = 0;
    qint64 available = 0;
    try {
        _database.database();
        const QList<RecordModel> records = _database.recordDao().getAllForWallet(floor);
        rows.reserve(records.size());
        for (const RecordModel& r : records) {
            if (r.used == 0) {
                total = saturatingAdd(total, r.value);
                if (r.floor <= floor - 5)
                    available = saturatingAdd(available, r.value);
            }
            rows.append(UtxoItemView::fromRecord(r, floor));
        }
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Could not load the wallet: ") + QString::fromUtf8(e.what());
        qCWarning(lcState).noquote() << message;
        Q_EMIT loadFailed(message);
        return false;
    }
    _show(std::move(rows));
    _totalBalance = total;
    _availableBalance = available;
    _currentFloor = floor;
    Q_EMIT walletChanged();
    return true;
}

void WalletProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _reloadPending = false;
    _floorSource = nullptr;
    disconnect();
}

void WalletProvider::scheduleReload()
{
    if (_disposed || _reloadPending)
        return;
    _reloadPending = true;
    QMetaObject::invokeMethod(this, &WalletProvider::_runScheduledReload, Qt::QueuedConnection);
}

void WalletProvider::_runScheduledReload()
{
    if (!_reloadPending || _disposed)
        return;
    _reloadPending = false;
    loadWallet();
}

void WalletProvider::_show(QList<UtxoItemView> rows)
{
    bool sameRecords = rows.size() == _items.size();
    for (qsizetype i = 0; sameRecords && i < rows.size(); ++i)
        sameRecords = rows.at(i).record.txid == _items.at(i).record.txid;

    if (!sameRecords) {
        beginResetModel();
        _items = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == _items.at(i))
            continue;
        _items[i] = std::move(rows[i]);
        const QModelIndex idx = index(static_cast<int>(i));
        Q_EMIT dataChanged(idx, idx);
    }
}
