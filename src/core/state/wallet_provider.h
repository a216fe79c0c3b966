#pragma once
// The state behind the wallet tab: the user's ledger records (newest first) with their status,
// the total balance (all unspent records) and the available balance (unspent and at least
// 5 floors deep).
//
// A list model for QML whose rows are `items()`: the first page of the list, and further pages
// as the view scrolls (fetchMore), so a store of many thousand records never loads whole. It
// reads the current floor through the source set by setCurrentFloorSource() (0 until one is
// set). An update names what changed: noteChanges() takes the record ids an engine publication
// names, and only those rows are read again; a new floor only re-judges the rows loaded;
// scheduleReload() (and a publication that names no rows) reads the loaded rows again. Each brings
// the rows to the new list by key. Updates asked for in one burst run once, on the next turn
// of the event loop, and none runs while the model is not `active` (its tab is hidden): it
// catches up once when it becomes active. The composition root wires it to the sync engine.
// Lives on the UI thread.

#include "core/state/keyed_list_update.h"
#include "core/state/utxo_item_view.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class AppDatabase;
struct LedgerUpdate;

class WalletProvider : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalBalance READ totalBalance NOTIFY walletChanged)
    Q_PROPERTY(qint64 availableBalance READ availableBalance NOTIFY walletChanged)
    Q_PROPERTY(QString totalBalanceFormatted READ totalBalanceFormatted NOTIFY walletChanged)
    Q_PROPERTY(QString availableBalanceFormatted READ availableBalanceFormatted NOTIFY walletChanged)
    // The floor the rows were judged at (the current floor as of the last load).
    Q_PROPERTY(qint64 currentFloor READ currentFloor NOTIFY walletChanged)
    // Records in the list, loaded or not (rowCount() counts the loaded ones).
    Q_PROPERTY(int count READ count NOTIFY walletChanged)
    // Whether the list is shown; while not, changes are only noted.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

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
        StampRole, // ms since the epoch
        UsedRole,
        DirectionRole,
        IsChangeRole, // the user's own change: the other party is the one it was sent to
        InFloorRole,  // false while no floor holds the record yet (floor 2147483647)
    };
    Q_ENUM(Roles)

    using FloorSource = std::function<qint64()>;
    static constexpr int defaultPageSize = 100;

    // Starts the first load on the next turn of the event loop. db must outlive it.
    explicit WalletProvider(AppDatabase& db, QObject* parent = nullptr);
    ~WalletProvider() override;

    // Where the current floor is read at each load; also schedules a reload.
    void setCurrentFloorSource(FloorSource source);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // Loads the next page below the rows loaded.
    void fetchMore(const QModelIndex& parent) override;

    // Rows read per page (at least 1); takes effect at the next read.
    void setPageSize(int rows) { _pageSize = qMax(1, rows); }

    // The rows loaded, newest first.
    const QList<UtxoItemView>& items() const { return _items; }
    int count() const { return static_cast<int>(_recordCount); }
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

    // While held, updates are only noted, as while not active; releasing runs what was noted,
    // once, on the next turn of the event loop. Start-up holds the first load until the
    // window's first frame.
    void setHeld(bool held);

    bool active() const { return _active; }
    // Becoming active runs what was noted meanwhile, once, on the next turn of the event loop.
    void setActive(bool active);

public Q_SLOTS:
    // Asks for the loaded rows to be read again on the next turn of the event loop; further
    // requests before it runs are folded into it.
    void scheduleReload();
    // Takes an engine publication: the rows it names are read again; one naming rows it cannot
    // name reads the loaded rows again.
    void noteChanges(const LedgerUpdate& update);
    // The current floor moved: the loaded rows are judged again at the new one.
    void noteFloorChanged();

Q_SIGNALS:
    // After every update: rows, balances and floor may have changed.
    void walletChanged();
    void loadFailed(const QString& message);
    void activeChanged();

private:
    template <typename> friend class KeyedListUpdate;

    void _schedule();
    void _runScheduled();
    // Runs what was noted; false (and loadFailed) when the store failed, with everything kept.
    bool _update();
    UtxoItemView _view(const RecordModel& record, qint64 rowId, qint64 floor);
    // Whether a row with this place comes before the end of what is loaded.
    bool _withinLoaded(qint64 stamp, qint64 rowId) const;
    static QList<int> _changedRoles(const UtxoItemView& shown, const UtxoItemView& next);

    AppDatabase& _database;
    FloorSource _floorSource;
    QList<UtxoItemView> _items;
    qint64 _totalBalance = 0;
    qint64 _availableBalance = 0;
    qint64 _currentFloor = 0;
    qint64 _recordCount = 0;
    int _pageSize = defaultPageSize;

    // The place of the last row read from the store; rows after it are not loaded.
    qint64 _endStamp = 0;
    qint64 _endRowId = 0;
    bool _allLoaded = false;
    bool _loaded = false;
    bool _changingRows = false;

    // What is noted and not yet run.
    bool _rereadPending = false;
    bool _floorPending = false;
    QSet<QByteArray> _pendingIds;
    bool _runQueued = false;

    // The sums and the count the engine published with its last update, and the floor they were
    // taken at: the engine has just read them on its thread, so an update at that floor need not
    // read them again (count -1: not published, counted here).
    struct PublishedSums
    {
        qint64 floor = 0;
        qint64 total = 0;
        qint64 available = 0;
        qint64 count = -1;
    };
    std::optional<PublishedSums> _publishedSums;

    // Four characters of a sender's address text: one Base58 encoding per sender, not per row.
    QHash<QByteArray, QString> _counterparts;

    bool _active = true;
    bool _held = false;
    bool _disposed = false;
};
