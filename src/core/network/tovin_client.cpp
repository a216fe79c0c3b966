// TovinClient: construction, the receive and transmit loops, sending, publication.

#include "core/network/tovin_client.h"

#include "core/crypto/local_seal.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/database/storage_fault.h"
#include "core/network/packet_protocol.h"
#include "core/platform/app_paths.h"
#include "core/platform/log_net.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <exception>
#include <limits>
#include <utility>

namespace {

// Qt keeps at most this much unread data per socket; while a bundle is being processed the
// client stops reading, so a fast server is held back by TCP flow control instead of filling
// memory.
constexpr qint64 socketReadBufferSize = 4 * 1024 * 1024;
// Bytes taken from the socket per step of the packet pump.
constexpr qint64 readChunkSize = 1024 * 1024;

UploadTracker::Periods uploadPeriods(const TovinClientConfig& c)
{
    UploadTracker::Periods p;
    p.answerPeriodMs = c.answerPeriodMs > 0 ? c.answerPeriodMs : qMax(1, c.transmitPeriodMs);
    p.lateAnswerMs = c.lateAnswerMs > 0 ? c.lateAnswerMs : 4 * p.answerPeriodMs;
    p.triesBeforeYield = c.uploadTriesBeforeYield;
    return p;
}

} // namespace

QString TovinClientConfig::defaultSeedEndpoint() { return AppPaths::seedEndpoint(); }

TovinClient::TovinClient(AppDatabase& db, SecurityService& security, Config config, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _config(std::move(config)),
      _ledger(db, this) // a child, so it follows the client to another thread
      ,
      _hosts(db, _config.seedEndpoint, _config.maxStoredEndpoints, _config.maxEndpointsPerConnection),
      _txTimer(new QTimer(this)),
      _uploads(uploadPeriods(_config)),
      _uploadTimer(new QTimer(this)),
      _storageRetryTimer(new QTimer(this)),
      _publishTimer(new QTimer(this))
{
    _uploadClock.start();
    _catchUpTimer = new QTimer(this);
    _catchUpTimer->setSingleShot(true);
    _catchUpTimer->setInterval(catchUpQuietMs);
    connect(_catchUpTimer, &QTimer::timeout, this, [this] { _setCatchingUp(false); });
    if (!_config.clock)
        _config.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    _ledger.setReservationHold(_config.reservationHoldMs, _config.clock);
    _uploadTimer->setSingleShot(true);
    connect(_uploadTimer, &QTimer::timeout, this, &TovinClient::uploadNow);
    qRegisterMetaType<ConnectionStatus>("ConnectionStatus");
    qRegisterMetaType<NewMessageNotification>("NewMessageNotification");
    qRegisterMetaType<RemoteAppInfo>("RemoteAppInfo");
    qRegisterMetaType<LedgerUpdate>("LedgerUpdate");
    connect(&_ledger, &LedgerApplier::onNewMessage, this, &TovinClient::onNewMessage);
    connect(&_ledger, &LedgerApplier::currentFloorChanged, this, &TovinClient::currentFloorChanged);
    connect(&_ledger, &LedgerApplier::floorTimeChanged, this, &TovinClient::floorTimeChanged);
    if (_config.keyRequestCycles < 1)
        _config.keyRequestCycles = 1;
    _txTimer->setInterval(qMax(1, _config.transmitPeriodMs));
    connect(_txTimer, &QTimer::timeout, this, [this] { _txCycle(_gen); });
    _storageRetryTimer->setSingleShot(true);
    _rxPauseTimer = new QTimer(this);
    _rxPauseTimer->setSingleShot(true);
    connect(_rxPauseTimer, &QTimer::timeout, this, [this] { _rxStep(_rxPauseGen); });
    _publishTimer->setSingleShot(true);
    connect(_publishTimer, &QTimer::timeout, this, [this] {
        try {
            _flushPublish();
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "balance refresh failed:" << e.what();
        }
    });
}

TovinClient::~TovinClient()
{
    _running = false;
    ++_gen;
    _txTimer->stop();
    _bundle.reset(); // nobody listens any more
    _closeSocket();
}

QString TovinClient::statusName() const
{
    switch (_status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("disconnected");
    case ConnectionStatus::connecting:
        return QStringLiteral("connecting");
    case ConnectionStatus::connected:
        return QStringLiteral("connected");
    }
    return QStringLiteral("disconnected");
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TovinClient::start()
{
    if (_running || _disposed)
        return;
    _running = true;
    const quint64 gen = ++_gen;
    try {
        _db.database();
        _hosts.restart();
        _ledger.reloadFloorFromStore();
        _loadBalances();
    } catch (...) {
        _running = false;
        ++_gen;
        throw;
    }
    Q_EMIT runningChanged();
    LedgerUpdate update = _withState(_ledger.takeChanges());
    // What the store held before this run counts as changed: listeners load it now.
    update.floorsChanged = update.recordsChanged = update.contactsChanged = true;
    update.unnamedRecords = update.recordsRemoved = true;
    Q_EMIT onFloorChanged(update.currentFloor);
    Q_EMIT onDataChanged(update);
    _txCounter = 0;
    QTimer::singleShot(0, this, [this, gen] { _startRxLoop(gen); });
    QTimer::singleShot(0, this, [this, gen] { _startTxLoop(gen); });
}

void TovinClient::stop()
{
    const bool wasRunning = _running;
    _running = false;
    ++_gen;
    _txTimer->stop();
    _uploadTimer->stop();
    _storageRetryTimer->stop();
    _rxPauseTimer->stop();
    _redialNow = false;
    if (_bundle) {
        // The blocks handled so far are committed; what the screens show must match them.
        const bool floorsAdded = _bundle->floorsAdded;
        _dropBundle();
        _endRequested = false;
        try {
            if (floorsAdded || _ledger.dirty()) {
                _ledger.clearDirty();
                _refreshBalances();
            }
            if (floorsAdded)
                Q_EMIT onFloorChanged(currentFloor());
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "balance refresh on stop failed:" << e.what();
        }
    }
    if (_publishPending) {
        try {
            _flushPublish();
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "balance refresh on stop failed:" << e.what();
        }
    }
    _closeSocket();
    _reader.clear();
    _updateStatus(ConnectionStatus::disconnected);
    if (wasRunning)
        Q_EMIT runningChanged();
}

void TovinClient::clearLedgerState()
{
    stop();
    _ledger.forgetFloor();
    if (_balance != 0) {
        _balance = 0;
        Q_EMIT balanceChanged();
    }
    if (_payableBalance != 0) {
        _payableBalance = 0;
        Q_EMIT payableBalanceChanged();
    }
    // The floor a server announced belonged to the old run; a new account hears it again.
    if (_announcedFloor != 0) {
        _announcedFloor = 0;
        Q_EMIT announcedFloorChanged();
    }
    _walletCount = -1;
    LedgerUpdate update;
    update.floorsChanged = update.recordsChanged = update.contactsChanged = true;
    update.unnamedRecords = update.recordsRemoved = true;
    Q_EMIT onFloorChanged(0);
    Q_EMIT onDataChanged(update);
}

void TovinClient::dispose()
{
    stop();
    _disposed = true;
    // The channels are closed: nothing is emitted from now on.
    blockSignals(true);
}

// ---------------------------------------------------------------------------------------------
// Receive loop

bool TovinClient::_alive(quint64 gen, quint64 connectionId) const
{
    return _running && gen == _gen && connectionId == _connectionId;
}

void TovinClient::_startRxLoop(quint64 gen)
{
    if (!_running || gen != _gen)
        return;
    _rxStep(gen);
}

void TovinClient::_rxStep(quint64 gen)
{
    if (!_running || gen != _gen)
        return;
    _updateStatus(ConnectionStatus::connecting);
    if (!_running || gen != _gen)
        return; // a listener stopped the client

    QString endpoint;
    try {
        endpoint = _hosts._pickOneHost();
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "choosing an endpoint failed:" << e.what();
        _rxPause(gen);
        return;
    }
    QString host;
    qint64 port = 0;
    if (!HostPicker::_parseHost(endpoint, host, port)) {
        qCInfo(lcNet) << "endpoint cannot be split:" << endpoint;
        _rxPause(gen); // the status stays connecting
        return;
    }

    // With a proxy, the connection is the proxy's and the endpoint goes to it as it is written:
    // its name is never looked up here. Without one, an onion name could only leak.
    const bool proxied = _proxy.enabled();
    std::optional<Socks5Handshake> socks;
    ProxyFault cannotDial = ProxyFault::none;
    if (proxied) {
        QString password = _proxy.password;
        if (!_proxy.user.isEmpty() && !_proxy.sealedPassword.isEmpty()) {
            const auto seal = _security.localSeal();
            const LocalSeal::Result opened =
                seal ? seal->open(_proxy.sealedPassword, ProxyRoute::sealIdentity()) : LocalSeal::Result{};
            if (opened.status == LocalSeal::Opened::ok)
                password = QString::fromUtf8(opened.plain);
            else
                cannotDial = ProxyFault::password;
        }
        if (_proxy.port == 0)
            cannotDial = ProxyFault::unreachable;
        socks.emplace(host, quint16(qMin<qint64>(port, 65535)), _proxy.user, password);
        if (cannotDial == ProxyFault::none && socks->start().isEmpty())
            cannotDial = ProxyFault::refused; // a name or credential SOCKS5 cannot carry
    } else if (isOnionHost(host)) {
        qCInfo(lcNet) << "an onion endpoint is dialled through a proxy only:" << endpoint;
        _rxPause(gen); // the status stays connecting
        return;
    }

    const quint64 id = ++_connectionId;
    _reader.clear();
    _pendingReceived = false;
    _announcedOnConnection = false;
    _endRequested = false;
    _connectionUp = false;
    _hosts.connectionStarted();
    if (port > 65535) {
        // No such TCP port: the connect fails as the system would refuse it.
        qCInfo(lcNet) << "port out of range:" << endpoint;
        _endConnection(gen, id, QStringLiteral("port out of range"));
        return;
    }
    if (cannotDial != ProxyFault::none) {
        _failAtProxy(gen, id, cannotDial,
                     cannotDial == ProxyFault::password ? QStringLiteral("the stored proxy password cannot be opened")
                         : cannotDial == ProxyFault::unreachable
                         ? QStringLiteral("the proxy has no port")
                         : QStringLiteral("the endpoint or the credentials are too long"));
        return;
    }

    auto* socket = new QTcpSocket(this);
    _socket = socket;
    _socks = std::move(socks);
    _proxyTcpUp = false;
    // Never a proxy of Qt's own choosing: the route is the one set here.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setReadBufferSize(socketReadBufferSize);
    connect(socket, &QTcpSocket::connected, this, [this, gen, id, socket] {
        if (!_alive(gen, id) || socket != _socket)
            return;
        if (!_socks) {
            _onConnected(gen, id);
            return;
        }
        _proxyTcpUp = true;
        socket->write(_socks->start());
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, gen, id, socket] {
        if (!_alive(gen, id) || socket != _socket)
            return;
        if (_socks)
            _onProxyReadable(gen, id);
        else
            _onReadable(gen, id);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, gen, id, socket] {
        if (_alive(gen, id) && socket == _socket)
            _onBytesWritten();
    });
    // Before the tunnel is up, an end is the proxy's: it could not be reached, or it hung up.
    connect(socket, &QTcpSocket::disconnected, this, [this, gen, id, socket] {
        if (!_alive(gen, id) || socket != _socket)
            return;
        if (_socks)
            _failAtProxy(gen, id, ProxyFault::refused, QStringLiteral("the proxy closed the connection"));
        else
            _endConnection(gen, id, QStringLiteral("closed by the server"));
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, gen, id, socket] {
        if (!_alive(gen, id) || socket != _socket)
            return;
        if (_socks)
            _failAtProxy(gen, id, _proxyTcpUp ? ProxyFault::refused : ProxyFault::unreachable, socket->errorString());
        else
            _endConnection(gen, id, socket->errorString());
    });
    const int timeoutMs = proxied ? _config.proxyConnectTimeoutMs : _config.connectTimeoutMs;
    QTimer::singleShot(qMax(1, timeoutMs), this, [this, gen, id] {
        if (!_alive(gen, id) || _connectionUp)
            return;
        if (_socks)
            _failAtProxy(gen, id, _proxyTcpUp ? ProxyFault::serverUnreachable : ProxyFault::unreachable,
                         QStringLiteral("connect through the proxy timed out"));
        else
            _endConnection(gen, id, QStringLiteral("connect timed out"));
    });
    if (proxied) {
        qCDebug(lcNet) << "connecting to" << endpoint << "through the proxy" << _proxy.endpoint();
        socket->connectToHost(_proxy.host, _proxy.port);
    } else {
        qCDebug(lcNet) << "connecting to" << host << port;
        socket->connectToHost(host, quint16(port));
    }
}

void TovinClient::_onProxyReadable(quint64 gen, quint64 id)
{
    const Socks5Handshake::Result result = _socks->feed(_socket->readAll());
    if (!result.write.isEmpty())
        _socket->write(result.write);
    if (result.step == Socks5Handshake::Step::failed) {
        _failAtProxy(gen, id, result.fault, result.why);
        return;
    }
    if (result.step == Socks5Handshake::Step::more)
        return;
    // The tunnel is up: from here on the socket is the server's connection, and what came with
    // the proxy's reply is the server's first bytes.
    _socks.reset();
    _setProxyFault(ProxyFault::none);
    _reader.feed(result.rest);
    _onConnected(gen, id);
    if (_alive(gen, id) && !_bundle && !_pumping)
        _pumpPackets(gen, id);
}

void TovinClient::_failAtProxy(quint64 gen, quint64 id, ProxyFault fault, const QString& why)
{
    if (!_alive(gen, id))
        return;
    qCInfo(lcNet) << "proxy" << _proxy.endpoint() << "failed:" << why;
    _setProxyFault(fault);
    _endConnection(gen, id, why);
}

void TovinClient::_setProxyFault(ProxyFault fault)
{
    if (fault == _proxyFault)
        return;
    _proxyFault = fault;
    Q_EMIT onProxyState(_proxy.endpoint(), int(_proxyFault));
}

void TovinClient::setProxy(const ProxyRoute& route)
{
    if (route == _proxy)
        return;
    _proxy = route;
    _hosts.setProxied(_proxy.enabled());
    _proxyFault = ProxyFault::none;
    Q_EMIT onProxyState(_proxy.endpoint(), int(_proxyFault));
    if (!_running)
        return;
    qCInfo(lcNet) << "connection setting changed:"
                  << (_proxy.enabled() ? QStringLiteral("through the proxy ") + _proxy.endpoint()
                                       : QStringLiteral("direct"));
    if (_rxPauseTimer->isActive()) {
        _rxPauseTimer->stop();
        _rxStep(_gen);
    } else if (_socket || _bundle) {
        _redialNow = true;
        _endConnection(_gen, _connectionId, QStringLiteral("the connection setting changed"));
    }
}

void TovinClient::_rxPause(quint64 gen)
{
    _rxPauseGen = gen;
    _rxPauseTimer->start(std::exchange(_redialNow, false) ? 0 : qMax(0, _config.reconnectPauseMs));
}

void TovinClient::_onConnected(quint64 gen, quint64 id)
{
    _connectionUp = true;
    _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _updateStatus(ConnectionStatus::connected);
    _pendingReceived = false;
    // Answers come on the connection that carried the upload; a new one starts with none owed.
    _uploads.connectionStarted();
    _uploadTimer->stop();
    if (!_alive(gen, id))
        return;
    try {
        if (const auto account = _security.currentAccount())
            sendData(Protocol::cmdHello, account->addressHash);
        queryNext();
    } catch (const std::exception& e) {
        _endConnection(gen, id, QString::fromUtf8(e.what()));
        return;
    }
    if (_alive(gen, id))
        _onReadable(gen, id);
}

void TovinClient::_onReadable(quint64 gen, quint64 id)
{
    if (_bundle || _pumping)
        return; // the packet being processed finishes first; reading resumes after it
    QElapsedTimer clock;
    clock.start();
    while (_alive(gen, id) && _socket && _socket->bytesAvailable() > 0) {
        _reader.feed(_socket->read(readChunkSize));
        _pumpPackets(gen, id);
        if (_bundle)
            return;
        if (clock.elapsed() >= _config.bundleSliceMs && _socket && _socket->bytesAvailable() > 0) {
            // A server streaming small packets gets the same treatment as a long bundle: the
            // window gets a turn, then reading goes on where it stopped.
            QTimer::singleShot(0, this, [this, gen, id] {
                if (_alive(gen, id))
                    _onReadable(gen, id);
            });
            return;
        }
    }
}

void TovinClient::_pumpPackets(quint64 gen, quint64 id)
{
    _pumping = true;
    while (_alive(gen, id) && !_bundle) {
        auto packet = _reader.takePacket();
        if (!packet)
            break;
        PacketResult result = PacketResult::finished;
        try {
            _onConnection = true;
            result = _parseCmd(packet->cmd, packet->payload, true);
            _hosts.serverAnswered();
        } catch (const std::exception& e) {
            _pumping = false;
            _recoverAfterFailure();
            qCWarning(lcNet) << "packet" << packet->cmd << "failed:" << e.what();
            if (!_handleStorageFailure(e, gen))
                _endConnection(gen, id, QString::fromUtf8(e.what()));
            return;
        }
        if (result == PacketResult::pending)
            break;
    }
    _pumping = false;
    if (_alive(gen, id) && !_bundle && _reader.hasFramingFailure()) {
        qCWarning(lcNet) << "framing failure, announced length" << _reader.failedLength();
        _endConnection(gen, id, QStringLiteral("framing failure"));
    }
}

void TovinClient::_endConnection(quint64 gen, quint64 id, const QString& why)
{
    if (!_alive(gen, id))
        return;
    if (_bundle) {
        // A bundle already received is finished before the connection goes.
        _endRequested = true;
        return;
    }
    qCInfo(lcNet) << "connection ended:" << why;
    ++_connectionId; // callbacks of this connection are stale from now on
    _hosts.connectionEnded();
    _closeSocket();
    _reader.clear();
    if (_running) {
        _updateStatus(ConnectionStatus::disconnected);
        _rxPause(gen);
    }
}

// ---------------------------------------------------------------------------------------------
// Transmit loop

void TovinClient::_startTxLoop(quint64 gen)
{
    if (!_running || gen != _gen)
        return;
    _txTimer->start();
}

void TovinClient::_txCycle(quint64 gen)
{
    if (!_running || gen != _gen)
        return;
    ++_txCounter;
    if (_status != ConnectionStatus::connected || !_socket || !_connectionUp)
        return;
    try {
        if (_txCounter % _config.keyRequestCycles == _config.keyRequestCycles - 1) {
            if (const auto address = _db.contactDao().getRandNoPublic())
                sendData(Protocol::cmdAskPublicKey, *address);
        }
        _pumpUploads();
    } catch (const std::exception& e) {
        // Nothing else can handle it here; the next cycle tries again.
        qCWarning(lcNet) << "transmit cycle failed:" << e.what();
    }
}

void TovinClient::uploadNow()
{
    try {
        _pumpUploads();
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "upload failed:" << e.what();
    }
}

void TovinClient::_pumpUploads()
{
    if (!_running || _status != ConnectionStatus::connected || !_socket || !_connectionUp)
        return;
    const QList<DartDao::Entry> queue = _db.dartDao().entries();
    qint64 now = _uploadClock.elapsed();
    if (const auto uid = _uploads.next(queue, now, _socket->bytesToWrite() == 0)) {
        if (const auto item = _db.dartDao().item(*uid)) {
            _sendToRemote(item->content);
            ++_uploadCopies;
            now = _uploadClock.elapsed();
            _uploads.copyWritten(*uid, now, !_socket || _socket->bytesToWrite() == 0);
        }
    }
    const qint64 wait = _uploads.msUntilChange(now);
    if (wait >= 0)
        _uploadTimer->start(int(qMin<qint64>(wait + 1, std::numeric_limits<int>::max())));
    else
        _uploadTimer->stop();
}

void TovinClient::_onBytesWritten()
{
    if (!_socket || _socket->bytesToWrite() > 0)
        return;
    const qint64 now = _uploadClock.elapsed();
    _uploads.bufferDrained(now);
    const qint64 wait = _uploads.msUntilChange(now);
    if (wait >= 0)
        _uploadTimer->start(int(qMin<qint64>(wait + 1, std::numeric_limits<int>::max())));
}

qint64 TovinClient::pendingWriteBytes() const { return _socket ? _socket->bytesToWrite() : 0; }

UploadTracker::State TovinClient::uploadState(qint64 uid) const
{
    return _uploads.stateOf(uid, _uploadClock.elapsed());
}

// ---------------------------------------------------------------------------------------------
// Sending

void TovinClient::sendData(int cmd, const QByteArray& payload)
{
    _sendToRemote(PacketProtocol::makeHeader(cmd, payload) + payload);
}

void TovinClient::_sendToRemote(const QByteArray& bytes)
{
    // A socket that is still connecting is no connection yet: Qt would queue the bytes and send
    // them later, out of order with the greeting.
    if (!_socket || !_connectionUp)
        return;
    if (_socket->write(bytes) != bytes.size())
        qCDebug(lcNet) << "write failed; the packet is lost";
    _socket->flush();
}

void TovinClient::_closeSocket()
{
    if (_socket) {
        QTcpSocket* socket = _socket;
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    _connectionUp = false;
    _proxyTcpUp = false;
    _socks.reset();
    _setCatchingUp(false);
}

void TovinClient::_setCatchingUp(bool catchingUp)
{
    if (catchingUp)
        _catchUpTimer->start();
    else
        _catchUpTimer->stop();
    if (catchingUp == _catchingUp)
        return;
    _catchingUp = catchingUp;
    Q_EMIT catchingUpChanged();
}

// ---------------------------------------------------------------------------------------------
// State

void TovinClient::_updateStatus(ConnectionStatus status)
{
    if (status == _status)
        return;
    _status = status;
    Q_EMIT statusChanged();
    Q_EMIT onStatus(status);
}

void TovinClient::_refreshBalances()
{
    _loadBalances();
    Q_EMIT onDataChanged(_withState(_ledger.takeChanges()));
}

void TovinClient::publishLocalRecordChanges()
{
    _loadBalances();
    LedgerUpdate update = _withState({});
    // A send reserves records; it stores and deletes none.
    update.recordsChanged = update.unnamedRecords = true;
    Q_EMIT onDataChanged(update);
}

LedgerUpdate TovinClient::_withState(LedgerUpdate changes) const
{
    changes.currentFloor = currentFloor();
    changes.floorTime = floorTime();
    changes.balance = _balance;
    changes.payableBalance = _payableBalance;
    changes.walletCount = _walletCount;
    return changes;
}

void TovinClient::_publish(bool floorsChanged)
{
    _publishPending = true;
    _floorPublishPending = _floorPublishPending || floorsChanged;
    // The sums walk every unspent row, so with a long history they are spaced out further: at
    // most a twentieth of a catch-up goes to them, however many rows there are.
    const int configured = _config.publishIntervalMs;
    const qint64 interval = configured <= 0 ? 0 : qMax<qint64>(configured, 20 * _publishCostMs);
    // Once the client has reached the newest floor a server announced, nothing more is coming
    // soon: show it at once.
    const bool caughtUp = _announcedFloor > 0 && currentFloor() >= _announcedFloor;
    if (!_onConnection || interval <= 0 || caughtUp || !_lastPublish.isValid() || _lastPublish.elapsed() >= interval) {
        _flushPublish();
        return;
    }
    if (!_publishTimer->isActive())
        _publishTimer->start(int(qMax<qint64>(1, interval - _lastPublish.elapsed())));
}

void TovinClient::_flushPublish()
{
    _publishTimer->stop();
    if (!_publishPending)
        return;
    const bool floors = _floorPublishPending;
    _publishPending = false;
    _floorPublishPending = false;
    _lastPublish.start();
    _refreshBalances();
    _publishCostMs = _lastPublish.elapsed();
    if (floors)
        Q_EMIT onFloorChanged(currentFloor());
}

void TovinClient::_loadBalances()
{
    // The wallet's count comes with the sums: the same walk of the unspent rows, here on the
    // engine's thread instead of on the UI thread after every publication.
    const RecordDao::Sums sums = _db.recordDao().getSums(currentFloor());
    const qint64 balance = sums.balance;
    const qint64 payable = sums.payable;
    _walletCount = sums.walletCount;
    if (balance != _balance) {
        _balance = balance;
        Q_EMIT balanceChanged();
    }
    if (payable != _payableBalance) {
        _payableBalance = payable;
        Q_EMIT payableBalanceChanged();
    }
}

void TovinClient::_recoverAfterFailure()
{
    // A failed statement rolled its transaction back; the floor held in memory may be ahead of
    // the store, and the sums may lag behind what was committed before the failure.
    try {
        _ledger.reloadFloorFromStore();
        _ledger.clearDirty();
        // A rolled-back slice may have taken rows that were named as stored.
        _ledger.noteRecordsRemoved();
        _refreshBalances();
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "state reload after a failure failed:" << e.what();
    }
    _ledger.clearDirty();
}

// ---------------------------------------------------------------------------------------------
// Bundles applied in slices

void TovinClient::_resumeBundle(quint64 gen, quint64 id)
{
    if (!_alive(gen, id) || !_bundle)
        return;
    if (const auto account = _security.currentAccount())
        _ledger.setMyAddress(account->addressHash);
    else
        _ledger.setMyAddress(std::nullopt);
    LedgerApplier::BundleStep step = LedgerApplier::BundleStep::yield;
    try {
        _onConnection = true;
        step = _ledger.continueBundle(*_bundle, true, _config.bundleSliceMs);
        if (step == LedgerApplier::BundleStep::yield) {
            QTimer::singleShot(0, this, [this, gen, id] { _resumeBundle(gen, id); });
            return;
        }
        _dropBundle();
        _finishBundle(step);
    } catch (const std::exception& e) {
        _dropBundle();
        qCWarning(lcNet) << "block bundle failed:" << e.what();
        _recoverAfterFailure();
        if (_handleStorageFailure(e, gen)) {
            // Held back or stopped: the packets behind the bundle wait in the reader, and a close
            // the server asked for meanwhile still takes effect.
            if (_alive(gen, id) && std::exchange(_endRequested, false))
                _endConnection(gen, id, QStringLiteral("closed by the server"));
            return;
        }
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

void TovinClient::_dropBundle()
{
    _bundle.reset();
    Q_EMIT bundleEnded();
}

void TovinClient::_finishBundle(LedgerApplier::BundleStep result)
{
    if (result == LedgerApplier::BundleStep::success) {
        // Floors were stored: there is room again.
        _setStorageFull(false);
        _ledger.clearDirty();
        _publish(true);
        _setCatchingUp(currentFloor() - _bundleFromFloor > 1);
        queryNext();
        return;
    }
    // Refused: the blocks before the refused one stay, and the sums must show them.
    _finishPacket();
}

// ---------------------------------------------------------------------------------------------
// Failures of the store

bool TovinClient::_handleStorageFailure(const std::exception& error, quint64 gen)
{
    switch (storageFaultOf(error)) {
    case StorageFault::damaged:
        // Nothing more is written into a damaged file; the program asks the user what to do.
        qCWarning(lcNet) << "the database is damaged; the sync client stops:" << error.what();
        stop();
        Q_EMIT storageDamaged(QString::fromUtf8(error.what()));
        return true;
    case StorageFault::full:
        // The server is not at fault: ending the connection would only fetch the same floors
        // again, to fail the same way. The connection stays, and storing is tried again later.
        _setStorageFull(true);
        if (!_storageRetryTimer->isActive() && _running && gen == _gen) {
            _storageRetryDelayMs = _storageRetryDelayMs <= 0
                ? qMax(1, _config.storageRetryMs)
                : qMin(_storageRetryDelayMs * 2, qMax(_config.storageRetryMs, _config.storageRetryMaxMs));
            _storageRetryTimer->disconnect(this);
            connect(_storageRetryTimer, &QTimer::timeout, this, [this, gen] { _storageRetry(gen); });
            _storageRetryTimer->start(_storageRetryDelayMs);
            qCInfo(lcNet) << "the disk is full; storing is tried again in" << _storageRetryDelayMs << "ms";
        }
        return true;
    default:
        return false;
    }
}

void TovinClient::_storageRetry(quint64 gen)
{
    if (!_running || gen != _gen)
        return;
    try {
        // One page written: room for that is room to try the floors again.
        _db.database().exec("PRAGMA user_version = " + std::to_string(AppDatabase::schemaVersion));
    } catch (const std::exception& e) {
        if (!_handleStorageFailure(e, gen))
            qCWarning(lcNet) << "trying the store again failed:" << e.what();
        return;
    }
    // Caught up, nothing is waiting to be stored: the room found is all it takes. Otherwise the
    // floors that did not fit say it, once they are stored.
    if (_announcedFloor > 0 && currentFloor() >= _announcedFloor)
        _setStorageFull(false);
    // Asked again from the floor the store holds; the server sends what did not fit.
    if (_status == ConnectionStatus::connected && _connectionUp)
        queryNext();
}

void TovinClient::_setStorageFull(bool full)
{
    if (!full)
        _storageRetryDelayMs = 0;
    if (full == _storageFull)
        return;
    _storageFull = full;
    qCInfo(lcNet) << (full ? "storing floors is held back: the disk is full" : "the disk has room again");
    Q_EMIT storageFullChanged();
}
