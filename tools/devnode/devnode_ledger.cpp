/*
 * Holds the node's chain, waiting uploads, keys and gifts in memory and passes changes on to a
 * store when there is one. Two states are derived from them: _confirmed replays the floors, and
 * _tip adds the pending records on top. An upload is parsed, checked against _tip and queued;
 * makeFloor later moves queued records into a floor, and replaceTopFloors rewrites the upper
 * floors. _pending and _pendingParsed run index for index and have to change together.
 */
#include "devnode/devnode_ledger.h"

#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/models/tx_record.h"
#include "core/network/packet_protocol.h"
#include "devnode/devnode_crypto.h"
#include "devnode/devnode_store.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr int hashSize = 32;

// Tests before adding, because signed overflow is undefined, and leaves sum alone when it refuses.
// With sum at the maximum less 5, a value of 5 still fits and 6 does not.
bool addChecked(qint64& sum, qint64 value)
{
    if (value < 0 || sum > std::numeric_limits<qint64>::max() - value)
        return false;
    sum += value;
    return true;
}

} // namespace

// Stands for "nobody": the sender of minted money and the previous hash of floor 1.
QByteArray DevnodeLedger::zeroAddress() { return QByteArray(hashSize, '\0'); }

// Without a store the ledger starts empty and lives in memory only. The store is kept as a plain
// pointer, so it must outlive the ledger.
DevnodeLedger::DevnodeLedger(DevnodeStore* store, qint32 maxUploadBytes)
    : _store(store),
      _maxUploadBytes(maxUploadBytes)
{
    if (!_store)
        return;
    _floors = _store->loadFloors();
    _keys = _store->loadKeys();
    _gifts = _store->loadGifts();
    // Starts the mint stamps from the latest stored gift, so mint goes on above it even when the
    // clock reads earlier.
    for (qint64 t : std::as_const(_gifts))
        _lastMintStamp = qMax(_lastMintStamp, t);
    _rebuildConfirmed();
    _tip = _confirmed;
    // Pending uploads were verified when they came; only whether they still fit is checked again.
    const QList<QByteArray> pending = _store->loadPending();
    // Stored order matters: each record is applied to _tip before the next is checked, so one may
    // spend an output of another pending one before it.
    for (const QByteArray& record : pending) {
        Parsed tx;
        const UploadResult r = _check(record, _tip, false, &tx);
        // A waiting gift has no inputs, which _check refuses as malformed. It is recognised by
        // what _check had already parsed before refusing: an id, outputs, no spends, and not in
        // the chain yet.
        const bool gift =
            !tx.txId.isEmpty() && tx.spends.isEmpty() && !tx.outputs.isEmpty() && !_tip.txFloor.contains(tx.txId);
        if (r.verdict == Verdict::accepted || gift)
            _addPending(record, tx, false);
    }
    // Some record no longer fits or is already in a floor, so the stored list is rewritten to
    // match the one in memory.
    if (_pending.size() != pending.size())
        _store->savePending(_pending);
}

// ---------------------------------------------------------------------------------------------
// Parsing and checking

std::optional<DevnodeLedger::Parsed> DevnodeLedger::_parse(const QByteArray& record, QString* reason)
{
    auto fail = [&](const char* why) -> std::optional<Parsed> {
        if (reason)
            *reason = QString::fromLatin1(why);
        return std::nullopt;
    };
    // The head has to be there in full before its type and length can be read.
    if (record.size() < PacketProtocol::subRecordHeadSize)
        return fail("shorter than a record head");
    const auto [type, bodyLength] = PacketProtocol::getCmdAndLength(record, 0);
    if (type != TxRecord::recordType)
        return fail("not a transaction record");
    if (qint64(bodyLength) != qint64(record.size()) - PacketProtocol::subRecordHeadSize)
        return fail("body length does not match the record");

    Parsed tx;
    tx.txId = TxRecord::transactionId(record);
    QSet<QByteArray> seenSpends;
    qsizetype pos = PacketProtocol::subRecordHeadSize;
    quint32 outputIndex = 0;
    while (pos < record.size()) {
        if (record.size() - pos < PacketProtocol::subRecordHeadSize)
            return fail("trailing bytes after the last sub-record");
        const auto [subType, length] = PacketProtocol::getCmdAndLength(record, pos);
        // Tested before the bytes are cut out. With negative lengths refused, pos moves on by at
        // least a head each round, so the loop ends.
        if (length < 0 || qint64(length) > qint64(record.size() - pos) - PacketProtocol::subRecordHeadSize)
            return fail("sub-record length out of range");
        const QByteArray sub = record.mid(pos, PacketProtocol::subRecordHeadSize + length);
        pos += sub.size();
        if (subType == TxIn::recordType) {
            TxIn in;
            // Re-encoding must give back the same bytes; otherwise one transaction could be
            // written in several ways and pass under several ids.
            if (!in.decode(sub) || in.encode() != sub)
                return fail("input record is not canonical");
            // _check compares spends with the state only, which does not yet include this record,
            // so an output listed twice here would have its value counted twice.
            if (seenSpends.contains(in.prevOutputId))
                return fail("the same output is spent twice");
            seenSpends.insert(in.prevOutputId);
            tx.spends.append(in.prevOutputId);
            tx.signatures.append(in.signature);
        } else if (subType == TxOut::recordType) {
            TxOut out;
            // outputIndex counts outputs only, not inputs, and so agrees with the index _apply
            // uses to make output ids.
            if (!out.decode(sub, outputIndex, 0, tx.txId))
                return fail("output record does not decode");
            if (out.direction > TxOut::directionChange)
                return fail("output direction is neither 0 nor 1");
            if (out.encode(out.direction) != sub)
                return fail("output record is not canonical");
            if (out.value <= 0)
                return fail("output value is not positive");
            Output o;
            o.recipient = out.recipient;
            o.sender = out.sender;
            o.value = out.value;
            o.direction = out.direction;
            tx.outputs.append(o);
            ++outputIndex;
        } else {
            return fail("sub-record of an unknown type");
        }
    }
    if (tx.outputs.isEmpty())
        return fail("no outputs");
    return tx;
}

// Judges a record against a state without changing anything; the first rule broken decides the
// verdict. parsed is filled as soon as the record parses, even if a later rule refuses it, and the
// constructor relies on that. The payer is added once the inputs have passed.
DevnodeLedger::UploadResult DevnodeLedger::_check(const QByteArray& record, const State& state, bool verifySignatures,
                                                  Parsed* parsed) const
{
    UploadResult r;
    // Comes before parsing, so an oversized record costs no more than this comparison.
    if (record.size() > _maxUploadBytes) {
        r.verdict = Verdict::tooLarge;
        r.reason = QStringLiteral("record of %1 bytes").arg(record.size());
        return r;
    }
    std::optional<Parsed> tx = _parse(record, &r.reason);
    if (!tx) {
        r.verdict = Verdict::malformed;
        return r;
    }
    r.txId = tx->txId;
    if (parsed)
        *parsed = *tx;
    // Has to come before the inputs are looked at: a record sent again would find them spent by
    // itself and be called unspendable instead of known.
    if (state.txFloor.contains(tx->txId)) {
        r.verdict = Verdict::known;
        return r;
    }
    if (tx->spends.isEmpty()) {
        // Only the node itself creates money.
        r.verdict = Verdict::malformed;
        r.reason = QStringLiteral("no inputs");
        return r;
    }

    qint64 inputs = 0;
    for (const QByteArray& spend : std::as_const(tx->spends)) {
        // With _tip as the state, outputs of pending transactions are found too and can be spent
        // before they are in a floor.
        const auto it = state.outputs.constFind(spend);
        if (it == state.outputs.cend()) {
            r.verdict = Verdict::unspendable;
            r.reason = QStringLiteral("input spends an unknown output");
            return r;
        }
        if (state.spentBy.contains(spend)) {
            r.verdict = Verdict::unspendable;
            const QByteArray by = state.spentBy.value(spend);
            r.reason = QStringLiteral("input spends an output of floor %1 already spent by %2 (floor %3)")
                           .arg(it->floor)
                           .arg(QString::fromLatin1(by.left(6).toHex()))
                           .arg(state.txFloor.value(by));
            return r;
        }
        // The first input's owner becomes the payer and the others must match, since one key
        // verifies all the signatures.
        if (r.payer.isEmpty()) {
            r.payer = it->recipient;
        } else if (r.payer != it->recipient) {
            r.verdict = Verdict::malformed;
            r.reason = QStringLiteral("inputs of several owners");
            return r;
        }
        if (!addChecked(inputs, it->value)) {
            r.verdict = Verdict::malformed;
            r.reason = QStringLiteral("input total overflows");
            return r;
        }
    }
    if (parsed)
        parsed->payer = r.payer;

    // The receiving clients take an output's sender as who wrote to them, so nobody may write
    // in someone else's name; change goes back to the payer only.
    qint64 outputs = 0;
    for (const Output& o : std::as_const(tx->outputs)) {
        if (o.direction == TxOut::directionPay && o.sender != r.payer) {
            r.verdict = Verdict::malformed;
            r.reason = QStringLiteral("a paying output names another sender than the payer");
            return r;
        }
        if (o.direction == TxOut::directionChange && o.recipient != r.payer) {
            r.verdict = Verdict::malformed;
            r.reason = QStringLiteral("a change output pays someone else than the payer");
            return r;
        }
        if (!addChecked(outputs, o.value)) {
            r.verdict = Verdict::malformed;
            r.reason = QStringLiteral("output total overflows");
            return r;
        }
    }

    // The costly step, left until the cheaper rules have passed, and skipped for pending records
    // read back from the store.
    if (verifySignatures) {
        const auto key = _keys.constFind(r.payer);
        if (key == _keys.cend()) {
            r.verdict = Verdict::unknownKey;
            r.reason = QStringLiteral("the payer's key is not known");
            return r;
        }
        // Spends and signatures were appended together in _parse, so the same index pairs them.
        for (qsizetype i = 0; i < tx->spends.size(); ++i) {
            if (!DevnodeCrypto::verifySha256(*key, tx->spends.at(i), tx->signatures.at(i))) {
                r.verdict = Verdict::badSignature;
                r.reason = QStringLiteral("signature of input %1 does not verify").arg(i);
                return r;
            }
        }
    }

    // Outputs may total less than the inputs. Spending 100 into 60 and 30 is accepted and 10
    // leaves the balances; 101 out of 100 is overspent.
    if (outputs > inputs) {
        r.verdict = Verdict::overspent;
        r.reason = QStringLiteral("outputs %1 above inputs %2").arg(outputs).arg(inputs);
        return r;
    }
    r.verdict = Verdict::accepted;
    return r;
}

// Checks nothing itself, so callers pass only transactions that fit. When 100 is spent into 60 for
// a contact and 30 of change, the payer goes down by 100 and up by 30, and the contact up by 60.
void DevnodeLedger::_apply(State& state, const Parsed& tx, qint32 floor)
{
    for (const QByteArray& spend : tx.spends) {
        const auto it = state.outputs.constFind(spend);
        // An output that is missing or already spent takes nothing off a balance, so no coin is
        // subtracted twice.
        if (it != state.outputs.cend() && !state.spentBy.contains(spend))
            state.balance[it->recipient] -= it->value;
        state.spentBy.insert(spend, tx.txId);
    }
    for (qsizetype i = 0; i < tx.outputs.size(); ++i) {
        // A copy, because the floor belongs to the state: the same parsed transaction is applied
        // once as pending and again when its floor is made.
        Output o = tx.outputs.at(i);
        o.floor = floor;
        state.outputs.insert(TxOut::makeOutputId(tx.txId, quint32(i)), o);
        state.balance[o.recipient] += o.value;
    }
    state.txFloor.insert(tx.txId, floor);
}

// Replays the floors from the first up, without checking signatures again. _parties is added to
// and not cleared, so the parties of a transaction stay known after its floor is replaced.
void DevnodeLedger::_rebuildConfirmed()
{
    _confirmed = State();
    for (const DevnodeFloor& f : std::as_const(_floors)) {
        for (const QByteArray& record : f.records) {
            std::optional<Parsed> tx = _parse(record, nullptr);
            if (!tx)
                continue; // the node only ever stores records it parsed; a damaged file loses one
            if (!tx->spends.isEmpty()) {
                // A record does not name its payer, so it is taken from the output it spends.
                // Spent outputs stay in the map, and the inputs share one owner, so the first is
                // enough.
                const auto it = _confirmed.outputs.constFind(tx->spends.first());
                if (it != _confirmed.outputs.cend())
                    tx->payer = it->recipient;
            }
            QSet<QByteArray>& parties = _parties[tx->txId];
            if (!tx->payer.isEmpty())
                parties.insert(tx->payer);
            for (const Output& o : std::as_const(tx->outputs))
                parties.insert(o.recipient);
            _apply(_confirmed, *tx, f.number);
        }
    }
}

// Lays the pending records over _confirmed again, to be called whenever that has changed. Records
// that are now in a floor, or whose inputs are gone or spent, drop out.
void DevnodeLedger::_rebuildTip()
{
    _tip = _confirmed;
    QList<QByteArray> keptRecords;
    QList<Parsed> kept;
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        const Parsed& tx = _pendingParsed.at(i);
        bool fits = !_tip.txFloor.contains(tx.txId);
        // Looks at _tip as it grows. If A is dropped, a later B that spends A's output no longer
        // finds it and is dropped too.
        for (const QByteArray& spend : tx.spends)
            fits = fits && _tip.outputs.contains(spend) && !_tip.spentBy.contains(spend);
        if (!fits)
            continue;
        _apply(_tip, tx, unconfirmedFloor);
        keptRecords.append(_pending.at(i));
        kept.append(tx);
    }
    // Replaced as a pair, so that an index still means the same transaction in both.
    _pending = keptRecords;
    _pendingParsed = kept;
}

// Expects a transaction that already fits _tip. persist is false while loading, when the store
// holds the record already.
void DevnodeLedger::_addPending(const QByteArray& record, const Parsed& tx, bool persist)
{
    _apply(_tip, tx, unconfirmedFloor);
    _pending.append(record);
    _pendingParsed.append(tx);
    QSet<QByteArray>& parties = _parties[tx.txId];
    if (!tx.payer.isEmpty())
        parties.insert(tx.payer);
    for (const Output& o : tx.outputs)
        parties.insert(o.recipient);
    if (_store && persist)
        _store->appendPending(record);
}

// ---------------------------------------------------------------------------------------------
// Chain

QByteArray DevnodeLedger::hashOf(qint32 floor) const
{
    const DevnodeFloor* f = floorAt(floor);
    // Floor 0 does not exist and gives zeros, which is just what floor 1 needs as its previous
    // hash.
    return f ? f->hash : zeroAddress();
}

const DevnodeFloor* DevnodeLedger::floorAt(qint32 floor) const
{
    // Floors are numbered from 1 without gaps, so floor n sits at index n - 1. The pointer leads
    // into _floors and holds only until that list changes.
    if (floor < 1 || floor > _floors.size())
        return nullptr;
    return &_floors.at(floor - 1);
}

QList<const DevnodeFloor*> DevnodeLedger::floorsAfter(qint32 floor, int maxFloors, qint64 maxBytes) const
{
    QList<const DevnodeFloor*> out;
    qint64 bytes = 0;
    // A negative floor counts as 0 and a limit below 1 as 1, so a caller that is behind gets at
    // least one floor.
    for (qint32 n = qMax(floor, 0) + 1; n <= topFloor() && out.size() < qMax(maxFloors, 1); ++n) {
        const DevnodeFloor* f = floorAt(n);
        // The first floor goes out even when it is above maxBytes, or a client could never get
        // past it. With blocks of 40, 50 and 30 and a limit of 100, two are returned.
        if (!out.isEmpty() && bytes + f->blockSize() > maxBytes)
            break;
        bytes += f->blockSize();
        out.append(f);
    }
    return out;
}

// Takes waiting records from the front, in order, so a spend never lands ahead of the output it
// needs. With nothing waiting the floor is empty. The returned reference holds until _floors
// changes again.
const DevnodeFloor& DevnodeLedger::makeFloor(qint64 timeSeconds, qint64 maxFloorBytes)
{
    const qint32 number = topFloor() + 1;
    // Clients buffer at most so much per packet, and a floor travels whole in one bundle.
    qsizetype taken = 0;
    qint64 bytes = 0;
    // The first record is taken whatever its size; otherwise one above the limit would block the
    // queue for good.
    while (taken < _pending.size() && (taken == 0 || bytes + _pending.at(taken).size() <= maxFloorBytes)) {
        bytes += _pending.at(taken).size();
        ++taken;
    }
    _floors.append(DevnodeFloor::make(number, hashOf(number - 1), timeSeconds, _pending.mid(0, taken)));
    // Has to run before the taken records are removed from _pendingParsed below.
    for (qsizetype i = 0; i < taken; ++i)
        _apply(_confirmed, _pendingParsed.at(i), number);
    _pending.remove(0, taken);
    _pendingParsed.remove(0, taken);
    // Gives the transactions just taken their real floor number in _tip in place of
    // unconfirmedFloor.
    _rebuildTip();
    if (_store)
        _store->saveFloor(_floors.last(), _pending);
    return _floors.last();
}

// Replaces the top n floors with new ones of other hashes at the same height. With 10 floors and n
// = 3, floors 8 and 9 come back empty and floor 10 carries the records of all three. n is cut to
// the chain's height, and 0 means nothing was done.
int DevnodeLedger::replaceTopFloors(int n, qint64 timeSeconds)
{
    n = qMin(n, int(topFloor()));
    if (n <= 0)
        return 0;
    const qint32 first = topFloor() - n + 1;
    QList<QByteArray> displaced;
    // Collected from the lowest floor up and before the list is cut, so that records keep the
    // order in which they depend on each other.
    for (qint32 f = first; f <= topFloor(); ++f)
        displaced += floorAt(f)->records;
    _floors.resize(first - 1);
    QList<DevnodeFloor> fresh;
    for (qint32 f = first; f < first + n; ++f) {
        const bool last = f == first + n - 1;
        // hashOf reads the floor appended in the round before, which links the new floors to each
        // other.
        _floors.append(DevnodeFloor::make(f, hashOf(f - 1), timeSeconds, last ? displaced : QList<QByteArray>()));
        fresh.append(_floors.last());
    }
    // _confirmed goes first, because _rebuildTip starts from a copy of it.
    _rebuildConfirmed();
    _rebuildTip();
    if (_store)
        _store->replaceFloorsFrom(first, fresh, _pending);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Keys and transactions

std::optional<QByteArray> DevnodeLedger::storeKey(const QByteArray& x509)
{
    if (!DevnodeCrypto::isRsaPublicKey(x509))
        return std::nullopt;
    // The address is computed from the key itself, so nobody can file a key under another's
    // address.
    const QByteArray address = DevnodeCrypto::sha256(x509);
    // A key that is already held is not written again, but its address is still returned.
    if (_keys.value(address) != x509) {
        _keys.insert(address, x509);
        if (_store)
            _store->saveKey(address, x509);
    }
    return address;
}

std::optional<QByteArray> DevnodeLedger::keyOf(const QByteArray& address) const
{
    const auto it = _keys.constFind(address);
    if (it == _keys.cend())
        return std::nullopt;
    return *it;
}

// Checked against _tip, so of two uploads spending one output the second is refused even before a
// floor is made. Any verdict but accepted leaves the ledger unchanged.
DevnodeLedger::UploadResult DevnodeLedger::submit(const QByteArray& record)
{
    Parsed tx;
    UploadResult r = _check(record, _tip, true, &tx);
    if (r.verdict == Verdict::accepted)
        _addPending(record, tx, true);
    return r;
}

// Goes around _check, which refuses records without inputs, and so builds its Parsed by hand.
// value must be positive, as _parse accepts nothing else when the record is read back.
QByteArray DevnodeLedger::mint(const QByteArray& address, qint64 value, qint64 nowMs)
{
    // Two gifts to one address in the same millisecond would be the same transaction.
    const qint64 stamp = qMax(nowMs, _lastMintStamp + 1);
    // With the last stamp at 5000 and the clock also at 5000, this gift gets 5001 and the next one
    // at least 5002.
    _lastMintStamp = stamp;
    TxOut out;
    // Cut or filled up with zeros to exactly 32 bytes.
    out.recipient = address.left(hashSize).leftJustified(hashSize, '\0');
    out.sender = zeroAddress();
    out.value = value;
    out.stamp = stamp;
    out.direction = TxOut::directionPay;
    const QByteArray record = TxRecord::encode({}, {out});
    Parsed tx;
    tx.txId = TxRecord::transactionId(record);
    Output o;
    o.recipient = out.recipient;
    o.sender = out.sender;
    o.value = value;
    tx.outputs.append(o);
    _addPending(record, tx, true);
    // Keeps the caller's time, not the stamp, which may have been pushed ahead of the clock.
    _gifts.insert(out.recipient, nowMs);
    if (_store)
        _store->saveGift(out.recipient, nowMs);
    return record;
}

std::optional<qint64> DevnodeLedger::lastGiftMs(const QByteArray& address) const
{
    const auto it = _gifts.constFind(address);
    if (it == _gifts.cend())
        return std::nullopt;
    return *it;
}

QList<QByteArray> DevnodeLedger::pendingRecords() const { return _pending; }

QList<QByteArray> DevnodeLedger::pendingFor(const QByteArray& address) const
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        const Parsed& tx = _pendingParsed.at(i);
        // A gift has no payer, so it is found through its recipient below.
        bool concerns = tx.payer == address;
        for (const Output& o : tx.outputs)
            concerns = concerns || o.recipient == address;
        if (concerns)
            out.append(_pending.at(i));
    }
    return out;
}

QSet<QByteArray> DevnodeLedger::partiesOf(const QByteArray& txId) const { return _parties.value(txId); }

bool DevnodeLedger::knowsTransaction(const QByteArray& txId) const { return _tip.txFloor.contains(txId); }

// A transaction still waiting yields unconfirmedFloor, not none; none means it is not known at
// all.
std::optional<qint32> DevnodeLedger::floorOfTransaction(const QByteArray& txId) const
{
    const auto it = _tip.txFloor.constFind(txId);
    if (it == _tip.txFloor.cend())
        return std::nullopt;
    return *it;
}

// ---------------------------------------------------------------------------------------------
// Balances

qint64 DevnodeLedger::balanceOf(const QByteArray& address, bool includePending) const
{
    return (includePending ? _tip : _confirmed).balance.value(address, 0);
}

QHash<QByteArray, qint64> DevnodeLedger::balances(bool includePending) const
{
    QHash<QByteArray, qint64> out;
    const State& s = includePending ? _tip : _confirmed;
    // An address that has spent everything keeps an entry of 0 in the state; such entries are left
    // out.
    for (auto it = s.balance.cbegin(); it != s.balance.cend(); ++it)
        if (it.value() != 0)
            out.insert(it.key(), it.value());
    return out;
}

QSet<QByteArray> DevnodeLedger::unspentOutputsOf(const QByteArray& address, bool includePending) const
{
    QSet<QByteArray> out;
    const State& s = includePending ? _tip : _confirmed;
    // Walks every output of the state, spent ones included, so the cost grows with the chain and
    // not with the address.
    for (auto it = s.outputs.cbegin(); it != s.outputs.cend(); ++it)
        if (it->recipient == address && !s.spentBy.contains(it.key()))
            out.insert(it.key());
    return out;
}

// Finds spent outputs as well; isSpent tells them apart.
std::optional<DevnodeLedger::Output> DevnodeLedger::output(const QByteArray& outputId, bool includePending) const
{
    const State& s = includePending ? _tip : _confirmed;
    const auto it = s.outputs.constFind(outputId);
    if (it == s.outputs.cend())
        return std::nullopt;
    return *it;
}

bool DevnodeLedger::isSpent(const QByteArray& outputId, bool includePending) const
{
    // An id the ledger has never seen counts as not spent, so a caller that needs to know it
    // exists asks output first.
    return (includePending ? _tip : _confirmed).spentBy.contains(outputId);
}
