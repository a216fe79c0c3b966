#pragma once
// Applies what servers send to the local ledger: floors of a block bundle, the transactions in
// them and pending ones, the user's outputs and the spends of them, the undoing of the top floor
// and the countdown of reservations. Knows no socket: the sync client hands it payloads, and
// tests call it directly.
//
// Every accepted floor lands in the store whole: its hash, its records, its spends and the
// reservation countdown share one SQLite transaction (several floors of one bundle may share
// one), so a crash can never leave a floor whose hash is stored but whose records are missing.
//
// Lives on the thread that does the ledger writes (the sync engine's); every write checks that
// it runs there and is tallied per thread, so a test can show that no other thread wrote.

#include "core/database/dart_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/ledger/ledger_update.h"
#include "core/models/new_message_notification.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

class AppDatabase;
class QThread;

class LedgerApplier : public QObject
{
    Q_OBJECT

public:
    enum class BundleStep { success, failure, yield };
    // A bundle being applied in slices: the payload and how far it has been read.
    struct BundleRun
    {
        QByteArray payload;
        qsizetype n = 0;
        bool floorsAdded = false;
    };

    // db must outlive the applier.
    explicit LedgerApplier(AppDatabase& db, QObject* parent = nullptr);

    // A record spent by an upload still in the outbox stays reserved past its countdown (at 1)
    // while that upload was queued less than holdMs ago by `clock` (ms since the epoch, the
    // outbox's stamps): a catch-up of many floors must not free it before its spend has reached
    // the server, but a stuck upload must not hold it for ever either.
    static constexpr qint64 defaultReservationHoldMs = 3'600'000;
    void setReservationHold(qint64 holdMs, std::function<qint64()> clock);

    qint64 currentFloor() const { return _currentFloor; }
    qint64 floorTime() const { return _floorTime; }
    // The account whose outputs are stored (its 32-byte address), or none: outputs are then
    // ignored. Set before each packet.
    void setMyAddress(std::optional<QByteArray> address) { _myAddress = std::move(address); }

    // The top stored floor and its time become the current ones.
    void reloadFloorFromStore();
    // No floor is current: the ledger's tables are being emptied.
    void forgetFloor()
    {
        _setCurrentFloor(0);
        _setFloorTime(0);
    }
    // The stored hash of a floor, or 32 zero bytes.
    QByteArray _hashOfFloor(qint64 floor);
    static bool _listEquals(const QByteArray& a, const QByteArray& b);

    // A whole block bundle at once: true when every block was accepted.
    bool _processBlockBundle(const QByteArray& payload);
    // The next blocks of a bundle; with mayYield it stops (committed) after sliceMs.
    BundleStep continueBundle(BundleRun& run, bool mayYield, int sliceMs);
    // One transaction record in its own database transaction (a pending one: RecordModel::unplacedFloor).
    void applyTransaction(const QByteArray& record, qint64 floor);
    // A list of records (command 194), each in its own transaction.
    void _processRecords(const QByteArray& payload, qint64 floor);
    // One record (type 1) within the caller's transaction: its inputs spend, its outputs to
    // the user are stored.
    void _processRecord(const QByteArray& record, qint64 floor);
    void _processTxInData(const QByteArray& input, const QByteArray& txId, quint32 inputIndex, qint64 floor);
    void _processTxOutData(const QByteArray& output, quint32 outputIndex, qint64 floor, const QByteArray& txId);
    // Deletes the top floor with its records, reserving what its transactions had spent.
    void _removeTopFloor();
    void _revokeRecord(qint64 floor);
    // A contact's key a server sent: stored with the contact whose address is its digest.
    void storePublicKey(const QByteArray& key);
    // Pending rows stamped before the time and not yet on a floor are dropped.
    void dropStalePending(qint64 olderThanMs);

    // Whether the current packet changed anything; cleared at the start of each packet.
    bool dirty() const { return _dirty; }
    void clearDirty() { _dirty = false; }
    // What changed since the last call (the state fields are left at zero).
    LedgerUpdate takeChanges();
    // The next changes say that rows may be gone (after a failed, rolled-back step).
    void noteRecordsRemoved() { _changes.recordsRemoved = _changes.recordsChanged = _changes.unnamedRecords = true; }

    // Writes done so far, by the thread that did them.
    QHash<QThread*, qint64> writesByThread() const;

Q_SIGNALS:
    void onNewMessage(const NewMessageNotification& notification);
    void currentFloorChanged();
    void floorTimeChanged();

private:
    void _setCurrentFloor(qint64 floor);
    void _setFloorTime(qint64 time);
    void _processBlockData(const QByteArray& data, qint64 floor);
    void _noteWrite();
    void _recordsChanged(const QByteArray& txid = {});
    void _countDownReservations(qint64 floor);
    // The records that sends still followed spend: the outbox's young items and what the send
    // queue keeps until the ledger shows what became of it.
    QSet<QByteArray> _heldBySends();

    AppDatabase& _db;
    qint64 _currentFloor = 0;
    qint64 _floorTime = 0;
    std::optional<QByteArray> _myAddress;
    bool _dirty = false;
    LedgerUpdate _changes;
    qint64 _reservationHoldMs = defaultReservationHoldMs;
    std::function<qint64()> _clock;
    // The records the outbox's young uploads spend, and the items they were read from.
    bool _heldCacheValid = false;
    QList<DartDao::Entry> _heldFor;
    QList<SendQueueDao::Held> _heldKept;
    QSet<QByteArray> _held;

    mutable QMutex _writesMutex;
    QHash<QThread*, qint64> _writes;
};
