/*
 * Mirrors the sync engine's signals into fields that the interface can read. Each handler compares
 * the incoming value with the stored one, and stores and signals only a difference, so repeated
 * reports from the engine cause no updates.
 */
#include "core/state/sync_status.h"

#include "core/network/proxy_route.h"
#include "core/services/sync_engine.h"

SyncStatus::SyncStatus(SyncEngine& engine, QObject* parent) : QObject(parent)
{
    // The engine is needed only for these connections and no reference to it is kept; Qt drops
    // them when either object is destroyed.
    connect(&engine, &SyncEngine::onStatus, this, &SyncStatus::_setStatus);
    connect(&engine, &SyncEngine::onDataChanged, this, &SyncStatus::apply);
    connect(&engine, &SyncEngine::announcedFloorChanged, this, &SyncStatus::_setAnnouncedFloor);
    connect(&engine, &SyncEngine::runningChanged, this, &SyncStatus::_setRunning);
    connect(&engine, &SyncEngine::storageFullChanged, this, &SyncStatus::_setStorageFull);
    connect(&engine, &SyncEngine::onProxyState, this, &SyncStatus::_setProxyState);
}

QString SyncStatus::statusName() const
{
    switch (_status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("disconnected");
    case ConnectionStatus::connecting:
        return QStringLiteral("connecting");
    case ConnectionStatus::connected:
        return QStringLiteral("connected");
    }
    // Reached only by a value outside the enumerators, which reads as disconnected.
    return QStringLiteral("disconnected");
}

namespace {

// Stores before signalling, so a slot that reads the property sees the new value. With 120 stored,
// another 120 does nothing, while 121 is stored and signalled once.
template <typename Signal> void assign(SyncStatus* self, qint64& field, qint64 value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(self->*changed)();
}

} // namespace

void SyncStatus::apply(const LedgerUpdate& update)
{
    // The fields change one after another: a slot on currentFloorChanged still sees the previous
    // time and balances if it runs directly.
    assign(this, _currentFloor, update.currentFloor, &SyncStatus::currentFloorChanged);
    assign(this, _floorTime, update.floorTime, &SyncStatus::floorTimeChanged);
    assign(this, _balance, update.balance, &SyncStatus::balanceChanged);
    assign(this, _payableBalance, update.payableBalance, &SyncStatus::payableBalanceChanged);
}

void SyncStatus::_setStatus(ConnectionStatus status)
{
    if (status == _status)
        return;
    _status = status;
    Q_EMIT statusChanged();
}

void SyncStatus::_setAnnouncedFloor(qint64 floor)
{
    assign(this, _announcedFloor, floor, &SyncStatus::announcedFloorChanged);
}

void SyncStatus::_setRunning(bool running)
{
    if (running == _running)
        return;
    _running = running;
    Q_EMIT runningChanged();
}

void SyncStatus::_setStorageFull(bool full)
{
    if (full == _storageFull)
        return;
    _storageFull = full;
    Q_EMIT storageFullChanged();
}

void SyncStatus::clear()
{
    // Resets the ledger figures and the announced floor through the usual setters, so views are
    // told of what changed. Connection status, running, storage and proxy state stay as they are.
    apply(LedgerUpdate{});
    _setAnnouncedFloor(0);
}

QString SyncStatus::proxyFault() const
{
    // The fault is stored as a plain int; a number that matches no enumerator gives an empty
    // string, just as no fault does.
    switch (ProxyFault(_proxyFault)) {
    case ProxyFault::none:
        return {};
    case ProxyFault::unreachable:
        return QStringLiteral("unreachable");
    case ProxyFault::refused:
        return QStringLiteral("refused");
    case ProxyFault::serverUnreachable:
        return QStringLiteral("serverUnreachable");
    case ProxyFault::password:
        return QStringLiteral("password");
    }
    return {};
}

void SyncStatus::_setProxyState(const QString& proxy, int fault)
{
    // Proxy and fault count as one pair: the same fault on another proxy still signals, and a
    // change of both signals once.
    if (proxy == _proxy && fault == _proxyFault)
        return;
    _proxy = proxy;
    _proxyFault = fault;
    Q_EMIT proxyChanged();
}
