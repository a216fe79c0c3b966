#pragma once
// A small ledger server for development, demos and end-to-end tests. Listens on loopback, speaks
// the client's framed protocol from the server's side and keeps its chain in a DevnodeLedger.
//
// What it does per command received:
//   192 address      remembers the connection's address; asks for its key (200) when unknown;
//                    gives a gift when due (the key must be known and match the address)
//   199 key          verifies and stores the key under its SHA-256; passes it on (199) to every
//                    connection that asked for it; may give the gift that was waiting for it
//   200 address      answers 199 with the key when known, else remembers the wish (and asks the
//                    owner, when connected)
//   193 record       validates the upload: 224 accepted (also for a repeated upload), 225 not a
//                    valid transaction (structure, size, signature), 227 inputs unspendable or
//                    overspent; no answer while the payer's key is unknown (200 is sent instead and
//                    the client's next retry succeeds). An accepted transaction is sent (193) to
//                    every connection it pays or spends from.
//   195              194 with the pending transactions that concern the connection's address
//   197 floor+hash   196 with the floors after it, 228 when its hash differs from the chain's,
//                    nothing when the connection is up to date
// On connect it sends 198 (its version object); every floor is announced (160) to everyone, and
// connected addresses whose gift is due get it then; 226 goes to everyone every pendingCheckMs.
//
// All work happens on the thread that owns the object.

#include "devnode/devnode_ledger.h"
#include "devnode/devnode_options.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QRandomGenerator>
#include <QString>
#include <memory>
#include <vector>
#include <optional>

class DevnodeStore;
class QTcpServer;
class QTcpSocket;
class QTimer;

class DevnodeServer : public QObject
{
    Q_OBJECT

public:
    explicit DevnodeServer(DevnodeOptions options = {}, QObject* parent = nullptr);
    ~DevnodeServer() override;

    // Opens the data file (when set), listens and starts the timers. False with error set when
    // the file cannot be opened or the port cannot be bound.
    bool start(QString* error = nullptr);
    void stop();

    quint16 port() const;
    // "127.0.0.1:<port>" (the endpoint clients should use).
    QString endpoint() const;
    const DevnodeOptions& options() const { return _options; }
    DevnodeLedger& ledger() { return *_ledger; }
    const DevnodeLedger& ledger() const { return *_ledger; }

    // --- for tests and tools ---
    // Makes a floor now (whatever the timer does) and announces it. Gives its number.
    qint32 makeFloor();
    // Replaces the top n floors by new ones (see DevnodeLedger::replaceTopFloors) and announces
    // the new top. Connected clients notice at the next floor announcement, when the previous
    // hash no longer matches theirs. Gives the number of floors replaced.
    int replaceTopFloors(int n);
    // Creates value units for address (a gift outside the gift rule) and sends it to the owner
    // when connected. Gives the transaction id.
    QByteArray mint(const QByteArray& address, qint64 value);
    // Sends 226 to every connection.
    void sendPendingCheck();

    // Connections are numbered from 1 in the order they arrived.
    QList<quint64> connectionIds() const;
    int connectionCount() const { return int(_peers.size()); }
    // The connection that last announced this address (192), or none.
    std::optional<quint64> connectionOf(const QByteArray& address) const;
    // The address a connection announced, empty when none.
    QByteArray addressOf(quint64 connectionId) const;
    // Closes the connection at once (the client sees it end). False when there is no such one.
    bool dropConnection(quint64 connectionId);
    int dropAllConnections();
    // Writes bytes to the connection unchanged (garbage, partial packets, hand-built packets).
    bool injectBytes(quint64 connectionId, const QByteArray& bytes);
    // Frames the payload and sends it to one connection.
    bool sendPacket(quint64 connectionId, int cmd, const QByteArray& payload);

    // Counters for logs and tests.
    qint64 packetsReceived() const { return _packetsReceived; }
    qint64 uploadsAccepted() const { return _uploadsAccepted; }
    qint64 uploadsRejected() const { return _uploadsRejected; }
    // Uploads refused by the refusal draw, repeats of a transaction it refused included (counted
    // in uploadsRejected too).
    qint64 uploadsRefusedAtRandom() const { return _uploadsRefusedAtRandom; }
    // Uploads refused because an input was already spent or never existed (227 of the ledger's own).
    qint64 uploadsUnspendable() const { return _uploadsUnspendable; }
    // Changes the share of valid new uploads refused from now on (see DevnodeOptions).
    void setRefusePercent(int percent) { _options.refusePercent = qBound(0, percent, 100); }
    // While set, uploads are read and neither taken nor answered: a node that went quiet.
    void setUploadsUnanswered(bool silent) { _uploadsUnanswered = silent; }

Q_SIGNALS:
    void connectionOpened(quint64 connectionId);
    void connectionClosed(quint64 connectionId);
    // Every packet that passed the framing checks, before it is handled.
    void packetReceived(quint64 connectionId, int cmd, const QByteArray& payload);
    // The answer given to an upload (224, 225 or 227) and the transaction's id when known.
    void uploadAnswered(quint64 connectionId, int answer, const QByteArray& txId);
    void floorMade(qint32 floor);
    void giftMade(const QByteArray& address, qint64 value);
    void keyStored(const QByteArray& address);

private:
    struct Peer;

    void _onNewConnection();
    void _onReadable(quint64 id);
    void _onDisconnected(quint64 id);
    void _handle(Peer& peer, quint8 cmd, const QByteArray& payload);
    void _onHello(Peer& peer, const QByteArray& payload);
    void _onPublicKey(Peer& peer, const QByteArray& payload);
    void _onAskPublicKey(Peer& peer, const QByteArray& payload);
    void _onUpload(Peer& peer, const QByteArray& payload);
    void _onAskPending(Peer& peer);
    void _onQueryNext(Peer& peer, const QByteArray& payload);
    void _giftIfDue(const QByteArray& address);
    void _sendToParties(const QByteArray& txId, const QByteArray& record);
    void _announce(qint32 floor);
    void _send(Peer& peer, int cmd, const QByteArray& payload);
    QByteArray _announcement(qint32 floor) const;
    QByteArray _appInfo() const;

    DevnodeOptions _options;
    std::unique_ptr<DevnodeStore> _store;
    std::unique_ptr<DevnodeLedger> _ledger;
    QTcpServer* _server = nullptr;
    QTimer* _floorTimer = nullptr;
    QTimer* _pendingTimer = nullptr;
    QHash<quint64, Peer*> _peers;
    std::vector<std::unique_ptr<Peer>> _closed; // freed on the next event-loop turn (or with the server)
    quint64 _nextId = 1;
    qint64 _packetsReceived = 0;
    qint64 _uploadsAccepted = 0;
    qint64 _uploadsRejected = 0;
    qint64 _uploadsRefusedAtRandom = 0;
    qint64 _uploadsUnspendable = 0;
    bool _uploadsUnanswered = false;
    QRandomGenerator _refusals;
};
