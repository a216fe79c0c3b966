#pragma once
// What the screens show of the sync engine: connection status, floors and the two balances.
// Lives on the UI thread and follows the engine's queued signals, so reading it never waits for
// the engine; the values are those of the engine's last publication.

#include "core/ledger/ledger_update.h"
#include "core/network/connection_status.h"

#include <QObject>
#include <QString>

class SyncEngine;

class SyncStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatus status READ status NOTIFY statusChanged)
    // "disconnected", "connecting" or "connected": the same state in a form QML compares easily.
    Q_PROPERTY(QString statusName READ statusName NOTIFY statusChanged)
    Q_PROPERTY(qint64 currentFloor READ currentFloor NOTIFY currentFloorChanged)
    Q_PROPERTY(qint64 floorTime READ floorTime NOTIFY floorTimeChanged)
    // The highest floor any server announced on this run (0 before the first announcement):
    // with currentFloor it gives a catch-up progress line.
    Q_PROPERTY(qint64 announcedFloor READ announcedFloor NOTIFY announcedFloorChanged)
    Q_PROPERTY(qint64 balance READ balance NOTIFY balanceChanged)
    Q_PROPERTY(qint64 payableBalance READ payableBalance NOTIFY payableBalanceChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // The disk has no room for new floors; the header and the chat say so instead of a
    // connection problem. Clears by itself once floors can be stored again.
    Q_PROPERTY(bool storageFull READ storageFull NOTIFY storageFullChanged)
    // The proxy every connection goes through ("host:port"), empty when connecting directly.
    Q_PROPERTY(QString proxy READ proxy NOTIFY proxyChanged)
    // What went wrong at the proxy on the last attempt: "", "unreachable", "refused",
    // "serverUnreachable" or "password"; "" again once a connection through it is up.
    Q_PROPERTY(QString proxyFault READ proxyFault NOTIFY proxyChanged)

public:
    explicit SyncStatus(SyncEngine& engine, QObject* parent = nullptr);

    ConnectionStatus status() const { return _status; }
    QString statusName() const;
    qint64 currentFloor() const { return _currentFloor; }
    qint64 floorTime() const { return _floorTime; }
    qint64 announcedFloor() const { return _announcedFloor; }
    qint64 balance() const { return _balance; }
    qint64 payableBalance() const { return _payableBalance; }
    bool running() const { return _running; }
    bool storageFull() const { return _storageFull; }
    QString proxy() const { return _proxy; }
    QString proxyFault() const;

    // Takes the state an engine publication carries.
    void apply(const LedgerUpdate& update);
    // Floor, floor time, sums and announced floor back to 0 at once (the account is gone); the
    // engine's own publication of that state follows.
    void clear();

Q_SIGNALS:
    void statusChanged();
    void currentFloorChanged();
    void floorTimeChanged();
    void announcedFloorChanged();
    void balanceChanged();
    void payableBalanceChanged();
    void runningChanged();
    void storageFullChanged();
    void proxyChanged();

private:
    void _setStatus(ConnectionStatus status);
    void _setAnnouncedFloor(qint64 floor);
    void _setRunning(bool running);
    void _setStorageFull(bool full);
    void _setProxyState(const QString& proxy, int fault);

    ConnectionStatus _status = ConnectionStatus::disconnected;
    qint64 _currentFloor = 0;
    qint64 _floorTime = 0;
    qint64 _announcedFloor = 0;
    qint64 _balance = 0;
    qint64 _payableBalance = 0;
    bool _running = false;
    bool _storageFull = false;
    QString _proxy;
    int _proxyFault = 0;
};
