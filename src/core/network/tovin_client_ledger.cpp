// TovinClient: floors, transactions and the user's ledger.
//
// Every accepted floor lands in the store whole: its hash, its records, its spends and the
// reservation countdown share one SQLite transaction (several floors of one bundle may share
// one), so a crash can never leave a floor whose hash is stored but whose records are missing.
// The sums and onDataChanged follow once per packet, not once per output.

#include "core/network/tovin_client.h"

#include "core/crypto/base58.h"
#include "core/crypto/security_service.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"
#include "core/network/packet_protocol.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <QtEndian>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcTovin)

namespace {

constexpr qsizetype blockHeadSize = 80;

// A view into bytes that outlive it (the packet's payload), so walking a floor copies nothing.
QByteArray view(const QByteArray& bytes, qsizetype from, qsizetype length)
{
    return QByteArray::fromRawData(bytes.constData() + from, length);
}

QString number(qint64 n)
{
    return QString::number(n);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Block bundles

bool TovinClient::_processBlockBundle(const QByteArray& payload)
{
    BundleRun run{payload, 0, false};
    BundleStep step = BundleStep::yield;
    while (step == BundleStep::yield)
        step = _continueBundle(run, false);
    return step == BundleStep::success;
}

TovinClient::BundleStep TovinClient::_continueBundle(BundleRun& run, bool mayYield)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray& p = run.payload;
    const qsizetype total = p.size();
    if (run.n >= total)
        return BundleStep::success;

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
        // Reservations count down only while no upload waits in the outbox: a backlog (a long
        // catch-up, or sends faster than one upload a cycle) would otherwise free records whose
        // spend has not even reached the server, and the next send would spend them twice.
        if (!_db.dartDao().hasItems()
            && _db.recordDao().decreaseUsedOfNull(QStringLiteral("\n# used-- at floor ") + number(floor)) > 0)
            _markDataChanged();
        if (!within) {
            // The data runs past the payload: the floor stands without its records, and nothing
            // after it can be read.
            run.n = total;
            break;
        }
        run.n = dataStart + dataLength;
        if (mayYield && run.n < total && clock.elapsed() >= _config.bundleSliceMs) {
            tx.commit();
            return BundleStep::yield;
        }
    }
    tx.commit();
    return BundleStep::success;
}

void TovinClient::_resumeBundle(quint64 gen, quint64 id)
{
    if (!_alive(gen, id) || !_bundle)
        return;
    if (const auto account = _security.currentAccount())
        _myAddress = account->addressHash;
    else
        _myAddress.reset();
    BundleStep step = BundleStep::yield;
    try {
        _onConnection = true;
        step = _continueBundle(*_bundle, true);
        if (step == BundleStep::yield) {
            QTimer::singleShot(0, this, [this, gen, id] { _resumeBundle(gen, id); });
            return;
        }
        _bundle.reset();
        _finishBundle(step);
    } catch (const std::exception& e) {
        _bundle.reset();
        qCWarning(lcTovin) << "block bundle failed:" << e.what();
        _recoverAfterFailure();
        _endRequested = false;
        _endConnection(gen, id, QString::fromUtf8(e.what()));
        return;
    }
    // Packets that arrived behind the bundle are handled now, in order; a close that came
    // meanwhile takes effect once they are.
    _pumpPackets(gen, id);
    if (_alive(gen, id) && !_bundle)
        _onReadable(gen, id);
    if (_alive(gen, id) && !_bundle && _endRequested) {
        _endRequested = false;
        _endConnection(gen, id, QStringLiteral("closed by the server"));
    }
}

void TovinClient::_finishBundle(BundleStep result)
{
    if (result == BundleStep::success) {
        _dataDirty = false;
        _publish(true);
        queryNext();
        return;
    }
    // Refused: the blocks before the refused one stay, and the sums must show them.
    _finishPacket();
}

// ---------------------------------------------------------------------------------------------
// Walking sub-records

void TovinClient::_processBlockData(const QByteArray& data, qint64 floor)
{
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (size - pos >= PacketProtocol::subRecordHeadSize) {
        const auto [type, length] = PacketProtocol::getCmdAndLength(data, pos);
        Q_UNUSED(type);
        if (length < 0 || qsizetype(length) > size - pos - PacketProtocol::subRecordHeadSize)
            break;
        const qsizetype recordSize = PacketProtocol::subRecordHeadSize + length;
        _processRecord(view(data, pos, recordSize), floor, false);
        pos += recordSize;
    }
}

void TovinClient::_processRecords(const QByteArray& payload, qint64 floor)
{
    const qsizetype size = payload.size();
    qsizetype pos = 0;
    while (pos < size) {
        const auto [type, length] = PacketProtocol::getCmdAndLength(payload, pos);
        if (length < 0)
            break;
        const qsizetype recordSize = PacketProtocol::subRecordHeadSize + qsizetype(length);
        if (type == 1 && recordSize <= size - pos) {
            auto tx = _db.transaction();
            _processRecord(view(payload, pos, recordSize), floor, true);
            tx.commit();
        }
        pos += recordSize;
    }
}

void TovinClient::_processRecord(const QByteArray& record, qint64 floor, bool refresh)
{
    if (record.size() < PacketProtocol::subRecordHeadSize || quint8(record.at(0)) != 1)
        return;
    const QByteArray txId = RsaHelper::sha256(record);
    const qsizetype size = record.size();
    qsizetype pos = PacketProtocol::subRecordHeadSize;
    quint32 inputIndex = 0;
    quint32 outputIndex = 0;
    while (pos < size) {
        const auto [type, length] = PacketProtocol::getCmdAndLength(record, pos);
        if (length < 0
            || qsizetype(length) > size - pos - PacketProtocol::subRecordHeadSize)
            break;
        const qsizetype subSize = PacketProtocol::subRecordHeadSize + length;
        if (type == TxIn::recordType)
            _processTxInData(view(record, pos, subSize), txId, inputIndex++, floor);
        else if (type == TxOut::recordType)
            _processTxOutData(view(record, pos, subSize), outputIndex++, floor, txId);
        pos += subSize;
    }
    // The sums follow once the whole packet is done (see _finishPacket); nothing can observe
    // the store between two statements of one packet.
    Q_UNUSED(refresh);
}

// ---------------------------------------------------------------------------------------------
// Inputs and outputs

void TovinClient::_processTxInData(const QByteArray& input, const QByteArray& txId,
                                   quint32 inputIndex, qint64 floor)
{
    TxIn in;
    if (!in.decode(input))
        return;
    const QByteArray marker = TxIn::spendMarker(inputIndex, txId);
    if (_db.recordDao().setUsed(in.prevOutputId, marker, floor,
                                QStringLiteral("\n# used=") + number(floor))
        > 0)
        _markDataChanged();
}

void TovinClient::_processTxOutData(const QByteArray& output, quint32 outputIndex, qint64 floor,
                                    const QByteArray& txId)
{
    TxOut out;
    if (!out.decode(output, outputIndex, floor, txId))
        return;
    if (!_myAddress || out.recipient != *_myAddress)
        return;

    RecordModel model;
    model.txid = out.outputId;
    model.floor = floor;
    model.used = 0;
    model.recipient = out.recipient;
    model.sender = out.sender;
    model.stamp = out.stamp;
    model.value = out.value;
    model.direction = out.direction;
    model.encrypted = out.encrypted;
    model.text = out.text;
    model.test = QStringLiteral("# floor=") + number(floor) + QStringLiteral(" used=0");
    RecordDao& records = _db.recordDao();
    if (records.insert(model) < 1 && floor < unconfirmedFloor)
        records.updateFloor(model.txid, floor, QStringLiteral("\n# floor=") + number(floor));
    _markDataChanged();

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

    if (out.sender == *_myAddress || (out.direction & 1))
        return;
    NewMessageNotification note;
    note.senderAddress = out.sender;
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
// Undoing the top floor

void TovinClient::_removeTopFloor()
{
    if (_currentFloor <= 0)
        return;
    const qint64 top = _currentFloor;
    {
        auto tx = _db.transaction();
        _revokeRecord(top);
        _db.hashDao().deleteFloor(top);
        _db.recordDao().deleteFloor(top);
        tx.commit();
    }
    const qint64 below = top - 1;
    _setCurrentFloor(below);
    _setFloorTime(below > 0 ? _db.hashDao().getTime(below) : 0);

    _loadBalances();
    _dataDirty = false;
    Q_EMIT onFloorChanged();
    Q_EMIT onDataChanged();
}

void TovinClient::_revokeRecord(qint64 floor)
{
    QSet<QByteArray> spenders;
    for (const RecordModel& row : _db.recordDao().getFloor(floor))
        spenders.insert(row.txid.left(32));
    if (spenders.isEmpty())
        return;
    const QString note = QStringLiteral("\n# revoke F=") + number(floor);
    for (const RecordModel& row : _db.recordDao().getAllBelowUsed(floor)) {
        if (!row.usedby || row.usedby->size() < 36)
            continue;
        if (spenders.contains(row.usedby->mid(4, 32)))
            // Reserved, not unspent: the replacement floors usually hold the same spend again
            // (setUsed then marks it), and spending the record meanwhile would be refused as a
            // double spend. A spend that never comes back frees it after the countdown.
            _db.recordDao().setUsedWithoutCondition(row.txid, RecordDao::reservationFloors, note,
                                                    QByteArray());
    }
}
