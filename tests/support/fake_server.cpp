/*
 * Accepts one client socket at a time, cuts its byte stream into packets and logs each before the
 * test's handler sees it. Bytes are taken on readyRead or, under a read limit, also on a timer
 * tick; both ways lead to _read, which collects them in `_buffer` and removes whole packets.
 * Replies go through sendRaw to the current client. All of it depends on a running event loop, and
 * listen must succeed before port or endpoint mean anything.
 */
#include "fake_server.h"

#include "core/network/packet_protocol.h"
#include "core/network/packet_stream_reader.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

FakeServer::FakeServer(QObject* parent) : QObject(parent), _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &FakeServer::_onNewConnection);
    _readTimer = new QTimer(this);
    connect(_readTimer, &QTimer::timeout, this, [this] {
        // The budget is refilled, not added up, so unused bytes do not carry over. The tick reads
        // by itself because bytes left behind when the budget ran out may bring no further
        // readyRead.
        _readBudget = _readLimit;
        if (_client)
            _read(_client);
    });
}

void FakeServer::setReadLimit(qint64 bytes, int everyMs)
{
    _readLimit = bytes;
    // With 0 the budget stays 0 and no timer refills it, so nothing is read; a negative limit also
    // gives 0 here, but _read then ignores the budget.
    _readBudget = qMax<qint64>(0, bytes);
    if (bytes > 0)
        _readTimer->start(qMax(1, everyMs));
    else
        _readTimer->stop();
    if (_client)
        _applyReadLimit(_client);
}

void FakeServer::_applyReadLimit(QTcpSocket* s)
{
    // Qt stops taking bytes from the system once its buffer is full, so the limit reaches the
    // client through TCP flow control (0 would mean no limit to Qt; 1 byte is the least).
    s->setReadBufferSize(_readLimit < 0 ? 0 : qMax<qint64>(1, _readLimit));
}

FakeServer::~FakeServer() { dropClient(); }

bool FakeServer::listen()
{
    _startMs = QDateTime::currentMSecsSinceEpoch();
    return _server->listen(QHostAddress::LocalHost, 0);
}

void FakeServer::close()
{
    _server->close();
    dropClient();
}

quint16 FakeServer::port() const { return _server->serverPort(); }

QString FakeServer::endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

bool FakeServer::hasClient() const { return _client && _client->state() == QAbstractSocket::ConnectedState; }

QList<FakeServer::Received> FakeServer::receivedWith(quint8 cmd) const
{
    QList<Received> out;
    for (const auto& r : _received)
        if (r.cmd == cmd)
            out.append(r);
    return out;
}

int FakeServer::countOf(quint8 cmd) const
{
    int n = 0;
    for (const auto& r : _received)
        n += r.cmd == cmd ? 1 : 0;
    return n;
}

bool FakeServer::send(quint8 cmd, const QByteArray& payload)
{
    return sendRaw(PacketProtocol::makeHeader(cmd, payload) + payload);
}

bool FakeServer::sendRaw(const QByteArray& bytes)
{
    if (!hasClient())
        return false;
    _client->write(bytes);
    _client->flush();
    return true;
}

void FakeServer::dropClient()
{
    if (_client) {
        QTcpSocket* c = _client;
        // Cleared and disconnected before the abort, so the disconnected handler does not run and
        // clientDisconnected is not emitted for a drop from this side. Deletion is deferred
        // because a packet handler may call this while _read is still using the socket.
        _client = nullptr;
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

bool FakeServer::waitForConnections(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Counts connections since construction, including replaced ones, so a test waiting for a
    // reconnect asks for 2, not 1.
    while (_connections < count && !deadline.hasExpired())
        QTest::qWait(5);
    return _connections >= count;
}

bool FakeServer::waitForPackets(quint8 cmd, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (countOf(cmd) < count && !deadline.hasExpired())
        QTest::qWait(5);
    return countOf(cmd) >= count;
}

void FakeServer::_onNewConnection()
{
    while (QTcpSocket* s = _server->nextPendingConnection()) {
        // One client at a time, as a real server sees one sync client: a newer connection
        // replaces the older one.
        dropClient();
        _client = s;
        // Half a packet left by the previous client must not be joined to the new client's first
        // bytes.
        _buffer.clear();
        const int index = ++_connections;
        _applyReadLimit(s);
        connect(s, &QTcpSocket::readyRead, this, &FakeServer::_onReadyRead);
        connect(s, &QTcpSocket::disconnected, this, [this, index, s] {
            if (_client == s)
                _client = nullptr;
            s->deleteLater();
            Q_EMIT clientDisconnected(index);
        });
        Q_EMIT clientConnected(index);
    }
}

void FakeServer::_onReadyRead()
{
    auto* s = qobject_cast<QTcpSocket*>(sender());
    if (!s || s != _client)
        return;
    _read(s);
}

void FakeServer::_read(QTcpSocket* s)
{
    if (_readLimit < 0) {
        const QByteArray bytes = s->readAll();
        _bytesRead += bytes.size();
        _buffer.append(bytes);
    } else {
        const QByteArray bytes = s->read(_readBudget);
        _readBudget -= bytes.size();
        _bytesRead += bytes.size();
        _buffer.append(bytes);
    }
    // Taken once before the loop, since a handler that runs the event loop could let in a new
    // client and raise the count.
    const int connection = _connections;
    // The client's packets are well formed; a simple cut keeps the fake independent of the
    // reader under test.
    while (_buffer.size() >= PacketProtocol::headerSize) {
        auto header = PacketProtocol::parseHeader(_buffer.left(PacketProtocol::headerSize));
        if (!header) {
            // Moves on by one byte after a rejected header, so reading can find the next valid
            // one.
            _buffer.remove(0, 1);
            continue;
        }
        const qsizetype total = qsizetype(header->length) + PacketProtocol::headerSize;
        if (header->length < 0) {
            _buffer.clear();
            break;
        }
        // An incomplete packet stays in the buffer until later bytes complete it.
        if (_buffer.size() < total)
            break;
        Received r;
        r.connection = connection;
        r.cmd = header->cmd;
        r.payload = _buffer.mid(PacketProtocol::headerSize, header->length);
        r.atMs = QDateTime::currentMSecsSinceEpoch() - _startMs;
        // Cut off and logged before the signal and the handler run, so both find the packet in
        // received() and it cannot be handled twice.
        _buffer.remove(0, total);
        _received.append(r);
        Q_EMIT packetReceived(r.cmd, r.payload);
        if (_handler)
            _handler(*this, r);
        if (_client != s)
            break; // the handler dropped the client
    }
}
