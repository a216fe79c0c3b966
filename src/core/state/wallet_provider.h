#pragma once
// The state behind the wallet tab: the user's ledger records (newest first) with their status,
// the total balance (all unspent records) and the available balance (unspent and at least
// 5 floors deep).
//
// A list model for QML whose rows are `items()`. It reads the current floor through the source
// set by setCurrentFloorSource() (0 until one is set) and reloads whenever scheduleReload() is
// called; the program's composition root wires both to the sync engine. Reloads requested in one
// burst run once, on the next turn of the event loop. Lives on the UI thread.

#include "core/state/utxo_item_view.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <functional>

class AppDatabase;

class WalletProvider : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalBalance READ totalBalance NOTIFY walletChanged)
    Q_PROPERTY(qint64 availableBalance READ availableBalance NOTIFY walletChanged)
    Q_PROPERTY(QString totalBalanceFormatted READ totalBalanceFormatted NOTIFY walletChanged)
    Q_PROPERTY(QString availableBalanceFormatted READ availableBalanceFormatted NOTIFY walletChanged)
    // The floor the rows were judged at (the current floor as of the last load).
    Q_PROPERTY(qint64 currentFloor READ currentFloor NOTIFY walletChanged)
    Q_PROPERTY(int count READ count NOTIFY walletChanged)

public:
    enum Roles {
        TxidRole = Qt::UserRole + 1, // QByteArray
        ShortTxidRole,
        CounterpartRole,
        AmountTextRole,
        ValueRole,      // units
        StatusRole,     // int of UtxoStatus
        StatusNameRole, // "confirmed", "pendingConfirmation", "pendingSpend" or "spent"
        FloorRole,
        StampRole,      // ms since the epoch
        UsedRole,
        DirectionRole,
        IsChangeRole, // the user's own change: the other party is the one it was sent to
        InFloorRole,  // false while no floor holds the record yet (floor 2147483647)
    };
    Q_ENUM(Roles)

    using FloorSource = std::function<qint64()>;

    // Starts the first load on the next turn of the event loop. db must outlive it.
    explicit WalletProvider(AppDatabase& db, QObject* parent = nullptr);
    ~WalletProvider() override;

    // Where the current floor is read at each load; also schedules a reload.
    void setCurrentFloorSource(FloorSource source);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<UtxoItemView>& items() const { return _items; }
    int count() const { return static_cast<int>(_items.size()); }
    qint64 totalBalance() const { return _totalBalance; }
    qint64 availableBalance() const { return _availableBalance; }
    QString totalBalanceFormatted() const { return AppConstants::formatAmount(_totalBalance); }
    QString availableBalanceFormatted() const { return AppConstants::formatAmount(_availableBalance); }
    qint64 currentFloor() const { return _currentFloor; }

    // Reloads now (also the wallet screen's refresh). On a database failure rows and balances
    // stay as they were, the failure is logged and reported by loadFailed(), and false is returned.
    Q_INVOKABLE bool loadWallet();

    // Stops reloading and drops every listener.
    Q_INVOKABLE void dispose();

public Q_SLOTS:
    // Asks for one reload on the next turn of the event loop; further requests before it runs
    // are folded into it. Connect the sync client's onFloorChanged and onDataChanged here.
    void scheduleReload();

Q_SIGNALS:
    // After every load: rows, balances and floor may have changed.
    void walletChanged();
    void loadFailed(const QString& message);

private:
    void _runScheduledReload();
    // In place (dataChanged) when the same records stay in the same order, else a reset.
    void _show(QList<UtxoItemView> rows);

    AppDatabase& _database;
    FloorSource _floorSource;
    QList<UtxoItemView> _items;
    qint64 _totalBalance = 0;
    qint64 _availableBalance = 0;
    qint64 _currentFloor = 0;
    bool _reloadPending = false;
    bool _disposed = false;
};
