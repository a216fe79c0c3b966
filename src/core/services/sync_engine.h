#pragma once
// The sync engine: the connection with both loops, the host picker, the ledger applier and the
// message service's sends, on a worker thread of their own with their own database connection
// (the same file, opened a second time; WAL lets the UI's connection read beside it).
//
// Lives on the UI thread and is its only door to that thread: every call is forwarded by queued
// invocation and returns at once, and everything the engine reports arrives as a queued signal
// of this object, on the UI thread, saying what changed. Sends and ledger writes run one after
// the other on the engine thread, so they can never interleave. Only dispose() waits, for the
// thread to end (start-up and shutdown, never a user action in between).

#include "core/database/storage_fault.h"
#include "core/ledger/ledger_update.h"
#include "core/network/connection_status.h"
#include "core/models/new_message_notification.h"
#include "core/network/remote_app_info.h"
#include "core/network/tovin_client.h"
#include "core/services/message_sender.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

class AppDatabase;
class MessageService;
class SecurityService;
class SendQueue;

class SyncEngine
    : public QObject
    , public MessageSender
{
    Q_OBJECT

public:
    // Starts the thread and builds the engine's parts on it; nothing connects before start().
    // security must outlive the engine.
    SyncEngine(const QString& databasePath, SecurityService& security, TovinClientConfig config = {},
               QObject* parent = nullptr);
    ~SyncEngine() override;

    // The client's start() and stop() on the engine thread.
    void start();
    void stop();
    // While held, start() only notes that it was asked for; releasing the hold starts then.
    // Start-up holds it until the window's first frame, so the catch-up never delays that.
    void holdStart();
    void releaseStart();
    // Stops the client and, once it has, the database steps in `then` run on the engine thread
    // with its connection; their outcome (the text of what a step threw, or none) comes back as
    // `done` on this thread. Used when the account is deleted, so no packet lands after the
    // tables are emptied.
    void stopAndRun(std::function<void(AppDatabase&)> then, QObject* context,
                    std::function<void(const std::optional<QString>& failure)> done);
    // Stops the client and forgets its floor, sums and announced floor, publishing that empty
    // state: what a deleted account leaves behind.
    void forgetLedgerState();
    // Stops the client, makes it forget its floor and sums, and closes the engine's database
    // connection without writing (no checkpoint); `done` follows on this thread once it is
    // closed. The next start() opens the file again and checks it again. Used before the file
    // is replaced.
    void releaseStorage(QObject* context, std::function<void()> done);
    // Stops the client, removes the parts and ends the thread; waits for that. Afterwards no
    // signal is emitted and every call does nothing.
    void dispose();

    // Asks a server for the public key of the 32-byte address.
    void requestPublicKey(const QByteArray& address);
    // The client's route from now on (see TovinClient::setProxy); calls keep their order with
    // start(), so a route set before it is the one the first connection takes.
    void setProxy(const ProxyRoute& route);

    // Texts and files go into the send queue (none = stored; it is built when it can);
    // payments are built by the message service at once. All on the engine thread.
    void requestTextMessage(const ContactModel& contact, const QString& text, QObject* context, Done done) override;
    void requestPayment(qint64 amount, const ContactModel& contact, int count, QObject* context, Done done) override;
    void requestFileAttachment(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                               const QString& mimeType, QObject* context, Done done) override;

    // A not-delivered send is built again with fresh records / is dropped.
    void retrySend(qint64 id) override;
    void discardSend(qint64 id) override;
    // How long a built send may take to come back before it counts as not delivered.
    void setDeliveryPeriod(qint64 ms);

    // Runs `work` on the engine thread with its parts and waits for it: for tests and tools
    // that drive the engine step by step, never for the UI.
    void runBlocking(const std::function<void(TovinClient&, MessageService&, AppDatabase&)>& work);
    void runBlockingOnQueue(const std::function<void(SendQueue&)>& work);

    QThread* engineThread() { return &_thread; }
    // The client's catchingUp as this (the UI) thread last heard it: floors arrive in bulk.
    bool catchingUp() const { return _catchingUp; }
    // Ledger writes so far, by the thread that made them (all on the engine thread).
    QHash<QThread*, qint64> ledgerWritesByThread() const;

Q_SIGNALS:
    // The client's channels, re-emitted on this object's thread.
    void onStatus(ConnectionStatus status);
    void onDataChanged(const LedgerUpdate& update);
    void onFloorChanged(qint64 currentFloor);
    void onNewMessage(const NewMessageNotification& notification);
    void onAppInfo(const RemoteAppInfo& info);
    void onProxyState(const QString& proxyEndpoint, int fault);
    void announcedFloorChanged(qint64 announcedFloor);
    void catchingUpChanged(bool catchingUp);
    void runningChanged(bool running);
    // The disk has no room for new floors (true), or has room again (false).
    void storageFullChanged(bool full);
    // The engine found the database file unusable and writes nothing more to it: quick_check
    // before its first write, or SQLite's CORRUPT / NOTADB while it stored something. `fault` is
    // storageFaultName() of what it found, `detail` SQLite's words.
    void storageProblem(const QString& fault, const QString& detail);
    // The file passed the check before the client's start (emitted at every start that
    // proceeds): writing into it is safe.
    void storageReady();
    // Send-queue items of the contact were added, changed state or were removed.
    void sendQueueChanged(const QByteArray& contact);
    // The ledger shows a payment to `contact` was not made: a floor holds its records spent by
    // another transaction (`why` = SendItem::Reason::spentElsewhere), or it did not come back
    // within the delivery period (timedOut; `answer` is the server's last answer to it, 0 for
    // none). Its money is available again and nothing sends it again.
    void paymentNotDelivered(const QByteArray& contact, qint64 amount, int why, int answer);

private:
    // Posts `work` to the engine thread, if the engine still runs.
    void _post(std::function<void()> work);
    // Engine thread: makes the parts, then _wire() connects them to each other and to this
    // object's signals, the one place where the engine's side is wired.
    void _build(QString databasePath, TovinClientConfig config);
    void _wire();
    void _teardown();
    // On the UI thread: emits onNewMessage for every message collected since the last call.
    void _deliverNewMessages();
    // Engine thread: quick_check once per opening of the file; false (and storageProblem
    // emitted) when the file is not fit to write into.
    bool _checkStorage();
    // Engine thread: storageProblem on this thread, unless the file is let go of meanwhile.
    void _reportStorageProblem(StorageFault fault, const QString& detail);

    SecurityService& _security;
    QThread _thread;
    QObject* _worker = nullptr; // lives on the engine thread: the context of its work
    bool _disposed = false;
    bool _startHeld = false;
    bool _startWaiting = false;
    bool _catchingUp = false;
    // Engine thread: the file passed quick_check on this connection (checked before the first
    // start, again after the file was replaced).
    bool _storageChecked = false;
    // Bumped each time the engine lets go of the file (both threads read it).
    std::atomic<quint64> _storageEpoch{0};

    // Made, used and destroyed on the engine thread only.
    AppDatabase* _db = nullptr;
    TovinClient* _client = nullptr;
    MessageService* _service = nullptr;
    SendQueue* _queue = nullptr;
    // Read from the UI thread for the write tally (mutex-guarded inside the applier).
    std::atomic<LedgerApplier*> _ledger{nullptr};

    // New messages the engine reported and the UI thread has not taken yet: a catch-up reports
    // thousands, and one queued event per message would keep the UI thread busy with them.
    QMutex _newMessagesMutex;
    QList<NewMessageNotification> _newMessages;
};
