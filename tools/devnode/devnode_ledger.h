#pragma once
// The development node's ledger: one chain of floors, the outputs it created and which of them
// are spent, the uploads waiting for the next floor, the public keys it has verified and the
// gifts it has made. Pure logic without sockets, so it can be tested and driven directly.
//
// Nothing a client says is taken on trust: an upload is accepted only when its structure is
// canonical, every input spends an unspent output whose owner's key (address = SHA-256 of the
// key) signed that output's id, every paying output names that owner as its sender, and the
// outputs do not exceed the inputs.

#include "devnode/devnode_floor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>

class DevnodeStore;

class DevnodeLedger
{
public:
    enum class Verdict {
        accepted,   // new, valid, now pending
        known,      // the same transaction is already pending or in a floor (a repeated upload)
        malformed,  // not a canonical transaction record of inputs and outputs
        tooLarge,   // above the size limit
        unknownKey, // the payer's public key is not known yet: ask for it and let the client retry
        badSignature,
        unspendable, // an input spends an output that does not exist or is already spent
        overspent,   // the outputs hold more than the inputs
    };

    struct UploadResult
    {
        Verdict verdict = Verdict::malformed;
        QByteArray txId;  // set once the record could be hashed
        QByteArray payer; // owner of the spent outputs, when it could be determined
        QString reason;   // for the log
    };

    // What the ledger knows about one output.
    struct Output
    {
        QByteArray recipient;
        QByteArray sender;
        qint64 value = 0;
        quint8 direction = 0;
        qint32 floor = 0; // unconfirmedFloor while its transaction is pending
    };

    static constexpr qint32 unconfirmedFloor = 2147483647;
    static QByteArray zeroAddress();

    // With a store, everything it holds is loaded and every change is written to it.
    explicit DevnodeLedger(DevnodeStore* store = nullptr, qint32 maxUploadBytes = 5242880);

    // --- chain ---
    qint32 topFloor() const { return qint32(_floors.size()); }
    // The hash of a floor; 32 zero bytes for floor 0 and for floors the chain does not have.
    QByteArray hashOf(qint32 floor) const;
    // Floor 1 .. topFloor(); nullptr outside.
    const DevnodeFloor* floorAt(qint32 floor) const;
    // The floors after the given one, at most maxFloors of them and stopping once maxBytes of
    // blocks are collected (at least one floor when there is any).
    QList<const DevnodeFloor*> floorsAfter(qint32 floor, int maxFloors, qint64 maxBytes) const;
    // Closes a floor over the pending transactions, in their order, as long as the floor stays
    // within maxFloorBytes (at least one transaction goes in); the rest stay pending.
    const DevnodeFloor& makeFloor(qint64 timeSeconds, qint64 maxFloorBytes = 32LL * 1024 * 1024);
    // A fork: removes the top n floors (all of them when n is larger) and builds n new ones with
    // other hashes in their place. The transactions of the removed floors are all placed in the
    // last new floor, in their order, so they stay confirmed but in another floor; pending
    // transactions stay pending (those that no longer fit the ledger are dropped). Gives the
    // number of floors replaced.
    int replaceTopFloors(int n, qint64 timeSeconds);

    // --- keys ---
    // Checks that the bytes are an X.509 RSA public key and stores it under its SHA-256; gives
    // that address, or none when the bytes are not such a key.
    std::optional<QByteArray> storeKey(const QByteArray& x509);
    std::optional<QByteArray> keyOf(const QByteArray& address) const;

    // --- transactions ---
    // Validates an uploaded transaction record and, when valid and new, adds it to the pending ones.
    UploadResult submit(const QByteArray& record);
    // Creates money: a pending transaction without inputs paying value to address, with the zero
    // address as sender. Records the time as the address's last gift. Gives the record.
    QByteArray mint(const QByteArray& address, qint64 value, qint64 nowMs);
    // Time of the last mint to this address, or none.
    std::optional<qint64> lastGiftMs(const QByteArray& address) const;

    QList<QByteArray> pendingRecords() const;
    // Pending transactions that pay the address or spend its outputs.
    QList<QByteArray> pendingFor(const QByteArray& address) const;
    // The payer (when it has inputs) and every recipient of an accepted transaction.
    QSet<QByteArray> partiesOf(const QByteArray& txId) const;
    // Whether a transaction with this id is pending or in a floor.
    bool knowsTransaction(const QByteArray& txId) const;
    // The floor holding it, unconfirmedFloor when pending, none when unknown.
    std::optional<qint32> floorOfTransaction(const QByteArray& txId) const;

    // --- balances ---
    // Sum of the unspent outputs paying the address: confirmed ones only, or with the pending
    // transactions applied (their outputs added and their spends taken away).
    qint64 balanceOf(const QByteArray& address, bool includePending) const;
    QHash<QByteArray, qint64> balances(bool includePending) const;
    // Ids of the unspent outputs paying the address (what a client's wallet should hold).
    QSet<QByteArray> unspentOutputsOf(const QByteArray& address, bool includePending) const;
    std::optional<Output> output(const QByteArray& outputId, bool includePending) const;
    bool isSpent(const QByteArray& outputId, bool includePending) const;

private:
    struct State
    {
        QHash<QByteArray, Output> outputs;     // output id -> output
        QHash<QByteArray, QByteArray> spentBy; // output id -> spending transaction id
        QHash<QByteArray, qint32> txFloor;     // transaction id -> floor
        QHash<QByteArray, qint64> balance;     // address -> sum of its unspent outputs
    };
    struct Parsed
    {
        QByteArray txId;
        QByteArray payer;
        QList<QByteArray> spends;     // output ids, in input order
        QList<QByteArray> signatures; // one per input
        QList<Output> outputs;
    };

    static std::optional<Parsed> _parse(const QByteArray& record, QString* reason);
    UploadResult _check(const QByteArray& record, const State& state, bool verifySignatures, Parsed* parsed) const;
    static void _apply(State& state, const Parsed& tx, qint32 floor);
    void _rebuildConfirmed();
    // Re-applies the pending transactions over the confirmed state, dropping those that no longer fit.
    void _rebuildTip();
    void _addPending(const QByteArray& record, const Parsed& tx, bool persist);

    DevnodeStore* _store;
    qint32 _maxUploadBytes;
    QList<DevnodeFloor> _floors;                  // index i holds floor i + 1
    QList<QByteArray> _pending;                   // records, in acceptance order
    QList<Parsed> _pendingParsed;                 // the same, parsed
    QHash<QByteArray, QByteArray> _keys;          // address -> X.509 DER
    QHash<QByteArray, qint64> _gifts;             // address -> ms of the last gift
    QHash<QByteArray, QSet<QByteArray>> _parties; // transaction id -> payer and recipients
    State _confirmed;                             // the floors
    State _tip;                                   // the floors and the pending transactions
    qint64 _lastMintStamp = 0;
};
