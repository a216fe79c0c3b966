/*
 * Runs the node on TCP: it accepts connections, cuts their byte streams into packets and answers
 * the commands from the ledger. start() has to succeed before anything that uses the ledger is
 * called, since it creates the store and the ledger. Incoming data goes from _onReadable through
 * _handle to one handler per command; accepted uploads and gifts are then sent on to the connected
 * parties, new floors to all peers. Slots and public calls name a connection by id and look it up
 * in _peers, because a signal listener can drop it in the middle of other work.
 */
#include "devnode/devnode_server.h"

#include "core/network/packet_protocol.h"
#include "core/network/packet_stream_reader.h"
#include "core/network/protocol_commands.h"
#include "core/models/tx_record.h"
#include "devnode/devnode_store.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <exception>

Q_LOGGING_CATEGORY(lcDevnode, "ostrel.devnode")

namespace {

using namespace Protocol;

constexpr int addressSize = 32;
// An upload whose payer never sends its key is refused after this many tries.
constexpr int maxKeyWaits = 8;
constexpr qsizetype maxWantedKeys = 1024;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Six bytes give 12 hex digits, enough to follow an id through the log but not meant for comparing
// ids.
QString shortHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.left(6).toHex()); }

} // namespace

// The state of one connection. _peers holds it from accept until dropConnection moves it to
// _closed, where it stays until the stack that may still refer to it has unwound.
struct DevnodeServer::Peer
{
    explicit Peer(qint32 maxPayload) : reader(maxPayload) {}
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    PacketStreamReader reader;
    QByteArray address;              // announced with 192
    QSet<QByteArray> wantedKeys;     // addresses this connection asked keys for that were unknown
    QHash<QByteArray, int> keyWaits; // transaction id -> uploads deferred for want of the key
    bool closing = false;
};

// The seed is read from the _options member because the parameter has been moved from by then.
// Files and sockets are left to start().
DevnodeServer::DevnodeServer(DevnodeOptions options, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _refusals(_options.refuseSeed)
{}

DevnodeServer::~DevnodeServer()
{
    stop();
    // stop() may have queued a call that empties _closed, but a call queued for this object is
    // discarded when the object is destroyed, so the peers are freed here.
    _closed.clear();
}

bool DevnodeServer::start(QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        qCWarning(lcDevnode).noquote() << text;
        return false;
    };
    if (_server)
        return true;
    // Done before listening, so the stored chain is loaded when the first client connects. Without
    // a data file _store stays null and the ledger keeps everything in memory. An exception from
    // either constructor becomes a false result with its text in error.
    try {
        if (!_options.dataFile.isEmpty())
            _store = std::make_unique<DevnodeStore>(_options.dataFile);
        _ledger = std::make_unique<DevnodeLedger>(_store.get(), _options.maxUploadBytes);
    } catch (const std::exception& e) {
        _store.reset();
        return fail(QStringLiteral("cannot open %1: %2").arg(_options.dataFile, QString::fromUtf8(e.what())));
    }

    _server = new QTcpServer(this);
    if (!_server->listen(_options.listenAddress, _options.port)) {
        const QString why = _server->errorString();
        delete _server;
        _server = nullptr;
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(_options.listenAddress.toString())
                        .arg(_options.port)
                        .arg(why));
    }
    connect(_server, &QTcpServer::newConnection, this, &DevnodeServer::_onNewConnection);

    // An interval of 0 creates no timer; floors then come only from direct calls to makeFloor().
    if (_options.floorMs > 0) {
        _floorTimer = new QTimer(this);
        connect(_floorTimer, &QTimer::timeout, this, [this] { makeFloor(); });
        _floorTimer->start(_options.floorMs);
    }
    if (_options.pendingCheckMs > 0) {
        _pendingTimer = new QTimer(this);
        connect(_pendingTimer, &QTimer::timeout, this, &DevnodeServer::sendPendingCheck);
        _pendingTimer->start(_options.pendingCheckMs);
    }
    qCInfo(lcDevnode).noquote() << "listening on" << endpoint() << "at floor" << _ledger->topFloor();
    return true;
}

void DevnodeServer::stop()
{
    // Connections go first: the sockets are children of the QTcpServer and would be deleted with
    // it while _peers still pointed at them. The ledger is kept.
    dropAllConnections();
    delete _floorTimer;
    _floorTimer = nullptr;
    delete _pendingTimer;
    _pendingTimer = nullptr;
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
}

quint16 DevnodeServer::port() const { return _server ? _server->serverPort() : 0; }

QString DevnodeServer::endpoint() const
{
    // A wildcard address can be listened on but is no destination to hand to a client, so loopback
    // is named instead. The port comes from the listening socket, so the one the system picked
    // shows up when the option is 0.
    QString host = _options.listenAddress.toString();
    if (_options.listenAddress == QHostAddress(QHostAddress::AnyIPv4)
        || _options.listenAddress == QHostAddress(QHostAddress::Any))
        host = QStringLiteral("127.0.0.1");
    return QStringLiteral("%1:%2").arg(host).arg(port());
}

// ---------------------------------------------------------------------------------------------
// Connections

void DevnodeServer::_onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so they are taken until none
    // is left.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        auto* peer = new Peer(_options.maxPacketBytes);
        peer->id = _nextId++;
        peer->socket = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        _peers.insert(peer->id, peer);
        // The slots capture the id, not the pointer: a signal that arrives after the peer is gone
        // finds no entry in _peers and does nothing.
        const quint64 id = peer->id;
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { _onReadable(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { _onDisconnected(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { _onDisconnected(id); });
        qCInfo(lcDevnode) << "connection" << id << "opened";
        _send(*peer, cmdAppInfo, _appInfo());
        Q_EMIT connectionOpened(id);
    }
}

void DevnodeServer::_onReadable(quint64 id)
{
    Peer* peer = _peers.value(id);
    if (!peer)
        return;
    peer->reader.feed(peer->socket->readAll());
    // One read can bring several packets or only a part of one, so packets are taken until the
    // reader has no complete one left.
    while (true) {
        peer = _peers.value(id); // a handler or a listener may have dropped the connection
        if (!peer || peer->closing)
            return;
        std::optional<PacketStreamReader::Packet> packet = peer->reader.takePacket();
        if (!packet)
            break;
        ++_packetsReceived;
        Q_EMIT packetReceived(id, packet->cmd, packet->payload);
        peer = _peers.value(id);
        if (!peer || peer->closing)
            return;
        try {
            _handle(*peer, packet->cmd, packet->payload);
        } catch (const std::exception& e) {
            // A storage failure must not take the node down; the client reconnects.
            qCWarning(lcDevnode) << "connection" << id << "command" << packet->cmd << "failed:" << e.what();
            dropConnection(id);
            return;
        }
    }
    // Reached only through the break above, so peer was looked up in this same round and is still
    // valid.
    if (peer->reader.hasFramingFailure()) {
        qCWarning(lcDevnode) << "connection" << id << "announced a payload of" << peer->reader.failedLength()
                             << "bytes; closing it";
        dropConnection(id);
    }
}

void DevnodeServer::_onDisconnected(quint64 id)
{
    // A failing socket can report both errorOccurred and disconnected; whichever comes second
    // finds the id gone.
    if (_peers.contains(id))
        dropConnection(id);
}

bool DevnodeServer::dropConnection(quint64 connectionId)
{
    // Taken out of the map first, so a nested call for the same id gives false and
    // connectionClosed is emitted once.
    Peer* peer = _peers.take(connectionId);
    if (!peer)
        return false;
    peer->closing = true;
    QTcpSocket* socket = peer->socket;
    // Cut before abort(), whose disconnected signal would otherwise lead back into
    // _onDisconnected. The socket is deleted later because this may be running inside one of its
    // own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // The peer may still be referenced further up the stack (a listener dropping it from inside
    // a signal): free it once control is back in the event loop.
    if (_closed.empty())
        QMetaObject::invokeMethod(
            this, [this] { _closed.clear(); }, Qt::QueuedConnection);
    // Only the first peer added to an empty list queues the clean-up: dropping three connections
    // in a row queues one call, which frees all three.
    _closed.emplace_back(peer);
    qCInfo(lcDevnode) << "connection" << connectionId << "closed";
    Q_EMIT connectionClosed(connectionId);
    return true;
}

int DevnodeServer::dropAllConnections()
{
    int n = 0;
    // connectionIds() gives a copy, so the loop is not disturbed when entries vanish, even if a
    // connectionClosed listener drops further connections; those are not counted in n.
    for (quint64 id : connectionIds())
        n += dropConnection(id) ? 1 : 0;
    return n;
}

QList<quint64> DevnodeServer::connectionIds() const
{
    QList<quint64> ids = _peers.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// An address can be connected more than once, for instance when a client reconnects before its old
// socket is noticed as dead. Ids are handed out in rising order, so the highest one is the newest
// connection.
std::optional<quint64> DevnodeServer::connectionOf(const QByteArray& address) const
{
    std::optional<quint64> found;
    for (const Peer* p : _peers)
        if (p->address == address && (!found || p->id > *found))
            found = p->id;
    return found;
}

QByteArray DevnodeServer::addressOf(quint64 connectionId) const
{
    const Peer* p = _peers.value(connectionId);
    return p ? p->address : QByteArray();
}

// Writes the bytes exactly as given, without the packet framing that _send adds, and flushes at
// once instead of waiting for the event loop.
bool DevnodeServer::injectBytes(quint64 connectionId, const QByteArray& bytes)
{
    Peer* p = _peers.value(connectionId);
    if (!p || p->closing)
        return false;
    p->socket->write(bytes);
    p->socket->flush();
    return true;
}

bool DevnodeServer::sendPacket(quint64 connectionId, int cmd, const QByteArray& payload)
{
    Peer* p = _peers.value(connectionId);
    if (!p || p->closing)
        return false;
    _send(*p, cmd, payload);
    return true;
}

void DevnodeServer::_send(Peer& peer, int cmd, const QByteArray& payload)
{
    if (peer.closing)
        return;
    peer.socket->write(PacketProtocol::makePacket(cmd, payload));
}

// ---------------------------------------------------------------------------------------------
// Commands

void DevnodeServer::_handle(Peer& peer, quint8 cmd, const QByteArray& payload)
{
    switch (cmd) {
    case cmdHello:
        _onHello(peer, payload);
        break;
    case cmdPublicKey:
        _onPublicKey(peer, payload);
        break;
    case cmdAskPublicKey:
        _onAskPublicKey(peer, payload);
        break;
    case cmdTransaction:
        _onUpload(peer, payload);
        break;
    case cmdAskPendingList:
        _onAskPending(peer);
        break;
    case cmdQueryNext:
        _onQueryNext(peer, payload);
        break;
    default:
        // Server-side commands sent back to us and unknown codes mean nothing here.
        qCDebug(lcDevnode) << "connection" << peer.id << "sent command" << cmd << "- ignored";
        break;
    }
}

void DevnodeServer::_onHello(Peer& peer, const QByteArray& payload)
{
    if (payload.size() != addressSize)
        return;
    peer.address = payload;
    if (!_ledger->keyOf(payload)) {
        // The address alone proves nothing; the key (whose hash it must be) is needed before
        // uploads can be verified or a gift is made.
        _send(peer, cmdAskPublicKey, payload);
        return;
    }
    _giftIfDue(payload);
}

void DevnodeServer::_onPublicKey(Peer& peer, const QByteArray& payload)
{
    // The address is derived from the key itself and need not be the one this peer announced, so a
    // key may arrive through a connection other than its owner's.
    const std::optional<QByteArray> address = _ledger->storeKey(payload);
    if (!address) {
        qCInfo(lcDevnode) << "connection" << peer.id << "sent a key that is not an RSA public key";
        return;
    }
    Q_EMIT keyStored(*address);
    for (Peer* p : std::as_const(_peers)) {
        // remove() is true only while the address is in the set, so a waiting connection gets the
        // key once and its entry is released.
        if (p->wantedKeys.remove(*address))
            _send(*p, cmdPublicKey, payload);
    }
    // Completes what _onHello left open when it had to ask for the key first.
    if (peer.address == *address)
        _giftIfDue(*address);
}

void DevnodeServer::_onAskPublicKey(Peer& peer, const QByteArray& payload)
{
    if (payload.size() != addressSize)
        return;
    if (const std::optional<QByteArray> key = _ledger->keyOf(payload)) {
        _send(peer, cmdPublicKey, *key);
        return;
    }
    // Bounded: a connection asking for endless made-up addresses must not grow the node.
    if (peer.wantedKeys.size() < maxWantedKeys)
        peer.wantedKeys.insert(payload);
    // The owner's answer comes back through _onPublicKey, which passes the key to the connections
    // that hold the address in wantedKeys. With no owner connected, the entry waits until the key
    // arrives some other way.
    if (const std::optional<quint64> owner = connectionOf(payload))
        sendPacket(*owner, cmdAskPublicKey, payload);
}

void DevnodeServer::_onUpload(Peer& peer, const QByteArray& payload)
{
    if (_uploadsUnanswered) {
        qCInfo(lcDevnode) << "connection" << peer.id << "upload left unanswered";
        return;
    }
    // bounded(100) gives 0 to 99: at 10 percent the draws 0 to 9 refuse, at 100 every draw does.
    // At 0 the block is skipped and no number is drawn.
    if (_options.refusePercent > 0) {
        // Drawn for every upload, so a seed gives the same refusals for the same traffic. Each
        // copy is drawn anew: a transaction refused once may be taken when a copy still on its
        // way, or sent again, arrives, as with a server that was busy or briefly held a
        // conflicting spend. A client must therefore never take a refusal for a verdict.
        const bool refuse = int(_refusals.bounded(100)) < _options.refusePercent;
        const QByteArray txId = TxRecord::transactionId(payload);
        if (refuse && !_ledger->knowsTransaction(txId)) {
            ++_uploadsRejected;
            // _uploadsUnspendable is left alone here; it counts only refusals that came from the
            // ledger's own verdict.
            ++_uploadsRefusedAtRandom;
            _send(peer, cmdUploadUnspendable, QByteArray());
            qCInfo(lcDevnode) << "connection" << peer.id << "upload" << shortHex(txId) << "refused by the refusal draw";
            Q_EMIT uploadAnswered(peer.id, cmdUploadUnspendable, txId);
            return;
        }
    }
    const DevnodeLedger::UploadResult r = _ledger->submit(payload);
    int answer = cmdUploadInvalid;
    switch (r.verdict) {
    // A repeated upload gets the same positive answer as the first, but is neither counted nor
    // sent to the parties again.
    case DevnodeLedger::Verdict::accepted:
    case DevnodeLedger::Verdict::known:
        answer = cmdUploadAccepted;
        break;
    case DevnodeLedger::Verdict::unknownKey: {
        // The client sends the upload again every second; ask for the key and answer nothing, so
        // the retry after the key has come goes through. Refuse once it clearly is not coming.
        int& waits = peer.keyWaits[r.txId];
        // Tries 1 to 8 wait; the ninth is refused and its counter removed, so a later copy would
        // start at 1 again. When the payer is not the address this peer announced, the first test
        // fails and the upload is refused without waiting.
        if (peer.address == r.payer && ++waits <= maxKeyWaits) {
            _send(peer, cmdAskPublicKey, r.payer);
            qCInfo(lcDevnode) << "connection" << peer.id << "upload" << shortHex(r.txId) << "waits for its payer's key";
            return;
        }
        peer.keyWaits.remove(r.txId);
        answer = cmdUploadInvalid;
        break;
    }
    case DevnodeLedger::Verdict::malformed:
    case DevnodeLedger::Verdict::tooLarge:
    case DevnodeLedger::Verdict::badSignature:
        answer = cmdUploadInvalid;
        break;
    case DevnodeLedger::Verdict::unspendable:
    case DevnodeLedger::Verdict::overspent:
        answer = cmdUploadUnspendable;
        break;
    }
    peer.keyWaits.remove(r.txId);
    // The answer goes out before the record is passed on, so an uploader that is itself a party
    // reads the acceptance first and its own transaction after it.
    _send(peer, answer, QByteArray());
    if (r.verdict == DevnodeLedger::Verdict::accepted) {
        ++_uploadsAccepted;
        qCInfo(lcDevnode) << "connection" << peer.id << "upload" << shortHex(r.txId) << "accepted"
                          << "at floor" << _ledger->topFloor();
        _sendToParties(r.txId, payload);
    } else if (answer != cmdUploadAccepted) {
        ++_uploadsRejected;
        if (answer == cmdUploadUnspendable)
            ++_uploadsUnspendable;
        qCInfo(lcDevnode).noquote() << "connection" << peer.id << "upload" << shortHex(r.txId) << "refused with"
                                    << answer << "at floor" << _ledger->topFloor() << "-" << r.reason;
    }
    Q_EMIT uploadAnswered(peer.id, answer, r.txId);
}

void DevnodeServer::_onAskPending(Peer& peer)
{
    QByteArray list;
    // Before a hello the address is empty and the reply is an empty list. Records are joined with
    // nothing between them.
    if (!peer.address.isEmpty())
        for (const QByteArray& record : _ledger->pendingFor(peer.address))
            list += record;
    _send(peer, cmdPendingList, list);
}

void DevnodeServer::_onQueryNext(Peer& peer, const QByteArray& payload)
{
    // The request is a big-endian floor number in 4 bytes, then the 32-byte hash of that floor;
    // bytes after these 36 are ignored.
    if (payload.size() < 4 + addressSize)
        return;
    const qint32 floor = qFromBigEndian<qint32>(payload.constData());
    const QByteArray hash = payload.mid(4, 32);
    if (floor < 0)
        return;
    // A client ahead of the chain, or on another branch, drops its top floor and asks again,
    // one floor at a time, until it stands on a floor this chain shares.
    if (floor > _ledger->topFloor() || (floor > 0 && _ledger->hashOf(floor) != hash)) {
        // With a chain of 10 floors, a client at 12 is told to drop 12, then 11, as both lie above
        // the top. At 10 the hashes are compared, and a difference sends it on to 9. Floor 0 is
        // accepted without a comparison, so the descent ends there at the latest.
        _send(peer, cmdDropTopFloor, QByteArray());
        return;
    }
    const QList<const DevnodeFloor*> floors =
        _ledger->floorsAfter(floor, _options.maxFloorsPerBundle, _options.maxBundleBytes);
    if (floors.isEmpty())
        return; // up to date: an empty bundle would only make the client ask again at once
    // With the default of 64 floors, a client at floor 100 of 300 gets 101 to 164, or fewer when
    // the size limit comes first.
    QByteArray bundle;
    for (const DevnodeFloor* f : floors)
        bundle += f->encodeBlock();
    _send(peer, cmdBlockBundle, bundle);
}

void DevnodeServer::_giftIfDue(const QByteArray& address)
{
    if (_options.giftValue <= 0 || !_ledger->keyOf(address))
        return;
    // Pending outputs count, so a gift that is in no floor yet already prevents a second one. With
    // the defaults, 40,000,000 units are below the limit of 100,000,000 and the gift lifts them to
    // 1,040,000,000.
    if (_ledger->balanceOf(address, true) >= _options.giftBelow)
        return;
    const std::optional<qint64> last = _ledger->lastGiftMs(address);
    const qint64 now = nowMs();
    if (last && now - *last < _options.giftIntervalMs)
        return;
    const QByteArray record = _ledger->mint(address, _options.giftValue, now);
    qCInfo(lcDevnode) << "gift of" << _options.giftValue << "units to" << shortHex(address);
    _sendToParties(TxRecord::transactionId(record), record);
    Q_EMIT giftMade(address, _options.giftValue);
}

// Goes to every connection that announced one of the parties, the payer's included; two
// connections with the same address both get the record.
void DevnodeServer::_sendToParties(const QByteArray& txId, const QByteArray& record)
{
    const QSet<QByteArray> parties = _ledger->partiesOf(txId);
    for (Peer* p : std::as_const(_peers))
        if (!p->address.isEmpty() && parties.contains(p->address))
            _send(*p, cmdTransaction, record);
}

// ---------------------------------------------------------------------------------------------
// Floors and tools

qint32 DevnodeServer::makeFloor()
{
    const DevnodeFloor& f = _ledger->makeFloor(nowMs() / 1000);
    // Copied because the reference points into the ledger's list of floors, which listeners called
    // further down could change.
    const qint32 number = f.number;
    qCDebug(lcDevnode) << "floor" << number << "with" << f.records.size() << "transactions";
    _announce(number);
    // Someone who stays connected and runs low is topped up too, not only at the next connect.
    QSet<QByteArray> connected;
    // Collected before any gift is made: _giftIfDue emits giftMade, and a listener that drops a
    // connection would change _peers during the loop. The set also makes an address with two
    // connections come up once.
    for (const Peer* p : std::as_const(_peers))
        if (!p->address.isEmpty())
            connected.insert(p->address);
    // These gifts are minted after the floor was closed, so they are pending and wait for a later
    // one.
    for (const QByteArray& address : std::as_const(connected))
        _giftIfDue(address);
    Q_EMIT floorMade(number);
    return number;
}

int DevnodeServer::replaceTopFloors(int n)
{
    const int replaced = _ledger->replaceTopFloors(n, nowMs() / 1000);
    if (replaced > 0) {
        qCInfo(lcDevnode) << "replaced the top" << replaced << "floors up to" << _ledger->topFloor();
        // Announcing the new top is enough. A client standing on a removed floor learns of it with
        // its next query, when its hash no longer matches and _onQueryNext tells it to drop
        // floors.
        _announce(_ledger->topFloor());
    }
    return replaced;
}

// Skips the balance and interval checks of _giftIfDue and emits no giftMade. The ledger still
// records the time as the address's last gift, so this also postpones the next automatic one.
QByteArray DevnodeServer::mint(const QByteArray& address, qint64 value)
{
    const QByteArray record = _ledger->mint(address, value, nowMs());
    const QByteArray txId = TxRecord::transactionId(record);
    _sendToParties(txId, record);
    return txId;
}

void DevnodeServer::sendPendingCheck()
{
    for (Peer* p : std::as_const(_peers))
        _send(*p, cmdPendingCheck, QByteArray());
}

void DevnodeServer::_announce(qint32 floor)
{
    const QByteArray payload = _announcement(floor);
    for (Peer* p : std::as_const(_peers))
        _send(*p, cmdFloorAnnouncement, payload);
}

QByteArray DevnodeServer::_announcement(qint32 floor) const
{
    const DevnodeFloor* f = _ledger->floorAt(floor);
    QByteArray payload(44, '\0');
    qToBigEndian<qint32>(floor, payload.data());
    payload.replace(8, 32, f ? f->prevHash : DevnodeLedger::zeroAddress());
    const QByteArray text =
        (_options.announcedEndpoint.isEmpty() ? endpoint() : _options.announcedEndpoint).toUtf8().left(255);
    payload.append(char(quint8(text.size())));
    payload += text;
    return payload;
}

QByteArray DevnodeServer::_appInfo() const
{
    QJsonObject o;
    o.insert(QStringLiteral("ver_code"), double(_options.verCode));
    o.insert(QStringLiteral("ver_name"), _options.verName);
    o.insert(QStringLiteral("ver_desc"), _options.verDesc);
    o.insert(QStringLiteral("ver_link"), _options.verLink);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
