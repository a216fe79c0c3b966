#pragma once
// The program's only network component: keeps one connection to one server, hands what it
// receives to the ledger applier, uploads the outbox and asks for missing contact keys. The
// endpoint of each attempt comes from the host picker.
//
// Everything runs on the thread that owns the object (the sync engine's thread in the program,
// the test's thread in tests). Storage calls are synchronous, so one received packet is
// processed start to finish before the next is looked at; only a long block bundle gives the
// event loop a turn between its blocks (a stop() asked for meanwhile is seen), and even then the
// next packet waits until the bundle is done.
//
// The two loops are small state machines driven by the socket's signals and timers. Every
// callback carries the generation it was started under; start() and stop() bump the generation,
// so callbacks of a stopped loop do nothing and stop() followed by start() never leaves two
// loops alive.

#include "core/ledger/ledger_applier.h"
#include "core/ledger/ledger_update.h"
#include "core/network/connection_status.h"
#include "core/network/host_picker.h"
#include "core/models/new_message_notification.h"
#include "core/network/packet_stream_reader.h"
#include "core/network/protocol_commands.h"
#include "core/network/proxy_route.h"
#include "core/network/remote_app_info.h"
#include "core/network/socks5_handshake.h"
#include "core/network/upload_tracker.h"

#include <QByteArray>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AppDatabase;
class SecurityService;
class QTcpSocket;
class QTimer;

// The client's periods, bounds and seed endpoint; defaults are the program's values, tests
// shorten them.
struct TovinClientConfig
{
    int transmitPeriodMs = 1000; // one transmit cycle
    int reconnectPauseMs = 5000; // pause after a failed or ended connection
    int connectTimeoutMs = 5000; // a connect still pending after this has failed
    // Through a proxy the connect includes the proxy's own dial (a Tor circuit takes a while).
    int proxyConnectTimeoutMs = 30000;
    int keyRequestCycles = 16; // every 16th cycle (the 15th, 31st, ...) asks for one key
    // Used when no Host row can be picked: $OSTREL_SEED, else the build's built-in endpoint.
    QString seedEndpoint = defaultSeedEndpoint();
    // A block bundle that has run this long gives the event loop a turn before its next block.
    int bundleSliceMs = 50;
    // While packets stream in over the connection, the sums and the onDataChanged /
    // onFloorChanged events follow at most this often (the last packet's state always within
    // this time); 0 publishes after every packet. Catching up sends a bundle every few
    // milliseconds, and each publication makes the wallet reload its whole list.
    int publishIntervalMs = 250;
    // Endpoints named by servers: at most this many are stored, and one connection adds at most
    // maxEndpointsPerConnection of them, so no server can bury the ones that work.
    int maxStoredEndpoints = 64;
    int maxEndpointsPerConnection = 16;
    // Uploads: a copy unanswered this long after it left the write buffer is written off and the
    // next copy may go (0: one transmit period, today's pace of one copy a second); a written-off
    // copy may draw a late answer for lateAnswerMs more (0: four answer periods); an item written
    // off uploadTriesBeforeYield times lets the items behind it go first.
    int answerPeriodMs = 0;
    int lateAnswerMs = 0;
    int uploadTriesBeforeYield = 3;
    // Records spent by an upload still queued stay reserved past their countdown for at most
    // this long after it was queued.
    qint64 reservationHoldMs = LedgerApplier::defaultReservationHoldMs;
    // A full disk: the connection stays; storing is tried again after this pause, doubled after
    // each attempt that still finds no room, up to storageRetryMaxMs.
    int storageRetryMs = 2000;
    int storageRetryMaxMs = 60000;
    // The wall clock (ms since the epoch) that the outbox's stamps are compared with.
    std::function<qint64()> clock;

    static QString defaultSeedEndpoint();
};

class TovinClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ConnectionStatus status READ status NOTIFY statusChanged)
    // "disconnected", "connecting" or "connected": the same state in a form QML compares easily.
    Q_PROPERTY(QString statusName READ statusName NOTIFY statusChanged)
    Q_PROPERTY(qint64 currentFloor READ currentFloor NOTIFY currentFloorChanged)
    Q_PROPERTY(qint64 floorTime READ floorTime NOTIFY floorTimeChanged)
    Q_PROPERTY(qint64 balance READ balance NOTIFY balanceChanged)
    Q_PROPERTY(qint64 payableBalance READ payableBalance NOTIFY payableBalanceChanged)
    // The highest floor any server announced on this run (0 before the first announcement):
    // with currentFloor it gives a catch-up progress line.
    Q_PROPERTY(qint64 announcedFloor READ announcedFloor NOTIFY announcedFloorChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // The disk had no room for the last floors received: the connection stays up, nothing more is
    // stored until a retry finds room again (then it clears by itself).
    Q_PROPERTY(bool storageFull READ storageFull NOTIFY storageFullChanged)

public:
    using Config = TovinClientConfig;

    // Nothing happens at construction beyond setting the initial values. db and security must
    // outlive the client.
    TovinClient(AppDatabase& db, SecurityService& security, Config config = {}, QObject* parent = nullptr);
    ~TovinClient() override;

    ConnectionStatus status() const { return _status; }
    QString statusName() const;
    qint64 currentFloor() const { return _ledger.currentFloor(); }
    qint64 floorTime() const { return _ledger.floorTime(); }
    qint64 balance() const { return _balance; }
    qint64 payableBalance() const { return _payableBalance; }
    qint64 announcedFloor() const { return _announcedFloor; }
    // Whether the server of the current connection has announced its floor yet. Until it has,
    // announcedFloor() is what the last connection heard, and the chain may have moved on far
    // past it (records spent meanwhile by another copy of the account among them).
    bool announcedOnConnection() const { return _announcedOnConnection; }
    // True while a block bundle is being applied in slices: the floors stored so far are only
    // part of what the server sent, so nothing may be built from them yet.
    bool applyingBundle() const { return _bundle.has_value(); }
    // True while floors arrive in bulk: the last bundle stored more than one floor and the next
    // one has been asked for less than catchUpQuietMs ago. A server announces only new floors,
    // so a long catch-up from a quiet chain is known this way before (or without) any
    // announcement. False once a bundle of one floor is stored, the quiet time passes or the
    // connection ends.
    bool catchingUp() const { return _catchingUp; }
    static constexpr int catchUpQuietMs = 1000;
    bool running() const { return _running; }
    bool storageFull() const { return _storageFull; }

    // Loads the stored floor and balances, emits onFloorChanged then onDataChanged, and starts
    // both loops right after the current event-loop step. Does nothing while running. Throws
    // what the database throws; only the account steps start and stop the client (screens read it).
    void start();
    // Ends both loops and the connection; the status is disconnected at once and stays so.
    void stop();
    // stop(), and no channel emits afterwards.
    void dispose();
    // After the account and its tables were deleted: stop(), then the floor, its time, both sums
    // and the announced floor become 0, and onFloorChanged and onDataChanged tell every list to
    // reload, so nothing of the old account stays on screen. start() loads them again.
    void clearLedgerState();
    // Rows of Record were written outside the ledger (a send reserving what it spends): the sums
    // are read again and onDataChanged says that rows it does not name changed.
    void publishLocalRecordChanges();
    // Something was put into the outbox: it is written now if the connection may take a copy,
    // instead of at the next transmit cycle. Call once the outbox row is committed.
    void uploadNow();

    // Frames payload under cmd and writes it to the connection in one piece; without a
    // connection the packet is lost. Never reports anything.
    void sendData(int cmd, const QByteArray& payload);
    // Command 197: the current floor (4 bytes) and its stored hash (32 zero bytes when none).
    void queryNext();

    // Processes one whole received packet (command byte and payload, the framing already
    // checked) exactly as the receive loop does, without a socket and without giving the event
    // loop a turn. Returns false when the packet's processing failed; on a live connection such
    // a failure ends it (close, pause, reconnect). Used by tests and by in-process tools that feed
    // floors to clients directly; anything the processing sends goes to the connection if there
    // is one and is dropped otherwise.
    bool processPacket(quint8 cmd, const QByteArray& payload);

    // Number of transmit cycles since start() (for tests and diagnostics).
    qint64 transmitCycles() const { return _txCounter; }
    // Bytes written to the connection that have not left the socket's buffer yet (0 without one).
    qint64 pendingWriteBytes() const;
    // Copies of outbox items written on connections since construction.
    qint64 uploadCopiesWritten() const { return _uploadCopies; }
    // Where an outbox item stands on the current connection, and how often it went unanswered.
    UploadTracker::State uploadState(qint64 uid) const;
    int uploadWriteOffs(qint64 uid) const { return _uploads.writeOffsOf(uid); }

    // The parts the client drives; tests reach the ledger and the endpoint choice through them.
    LedgerApplier& ledger() { return _ledger; }
    HostPicker& hosts() { return _hosts; }

    // Asks a server for the public key of the 32-byte address (dropped without a connection).
    Q_INVOKABLE void requestPublicKey(const QByteArray& address);

    // Every connection from now on goes through `route` (or directly, when it is not enabled);
    // a connection or attempt under the old route is closed and a new one made at once. With a
    // proxy no connection is ever made directly, whatever happens to the proxy, and endpoint
    // host names are left to the proxy to resolve. Onion endpoints are dialled through a proxy
    // only.
    void setProxy(const ProxyRoute& route);
    const ProxyRoute& proxy() const { return _proxy; }
    ProxyFault proxyFault() const { return _proxyFault; }

Q_SIGNALS:
    // The broadcast channels. Listeners should connect with Qt::QueuedConnection; a listener that
    // reloads a list should coalesce several emissions into one reload. onDataChanged says what
    // changed since the last one and the state after it; onFloorChanged follows it when a bundle
    // was accepted or the top floor undone.
    void onStatus(ConnectionStatus status);
    void onDataChanged(const LedgerUpdate& update);
    void onFloorChanged(qint64 currentFloor);
    void onNewMessage(const NewMessageNotification& notification);
    void onAppInfo(const RemoteAppInfo& info);
    // The server answered the upload of outbox item `uid` (command 224, 225 or 227); the item
    // has left the outbox.
    void uploadAnswered(qint64 uid, int command);
    // The server refused the upload of outbox item `uid` (225 or 227); `packet` is what it was
    // (read before the item left the outbox), so a send outside the queue can still be told.
    // Emitted before uploadAnswered.
    void uploadRefused(qint64 uid, int command, const QByteArray& packet);
    // The bundle being applied is done (stored whole, refused, or cut short by a stop).
    void bundleEnded();
    void catchingUpChanged();
    // The route's proxy ("host:port", empty when direct) or what went wrong there changed.
    void onProxyState(const QString& proxyEndpoint, int fault);

    // Property change notifications.
    void statusChanged();
    void currentFloorChanged();
    void floorTimeChanged();
    void balanceChanged();
    void payableBalanceChanged();
    void announcedFloorChanged();
    void runningChanged();
    void storageFullChanged();
    // SQLite found the database file damaged while the client stored something: the client has
    // stopped (and writes nothing more); `detail` is SQLite's text.
    void storageDamaged(const QString& detail);

private:
    // --- connection and loops (tovin_client.cpp) ---
    bool _alive(quint64 gen, quint64 connectionId) const;
    void _startRxLoop(quint64 gen);
    void _startTxLoop(quint64 gen);
    void _rxStep(quint64 gen);
    void _rxPause(quint64 gen);
    void _onConnected(quint64 gen, quint64 connectionId);
    void _onProxyReadable(quint64 gen, quint64 connectionId);
    void _failAtProxy(quint64 gen, quint64 connectionId, ProxyFault fault, const QString& why);
    void _setProxyFault(ProxyFault fault);
    void _onReadable(quint64 gen, quint64 connectionId);
    void _pumpPackets(quint64 gen, quint64 connectionId);
    void _endConnection(quint64 gen, quint64 connectionId, const QString& why);
    void _txCycle(quint64 gen);
    void _pumpUploads();
    void _onBytesWritten();
    void _sendToRemote(const QByteArray& bytes);
    void _closeSocket();
    void _updateStatus(ConnectionStatus status);
    // Both sums, then onDataChanged with what changed (and onFloorChanged when floors did).
    void _refreshBalances();
    void _loadBalances(); // both sums into the properties
    void _recoverAfterFailure();
    // A failure that is the store's, not the connection's: damage stops the client, a full disk
    // holds storing back (the connection stays). True when it was one of those.
    bool _handleStorageFailure(const std::exception& error, quint64 gen);
    void _setStorageFull(bool full);
    void _storageRetry(quint64 gen);
    void _resumeBundle(quint64 gen, quint64 connectionId);
    void _finishBundle(LedgerApplier::BundleStep result);

    // --- command handling (tovin_client_commands.cpp) ---
    // Outcome of one packet's processing: finished, or a bundle left to continue after a turn of
    // the event loop.
    enum class PacketResult { finished, pending };
    PacketResult _parseCmd(quint8 cmd, const QByteArray& payload, bool mayYield);
    void _beginPacket();
    void _handleAnnouncement(const QByteArray& payload);
    void _handleAppInfo(const QByteArray& payload);
    void _deleteLastUploadData(int command);
    void _removeTopFloor();
    void _finishPacket();
    // The end of a packet that changed records (and floors): sums and events now, or, on the
    // connection within publishIntervalMs of the last publication, a little later.
    void _publish(bool floorsChanged);
    void _flushPublish();
    // The changes given with the state they leave: floor, floor time, sums and the wallet's count
    // as the last _loadBalances read them.
    LedgerUpdate _withState(LedgerUpdate changes) const;

    AppDatabase& _db;
    SecurityService& _security;
    Config _config;
    LedgerApplier _ledger;
    HostPicker _hosts;

    bool _running = false;
    bool _disposed = false;
    quint64 _gen = 0;          // bumped by start() and stop()
    quint64 _connectionId = 0; // bumped per connection attempt

    QPointer<QTcpSocket> _socket;
    QTimer* _txTimer = nullptr;
    PacketStreamReader _reader;
    bool _connectionUp = false;      // the socket of this attempt reported connected
    QTimer* _rxPauseTimer = nullptr; // the pause before the next attempt
    quint64 _rxPauseGen = 0;
    bool _redialNow = false; // the route changed: the next attempt follows without a pause

    ProxyRoute _proxy;
    ProxyFault _proxyFault = ProxyFault::none;
    bool _proxyTcpUp = false;                        // this attempt's TCP connection to the proxy is up
    std::optional<Socks5Handshake> _socks;           // this attempt's talk with the proxy, until the tunnel is up
    bool _pumping = false;                           // guards against re-entering the packet pump
    bool _endRequested = false;                      // the connection ended while a bundle was still in progress
    std::optional<LedgerApplier::BundleRun> _bundle; // a bundle waiting for its next slice
    qint64 _bundleFromFloor = 0;                     // the current floor when the bundle arrived
    void _dropBundle();
    bool _catchingUp = false;
    QTimer* _catchUpTimer = nullptr; // ends catchingUp when no bundle follows
    void _setCatchingUp(bool catchingUp);

    ConnectionStatus _status = ConnectionStatus::disconnected;
    qint64 _balance = 0;
    qint64 _payableBalance = 0;
    // countForWallet at the floor of the last sums, -1 before any.
    qint64 _walletCount = -1;
    qint64 _announcedFloor = 0;
    bool _announcedOnConnection = false;
    bool _pendingReceived = false;
    UploadTracker _uploads;
    QElapsedTimer _uploadClock;     // the tracker's monotonic time
    QTimer* _uploadTimer = nullptr; // the next write-off or end of a late window
    qint64 _uploadCopies = 0;
    qint64 _txCounter = 0;

    bool _storageFull = false;
    int _storageRetryDelayMs = 0; // the next retry's pause while the disk is full
    QTimer* _storageRetryTimer = nullptr;

    bool _onConnection = false; // the packet being processed came from the socket
    QElapsedTimer _lastPublish;
    qint64 _publishCostMs = 0; // how long the last publication's sums took
    QTimer* _publishTimer = nullptr;
    bool _publishPending = false;
    bool _floorPublishPending = false;
};
