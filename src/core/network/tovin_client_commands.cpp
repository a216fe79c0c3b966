// TovinClient: the command dispatch and the small commands.

#include "core/network/tovin_client.h"

#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/network/protocol_commands.h"
#include "core/platform/log_net.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <stdexcept>

namespace {

// Strict UTF-8: any malformed sequence is an error; a leading byte-order mark is kept as text.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy proxy, and converting it to QString is what runs the decoder. With
    // auto here, hasError() would be asked before a byte was read. Stateless makes a sequence cut
    // off at the end an error too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// Returns nothing unless the payload is within the size cap, strict UTF-8 and a JSON object with a
// numeric ver_code. The three texts may be absent, but one of the wrong type rejects the whole
// object.
std::optional<RemoteAppInfo> RemoteAppInfo::fromJson(const QByteArray& utf8)
{
    if (utf8.size() > maxPayloadBytes)
        return std::nullopt;
    const auto text = decodeUtf8(utf8);
    if (!text)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue code = object.value(QStringLiteral("ver_code"));
    if (!code.isDouble())
        return std::nullopt;
    const double d = std::trunc(code.toDouble());
    // Casting a double outside the qint64 range is undefined, so the bound sits just below 2^63
    // (about 9.22e18). A fraction was already cut toward zero: 3.9 becomes 3.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        return std::nullopt;
    RemoteAppInfo info;
    info.verCode = qint64(d);
    auto optionalText = [&object](const char* key, std::optional<QString>& out) {
        const QJsonValue v = object.value(QLatin1String(key));
        // A missing key is fine and leaves the field empty; an explicit JSON null is not undefined
        // and fails the string test below.
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    };
    if (!optionalText("ver_name", info.verName) || !optionalText("ver_desc", info.verDesc)
        || !optionalText("ver_link", info.verLink))
        return std::nullopt;
    return info;
}

// Runs one packet to its end before returning, since mayYield is false. True means that nothing
// threw: a refused bundle or an unknown code also returns true.
bool TovinClient::processPacket(quint8 cmd, const QByteArray& payload)
{
    if (_bundle)
        return false; // a bundle from the connection is still in progress
    try {
        _onConnection = false;
        _parseCmd(cmd, payload, false);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "packet" << cmd << "failed:" << e.what();
        _recoverAfterFailure();
        return false;
    }
}

// Sends the current floor as four big-endian bytes, followed by that floor's hash; floor 258 gives
// 00 00 01 02.
void TovinClient::queryNext()
{
    QByteArray payload(4, '\0');
    qToBigEndian<qint32>(qint32(currentFloor()), payload.data());
    payload.append(_ledger._hashOfFloor(currentFloor()));
    sendData(Protocol::cmdQueryNext, payload);
}

void TovinClient::requestPublicKey(const QByteArray& address) { sendData(Protocol::cmdAskPublicKey, address); }

void TovinClient::_beginPacket()
{
    _ledger.clearDirty();
    // Read anew for each packet, so a change of account takes effect with the next one.
    if (const auto account = _security.currentAccount())
        _ledger.setMyAddress(account->addressHash);
    else
        _ledger.setMyAddress(std::nullopt);
}

// Returns pending only when a bundle yielded, which needs mayYield; _resumeBundle then carries on
// and the closing steps wait until the bundle ends.
TovinClient::PacketResult TovinClient::_parseCmd(quint8 cmd, const QByteArray& payload, bool mayYield)
{
    using namespace Protocol;
    using Step = LedgerApplier::BundleStep;
    _beginPacket();

    switch (cmd) {
    case cmdFloorAnnouncement:
        _handleAnnouncement(payload);
        break;
    case cmdTransaction:
        _ledger.applyTransaction(payload, unconfirmedFloor);
        break;
    case cmdPendingList:
        _pendingReceived = true;
        _ledger._processRecords(payload, unconfirmedFloor);
        break;
    case cmdBlockBundle: {
        // Held in a member because the run, with its payload and position, must outlive this call
        // when it yields.
        _bundle = LedgerApplier::BundleRun{payload, 0, false};
        _bundleFromFloor = currentFloor();
        _catchUpTimer->stop(); // a bundle being applied, however long, is no quiet time
        Step step = Step::yield;
        try {
            step = _ledger.continueBundle(*_bundle, mayYield, _config.bundleSliceMs);
            while (step == Step::yield && !mayYield)
                step = _ledger.continueBundle(*_bundle, false, _config.bundleSliceMs);
        } catch (...) {
            // Without this, _bundle would stay set after the throw and processPacket would refuse
            // every later packet.
            _dropBundle();
            throw;
        }
        if (step == Step::yield) {
            const quint64 gen = _gen;
            const quint64 id = _connectionId;
            // The zero timer lets the event loop run between slices. The captured pair lets
            // _resumeBundle do nothing if that connection is gone by then.
            QTimer::singleShot(0, this, [this, gen, id] { _resumeBundle(gen, id); });
            return PacketResult::pending;
        }
        _dropBundle();
        _finishBundle(step);
        // Skips _finishPacket below, because _finishBundle does its own publishing.
        return PacketResult::finished;
    }
    case cmdAppInfo:
        _handleAppInfo(payload);
        break;
    case cmdPublicKey:
        _ledger.storePublicKey(payload);
        break;
    case cmdAskPublicKey:
        if (const auto account = _security.currentAccount())
            sendData(cmdPublicKey, account->publicKeyX509);
        break;
    case cmdUploadAccepted:
    case cmdUploadInvalid:
    case cmdUploadUnspendable:
        _deleteLastUploadData(cmd);
        break;
    case cmdPendingCheck:
        // Until a pending list has arrived there is nothing to prune, so the list is asked for.
        // Afterwards the cutoff is one hour ago: 60 * 60 * 1000 ms.
        if (_pendingReceived) {
            _ledger.dropStalePending(QDateTime::currentMSecsSinceEpoch() - 3600000);
        } else {
            sendData(cmdAskPendingList, QByteArray());
        }
        break;
    case cmdDropTopFloor:
        if (currentFloor() > 0) {
            _removeTopFloor();
            // Sent after the removal, so the query names the floor below the dropped one.
            queryNext();
        }
        break;
    default:
        break; // 192, 195, 197 from a server and unknown codes are not ours to answer
    }
    _finishPacket();
    return PacketResult::finished;
}

void TovinClient::_finishPacket()
{
    // Many changes in one packet lead to one publication here.
    if (_ledger.dirty()) {
        _ledger.clearDirty();
        _publish(false);
    }
}

void TovinClient::_removeTopFloor()
{
    if (currentFloor() <= 0)
        return;
    _ledger._removeTopFloor();
    // The undone floor is shown at once, never held back by the publication interval.
    _ledger.clearDirty();
    // With the dirty flag cleared, the _finishPacket that ends this packet does not publish the
    // same change again.
    _loadBalances();
    const LedgerUpdate update = _withState(_ledger.takeChanges());
    Q_EMIT onFloorChanged(update.currentFloor);
    Q_EMIT onDataChanged(update);
}

void TovinClient::_handleAnnouncement(const QByteArray& payload)
{
    // The floor takes bytes 0 to 3 and the hash bytes 8 to 39, so 40 is the least that can be
    // read.
    if (payload.size() < 40)
        return;
    const qint64 announced = qFromBigEndian<qint32>(payload.constData());
    const QByteArray hash = payload.mid(8, 32);
    // The first announcement on a connection is news even when the number is the old one:
    // those waiting for the client to be level can now trust it.
    const bool firstHere = !_announcedOnConnection;
    _announcedOnConnection = true;
    if (announced != _announcedFloor || firstHere) {
        _announcedFloor = announced;
        Q_EMIT announcedFloorChanged();
    }
    const QByteArray local = _ledger._hashOfFloor(currentFloor());
    // The announced hash belongs to the floor below the announced one, so it can be checked only
    // when exactly one floor is missing. With local floor 100, 105 just queries; 101 compares
    // hashes and on a mismatch drops floor 100, so the query starts from 99; 100 or less asks for
    // nothing.
    if (announced > currentFloor() + 1) {
        queryNext();
    } else if (announced == currentFloor() + 1) {
        if (!LedgerApplier::_listEquals(hash, local))
            _removeTopFloor();
        queryNext();
    }
    if (payload.size() > 44) {
        // Byte 44 is the text length, read unsigned so that 128 and above stay positive. A length
        // of 10 needs 55 bytes in all; a shorter payload is ignored without an error.
        const int n = quint8(payload.at(44));
        if (payload.size() >= 45 + n) {
            const auto text = decodeUtf8(payload.mid(45, n));
            if (!text)
                throw std::runtime_error("endpoint text is not valid UTF-8");
            _hosts._insertOrUpdateHost(*text);
        }
    }
}

void TovinClient::_handleAppInfo(const QByteArray& payload)
{
    if (payload.isEmpty())
        return;
    if (const auto info = RemoteAppInfo::fromJson(payload))
        Q_EMIT onAppInfo(*info);
    else
        qCDebug(lcNet) << "application version announcement dropped";
}

// The answer is matched to an upload by _uploads alone, as only the command is passed in. Refused
// items leave the outbox just like accepted ones.
void TovinClient::_deleteLastUploadData(int command)
{
    const auto uid = _uploads.answered(_uploadClock.elapsed());
    if (!uid)
        return;
    if (command != Protocol::cmdUploadAccepted) {
        // Gone from the outbox below: whoever must tell the user needs to know what it was.
        if (const auto item = _db.dartDao().item(*uid))
            Q_EMIT uploadRefused(*uid, command, item->content);
    }
    // Answers to the item's other copies find it gone.
    _db.dartDao().remove(*uid);
    _uploads.removed(*uid);
    // Emitted last, so listeners find the item already removed from the store and from _uploads.
    Q_EMIT uploadAnswered(*uid, command);
}
