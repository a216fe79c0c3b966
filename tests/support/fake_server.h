#pragma once
// A scripted sync server for tests: listens on 127.0.0.1 (port chosen by the system), records
// every packet it receives and sends whatever the test tells it. An optional handler reacts to
// each received packet (e.g. answer 197 with a block bundle).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

class FakeServer : public QObject
{
    Q_OBJECT
public:
    struct Received
    {
        int connection = 0; // 1 for the first accepted connection, 2 for the next ...
        quint8 cmd = 0;
        QByteArray payload;
        qint64 atMs = 0; // milliseconds since the server started listening
    };
    using Handler = std::function<void(FakeServer& server, const Received& packet)>;

    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    // Starts listening on 127.0.0.1 at a free port; false when that fails.
    bool listen();
    // Stops listening (new connects are refused) and drops the current client.
    void close();
    quint16 port() const;
    // "127.0.0.1:<port>"
    QString endpoint() const;

    // Connections accepted so far, and whether one is open now.
    int connectionCount() const { return _connections; }
    bool hasClient() const;

    // When the server started listening, ms since the epoch (what Received::atMs counts from).
    qint64 startedAtMs() const { return _startMs; }
    const QList<Received>& received() const { return _received; }
    QList<Received> receivedWith(quint8 cmd) const;
    int countOf(quint8 cmd) const;
    void clearReceived() { _received.clear(); }

    // Sends one framed packet (or raw bytes) to the open client; false without one.
    bool send(quint8 cmd, const QByteArray& payload);
    bool sendRaw(const QByteArray& bytes);
    // Closes the open client connection from the server side.
    void dropClient();
    // Accepts connections but never reads or answers them (for connect/timeout tests the
    // server can also simply be closed).
    void setHandler(Handler handler) { _handler = std::move(handler); }

    // How the server reads: every byte at once (the default), at most `bytes` every `everyMs`
    // (a slow link), or, with bytes 0, nothing at all (a server that stops reading). Holds for
    // the current and later connections.
    void setReadLimit(qint64 bytes, int everyMs = 10);
    // Bytes read from connections so far.
    qint64 bytesRead() const { return _bytesRead; }

    // Bounded waits that keep the event loop running.
    bool waitForConnections(int count, int timeoutMs = 5000);
    bool waitForPackets(quint8 cmd, int count, int timeoutMs = 5000);

Q_SIGNALS:
    void clientConnected(int connection);
    void clientDisconnected(int connection);
    void packetReceived(quint8 cmd, const QByteArray& payload);

private:
    void _onNewConnection();
    void _onReadyRead();
    void _read(QTcpSocket* s);
    void _applyReadLimit(QTcpSocket* s);

    QTcpServer* _server = nullptr;
    QPointer<QTcpSocket> _client;
    QByteArray _buffer;
    int _connections = 0;
    QList<Received> _received;
    Handler _handler;
    qint64 _startMs = 0;
    qint64 _readLimit = -1; // bytes per tick; -1: no limit
    qint64 _readBudget = 0;
    qint64 _bytesRead = 0;
    class QTimer* _readTimer = nullptr;
};
