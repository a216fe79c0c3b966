// LedgerApplier: floors, transactions and the user's ledger.

#include "core/ledger/ledger_applier.h"

#include "core/crypto/base58.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/models/dart_item.h"
#include "core/models/sub_record.h"
#include "core/models/tx_in.h"
#include "core/models/tx_record.h"
#include "core/models/tx_out.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr qsizetype blockHeadSize = 80;

// A view into bytes that outlive it (the packet's payload), so walking a floor copies nothing.
QByteArray view(const QByteArray& bytes, qsizetype from, qsizetype length)
{
    return QByteArray::fromRawData(bytes.constData() + from, length);
}

QString number(qint64 n) { return QString::number(n); }

} // namespace

LedgerApplier::LedgerApplier(AppDatabase& db, QObject* parent)
    : QObject(parent),
      _db(db),
      _clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    qRegisterMetaType<NewMessageNotification>("NewMessageNotification");
    qRegisterMetaType<LedgerUpdate>("LedgerUpdate");
}

void LedgerApplier::setReservationHold(qint64 holdMs, std::function<qint64()> clock)
{
    _reservationHoldMs = qMax<qint64>(0, holdMs);
    if (clock)
        _clock = std::move(clock);
}

void LedgerApplier::_countDownReservations(qint64 floor)
{
    // Every reservation counts down with every floor; only the records that a send still
    // followed spends stop at their last floor: a young upload in the outbox, or what the send
    // queue keeps until it says what became of it (it then lets them go). Those are read only when some reservation is
    // about to end.
    QSet<QByteArray> held;
    if (!_db.recordDao().endingReservations().isEmpty())
        held = _heldBySends();
    if (_db.recordDao().decreaseUsedOfNullExcept(QStringLiteral("\n# used-- at floor ") + number(floor), held) > 0)
        _recordsChanged();
}

QSet<QByteArray> LedgerApplier::_heldBySends()
{
    const qint64 since = _clock() - _reservationHoldMs;
    QList<DartDao::Entry> young;
    if (_db.dartDao().hasItems()) {
        young = _db.dartDao().entries();
        young.removeIf([since](const DartDao::Entry& e) { return e.stamp < since; });
    }
    QList<SendQueueDao::Held> kept = _db.sendQueueDao().heldKeys();
    if (young.isEmpty() && kept.isEmpty())
        return {};
    // A held record stays at its last floor, so a catch-up asks on every floor; the packets (an
    // attachment's is megabytes) are read again only when the young sends changed.
    const auto same = [](const QList<DartDao::Entry>& a, const QList<DartDao::Entry>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x.uid == y.uid && x.stamp == y.stamp;
               });
    };
    const auto sameKept = [](const QList<SendQueueDao::Held>& a, const QList<SendQueueDao::Held>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x.key == y.key && x.since == y.since;
               });
    };
    if (_heldCacheValid && same(young, _heldFor) && sameKept(kept, _heldKept))
        return _held;
    QSet<QByteArray> held;
    const auto hold = [&held](const DartItem& item) {
        const QByteArray transaction = item.transaction();
        if (transaction.isEmpty())
            return;
        const auto record = TxRecord::walk(transaction);
        if (!record)
            return;
        for (qsizetype i = 0; i < record->inputRecords.size(); ++i) {
            if (const auto in = record->input(i))
                held.insert(in->prevOutputId);
        }
    };
    if (!young.isEmpty()) {
        for (const DartItem& item : _db.dartDao().itemsQueuedSince(since))
            hold(item);
    }
    if (!kept.isEmpty()) {
        for (const SendQueueDao::Held& h : _db.sendQueueDao().heldUploads()) {
            DartItem item;
            item.content = h.packet;
            hold(item);
        }
    }
    _heldFor = std::move(young);
    _heldKept = std::move(kept);
    _held = held;
    _heldCacheValid = true;
    return held;
}

void LedgerApplier::_noteWrite()
{
    // Writes from two threads would interleave a send's marking with a floor's spends.
    Q_ASSERT(QThread::currentThread() == thread());
    QMutexLocker lock(&_writesMutex);
    ++_writes[QThread::currentThread()];
}

QHash<QThread*, qint64> LedgerApplier::writesByThread() const
{
    QMutexLocker lock(&_writesMutex);
    return _writes;
}

void LedgerApplier::_recordsChanged(const QByteArray& txid)
{
    _dirty = true;
    _changes.recordsChanged = true;
    if (!txid.isEmpty())
        _changes.recordIds.insert(QByteArray(txid.constData(), txid.size())); // owns its bytes
    else
        _changes.unnamedRecords = true;
}

LedgerUpdate LedgerApplier::takeChanges() { return std::exchange(_changes, LedgerUpdate{}); }

void LedgerApplier::_setCurrentFloor(qint64 floor)
{
    if (floor == _currentFloor)
        return;
    _currentFloor = floor;
    Q_EMIT currentFloorChanged();
}

void LedgerApplier::_setFloorTime(qint64 time)
{
    if (time == _floorTime)
        return;
    _floorTime = time;
    Q_EMIT floorTimeChanged();
}

void LedgerApplier::reloadFloorFromStore()
{
    const qint64 floor = _db.hashDao().getMaxFloor();
    _setCurrentFloor(floor);
    _setFloorTime(floor > 0 ? _db.hashDao().getTime(floor) : 0);
}

QByteArray LedgerApplier::_hashOfFloor(qint64 floor)
{
    if (auto hash = _db.hashDao().getHash(floor))
        return *hash;
    return QByteArray(32, '\0');
}

bool LedgerApplier::_listEquals(const QByteArray& a, const QByteArray& b) { return a.size() == b.size() && a == b; }

// ---------------------------------------------------------------------------------------------
// Block bundles

bool LedgerApplier::_processBlockBundle(const QByteArray& payload)
{
    BundleRun run{payload, 0, false};
    BundleStep step = BundleStep::yield;
    while (step == BundleStep::yield)
        step = continueBundle(run, false, 0);
    return step == BundleStep::success;
}

LedgerApplier::BundleStep LedgerApplier::continueBundle(BundleRun& run, bool mayYield, int sliceMs)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray& p = run.payload;
    const qsizetype total = p.size();
    if (run.n >= total)
        return BundleStep::success;

    _noteWrite();
    // The hash of the floor below the next block; the previous block's hash once one is stored.
    QByteArray previous = _hashOfFloor(_currentFloor);
    auto tx = _db.transaction();
    while (run.n < total) {
        if (total - run.n < blockHeadSize) {
            tx.commit();
            return BundleStep::failure;
        }
        const char* head = p.constData() + run.n;
        const QByteArray prevHash = view(p, run.n, 32);
        const QByteArray hash(head + 32, 32);
        const qint64 floor = qFromBigEndian<qint32>(head + 64);
        const qint64 dataLength = qFromBigEndian<qint32>(head + 68);
        const qint64 seconds = qFromBigEndian<qint64>(head + 72);
        if (floor != _currentFloor + 1 || !_listEquals(prevHash, previous)) {
            tx.commit();
            return BundleStep::failure;
        }
        // Seconds far outside any real time would overflow; the product wraps instead of
        // invoking undefined behaviour (the value is only shown, never computed with).
        const qint64 timeMs = qint64(quint64(seconds) * 1000u);
        _db.hashDao().insert(HashItem{floor, hash, timeMs});
        _setCurrentFloor(floor);
        _setFloorTime(timeMs);
        _changes.floorsChanged = true;
        run.floorsAdded = true;
        previous = hash;
        if (dataLength < 0) {
            // The floor itself is accepted; the packet is broken beyond it.
            tx.commit();
            throw std::runtime_error("block with a negative data length");
        }
        const qsizetype dataStart = run.n + blockHeadSize;
        const bool within = dataLength <= total - dataStart;
        if (within)
            _processBlockData(view(p, dataStart, dataLength), floor);
        _countDownReservations(floor);
        if (!within) {
            // The data runs past the payload: the floor stands without its records, and nothing
            // after it can be read.
            run.n = total;
            break;
        }
        run.n = dataStart + dataLength;
        if (mayYield && run.n < total && clock.elapsed() >= sliceMs) {
            tx.commit();
            return BundleStep::yield;
        }
    }
    tx.commit();
    return BundleStep::success;
}

// ---------------------------------------------------------------------------------------------
// Walking sub-records

void LedgerApplier::_processBlockData(const QByteArray& data, qint64 floor)
{
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (size - pos >= SubRecord::headSize) {
        const auto [type, length] = SubRecord::head(data, pos);
        Q_UNUSED(type);
        if (length < 0 || qsizetype(length) > size - pos - SubRecord::headSize)
            break;
        const qsizetype recordSize = SubRecord::headSize + length;
        _processRecord(view(data, pos, recordSize), floor);
        pos += recordSize;
    }
}

void LedgerApplier::applyTransaction(const QByteArray& record, qint64 floor)
{
    _noteWrite();
    auto tx = _db.transaction();
    _processRecord(record, floor);
    tx.commit();
}

void LedgerApplier::_processRecords(const QByteArray& payload, qint64 floor)
{
    const qsizetype size = payload.size();
    qsizetype pos = 0;
    while (pos < size) {
        const auto [type, length] = SubRecord::head(payload, pos);
        if (length < 0)
            break;
        const qsizetype recordSize = SubRecord::headSize + qsizetype(length);
        if (type == 1 && recordSize <= size - pos)
            applyTransaction(view(payload, pos, recordSize), floor);
        pos += recordSize;
    }
}

void LedgerApplier::_processRecord(const QByteArray& record, qint64 floor)
{
    if (record.size() < SubRecord::headSize || quint8(record.at(0)) != 1)
        return;
    const QByteArray txId = RsaHelper::sha256(record);
    const qsizetype size = record.size();
    qsizetype pos = SubRecord::headSize;
    quint32 inputIndex = 0;
    quint32 outputIndex = 0;
    while (pos < size) {
        const auto [type, length] = SubRecord::head(record, pos);
        if (length < 0 || qsizetype(length) > size - pos - SubRecord::headSize)
            break;
        const qsizetype subSize = SubRecord::headSize + length;
        if (type == TxIn::recordType)
            _processTxInData(view(record, pos, subSize), txId, inputIndex++, floor);
        else if (type == TxOut::recordType)
            _processTxOutData(view(record, pos, subSize), outputIndex++, floor, txId);
        pos += subSize;
    }
    // The sums follow once the whole packet is done; nothing can observe the store between two
    // statements of one packet.
}

// ---------------------------------------------------------------------------------------------
// Inputs and outputs

void LedgerApplier::_processTxInData(const QByteArray& input, const QByteArray& txId, quint32 inputIndex, qint64 floor)
{
    TxIn in;
    if (!in.decode(input))
        return;
    _noteWrite();
    const QByteArray marker = TxIn::spendMarker(inputIndex, txId);
    if (_db.recordDao().setUsed(in.prevOutputId, marker, floor, QStringLiteral("\n# used=") + number(floor)) > 0)
        _recordsChanged(in.prevOutputId);
}

void LedgerApplier::_processTxOutData(const QByteArray& output, quint32 outputIndex, qint64 floor,
                                      const QByteArray& txId)
{
    TxOut out;
    if (!out.decode(output, outputIndex, floor, txId))
        return;
    if (!_myAddress || out.recipient != *_myAddress)
        return;

    _noteWrite();
    RecordModel model;
    model.txid = out.outputId;
    model.floor = floor;
    model.used = 0;
    model.recipient = out.recipient;
    model.sender = out.sender;
    model.stamp = out.stamp;
    if (out.direction == TxOut::directionChange) {
        // The user's own copy of a send stands in the user's chat where it was typed, whatever
        // the time of building it carries.
        if (const auto typed = _db.sendQueueDao().typedStampOf(model.txid))
            model.stamp = *typed;
    }
    model.value = out.value;
    model.direction = out.direction;
    model.encrypted = out.encrypted;
    model.text = out.text;
    model.test = QStringLiteral("# floor=") + number(floor) + QStringLiteral(" used=0");
    RecordDao& records = _db.recordDao();
    const bool firstSighting = records.insert(model) >= 1;
    if (!firstSighting) {
        if (floor < RecordModel::unplacedFloor)
            records.updateFloor(model.txid, floor, QStringLiteral("\n# floor=") + number(floor));
    } else if (_heldBySends().contains(model.txid)) {
        // New to the store, yet a send still followed spends it: its floor was undone
        // (which deleted it with the reservation the send had put on it) and has come back.
        // Unreserved it would be chosen again, and one of the two spends refused.
        records.setUsedWithoutCondition(model.txid, RecordDao::reservationFloors,
                                        QStringLiteral("\n# used=") + number(RecordDao::reservationFloors)
                                            + QStringLiteral(" (spent by the outbox)"));
    }
    _recordsChanged(model.txid);

    if (out.sender == QByteArray(32, '\0'))
        return;
    ContactDao& contacts = _db.contactDao();
    const auto contact = contacts.getContact(out.sender);
    if (!contact) {
        ContactModel fresh;
        fresh.address = out.sender;
        fresh.stamp = 0;
        fresh.tag = QString();
        fresh.lastseen = 0;
        fresh.lasttime = out.stamp;
        fresh.groupid = 0;
        fresh.importance = 2;
        fresh.icon = 0;
        contacts.insertOrIgnore(fresh);
    } else {
        contacts.updateLastTime(out.sender, out.stamp);
    }
    _changes.contactsChanged = true;

    if (out.sender == *_myAddress || (out.direction & 1))
        return;
    NewMessageNotification note;
    note.senderAddress = out.sender;
    note.firstSighting = firstSighting;
    note.icon = contacts.getIcon(out.sender);
    note.importance = contacts.getImportance(out.sender);
    note.notifyText = contacts.getNotifyText(out.sender);
    if (contact && !contact->tag.isEmpty())
        note.senderName = contact->tag;
    else
        note.senderName = Base58::encodeWithCheck(out.sender).mid(2, 4);
    Q_EMIT onNewMessage(note);
}

// ---------------------------------------------------------------------------------------------
// Keys and pending rows

void LedgerApplier::storePublicKey(const QByteArray& key)
{
    _noteWrite();
    // A key nobody asked for changes no row.
    _db.contactDao().setPublicKey(RsaHelper::sha256(key), key);
    _dirty = true;
    _changes.contactsChanged = true;
}

void LedgerApplier::dropStalePending(qint64 olderThanMs)
{
    _noteWrite();
    const qint64 deleted = _db.recordDao().deleteHomelessItem(olderThanMs, _currentFloor);
    // The deleted rows counted in the balance.
    _recordsChanged();
    if (deleted > 0)
        _changes.recordsRemoved = true;
}

// ---------------------------------------------------------------------------------------------
// Undoing the top floor

void LedgerApplier::_removeTopFloor()
{
    if (_currentFloor <= 0)
        return;
    _noteWrite();
    const qint64 top = _currentFloor;
    {
        auto tx = _db.transaction();
        _revokeRecord(top);
        for (const RecordModel& row : _db.recordDao().getFloor(top))
            _changes.recordIds.insert(row.txid);
        _db.hashDao().deleteFloor(top);
        _db.recordDao().deleteFloor(top);
        tx.commit();
    }
    _dirty = true;
    _changes.floorsChanged = true;
    _changes.recordsChanged = true;
    _changes.recordsRemoved = true;
    const qint64 below = top - 1;
    _setCurrentFloor(below);
    _setFloorTime(below > 0 ? _db.hashDao().getTime(below) : 0);
}

void LedgerApplier::_revokeRecord(qint64 floor)
{
    QSet<QByteArray> spenders;
    for (const RecordModel& row : _db.recordDao().getFloor(floor))
        spenders.insert(row.txid.left(32));
    if (spenders.isEmpty())
        return;
    _noteWrite();
    const QString note = QStringLiteral("\n# revoke F=") + number(floor);
    for (const RecordModel& row : _db.recordDao().getAllBelowUsed(floor)) {
        if (!row.usedby || row.usedby->size() < 36)
            continue;
        if (spenders.contains(row.usedby->mid(4, 32))) {
            // Reserved, not unspent: the replacement floors usually hold the same spend again
            // (setUsed then marks it), and spending the record meanwhile would be refused as a
            // double spend. A spend that never comes back frees it after the countdown.
            _db.recordDao().setUsedWithoutCondition(row.txid, RecordDao::reservationFloors, note, QByteArray());
            _changes.recordIds.insert(row.txid);
        }
    }
}
