#include "core/services/sync_engine.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/storage_fault.h"
#include "core/services/message_service.h"
#include "core/services/send_queue.h"
#include "core/platform/free_memory.h"
#include "core/platform/log_net.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <exception>
#include <memory>
#include <utility>

SyncEngine::SyncEngine(const QString& databasePath, SecurityService& security, TovinClientConfig config,
                       QObject* parent)
    : QObject(parent),
      _security(security)
{
    qRegisterMetaType<ConnectionStatus>("ConnectionStatus");
    qRegisterMetaType<NewMessageNotification>("NewMessageNotification");
    qRegisterMetaType<RemoteAppInfo>("RemoteAppInfo");
    qRegisterMetaType<LedgerUpdate>("LedgerUpdate");
    _thread.setObjectName(QStringLiteral("sync engine"));
    _worker = new QObject;
    _worker->moveToThread(&_thread);
    // finished is emitted on the engine thread as it ends: the parts go there, whichever way
    // the thread was told to end.
    connect(
        &_thread, &QThread::finished, this, [this] { _teardown(); }, Qt::DirectConnection);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start();
    _post([this, databasePath, config = std::move(config)]() mutable { _build(databasePath, std::move(config)); });
}

SyncEngine::~SyncEngine() { dispose(); }

void SyncEngine::_post(std::function<void()> work)
{
    if (_disposed)
        return;
    QMetaObject::invokeMethod(_worker, std::move(work), Qt::QueuedConnection);
}

void SyncEngine::_build(QString databasePath, TovinClientConfig config)
{
    _db = new AppDatabase(std::move(databasePath));
    _db->useSeal(_security.localSeal());
    _client = new TovinClient(*_db, _security, std::move(config));
    _service = new MessageService(*_db, _security);
    TovinClient* client = _client;
    _service->setFloorSource([client] { return client->currentFloor(); });
    _ledger.store(&_client->ledger());
    _queue = new SendQueue(*_db, *_service, [client] {
        // Behind until this connection's server has said where the chain is: a send built from
        // what the last connection knew may spend records that are long gone.
        const qint64 current = client->currentFloor();
        return SendQueue::Conditions{client->status() == ConnectionStatus::connected, current,
                                     client->announcedOnConnection() ? client->announcedFloor() : current + 1,
                                     client->applyingBundle()};
    });
    _wire();
}

void SyncEngine::_wire()
{
    TovinClient* client = _client;
    SendQueue* queue = _queue;
    // Queued, so the queue looks once the packet that changed things is fully processed.
    auto look = [queue] {
        try {
            queue->pump();
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "the send queue could not look at its items:" << e.what();
        }
    };
    connect(_client, &TovinClient::onStatus, queue, look, Qt::QueuedConnection);
    connect(_client, &TovinClient::onDataChanged, queue, look, Qt::QueuedConnection);
    connect(_client, &TovinClient::announcedFloorChanged, queue, look, Qt::QueuedConnection);
    // What waited for a bundle's last floor is built once it is stored.
    connect(_client, &TovinClient::bundleEnded, queue, look, Qt::QueuedConnection);
    connect(
        _client, &TovinClient::uploadAnswered, queue,
        [queue](qint64 uid, int command) {
            try {
                queue->uploadAnswered(uid, command);
            } catch (const std::exception& e) {
                qCWarning(lcNet) << "the send queue could not take an answer:" << e.what();
            }
        },
        Qt::QueuedConnection);
    connect(_queue, &SendQueue::changed, this, &SyncEngine::sendQueueChanged, Qt::QueuedConnection);
    // A refusal settles nothing; a watched payment keeps the answer for what the user is told
    // should the ledger never take it.
    connect(
        _client, &TovinClient::uploadRefused, queue,
        [queue](qint64, int command, const QByteArray& packet) {
            try {
                queue->noteRefusedUpload(packet, command);
            } catch (const std::exception& e) {
                qCWarning(lcNet) << "a refused upload could not be noted:" << e.what();
            }
        },
        Qt::QueuedConnection);
    connect(
        _queue, &SendQueue::paymentNotMade, this,
        [this](const QByteArray& contact, qint64 amount, SendItem::Reason why, int answer) {
            Q_EMIT paymentNotDelivered(contact, amount, int(why), answer);
        },
        Qt::QueuedConnection);

    // Signal to signal, queued: the re-emission runs on this object's (the UI) thread.
    connect(_client, &TovinClient::onStatus, this, &SyncEngine::onStatus, Qt::QueuedConnection);
    connect(_client, &TovinClient::onDataChanged, this, &SyncEngine::onDataChanged, Qt::QueuedConnection);
    connect(_client, &TovinClient::onFloorChanged, this, &SyncEngine::onFloorChanged, Qt::QueuedConnection);
    // Collected on the engine thread and handed over in one queued event for all that arrived
    // until the UI thread takes them; the re-emission runs on this object's (the UI) thread.
    connect(_client, &TovinClient::onNewMessage, _client, [this](const NewMessageNotification& note) {
        bool first = false;
        {
            QMutexLocker lock(&_newMessagesMutex);
            first = _newMessages.isEmpty();
            _newMessages.append(note);
        }
        if (first)
            QMetaObject::invokeMethod(this, &SyncEngine::_deliverNewMessages, Qt::QueuedConnection);
    });
    connect(_client, &TovinClient::onAppInfo, this, &SyncEngine::onAppInfo, Qt::QueuedConnection);
    connect(_client, &TovinClient::onProxyState, this, &SyncEngine::onProxyState, Qt::QueuedConnection);
    connect(_client, &TovinClient::storageFullChanged, _client, [this, client] {
        const bool full = client->storageFull();
        QMetaObject::invokeMethod(
            this, [this, full] { Q_EMIT storageFullChanged(full); }, Qt::QueuedConnection);
    });
    connect(_client, &TovinClient::storageDamaged, _client, [this](const QString& detail) {
        _db->freeze(StorageFault::damaged, detail);
        _reportStorageProblem(StorageFault::damaged, detail);
    });
    // A built send leaves at once rather than at the next transmit cycle. Queued: the build's
    // transaction (the queue wraps the service's in its own) is committed by then, so nothing
    // goes out that a crash could take back.
    connect(_service, &MessageService::queued, _client, &TovinClient::uploadNow, Qt::QueuedConnection);
    // A send reserves the records it spends; lists showing them must hear of it. After the
    // upload (queued, in connection order): the sums walk every unspent record.
    connect(
        _service, &MessageService::queued, _client,
        [client] {
            try {
                client->publishLocalRecordChanges();
            } catch (const std::exception& e) {
                qCWarning(lcNet) << "publishing a send's reservations failed:" << e.what();
            }
        },
        Qt::QueuedConnection);
    // A long catch-up leaves the allocator and SQLite's page cache holding what its bundles
    // freed (megabytes after a few hundred thousand floors): once level, after every thousand
    // floors or more, that goes back to the system. Not before: the pages of the indexes the
    // next bundles write into would have to be read again.
    const auto trim = [this, client, trimmedAt = std::make_shared<qint64>(-1)] {
        const qint64 floor = client->currentFloor();
        if (client->catchingUp() || floor < client->announcedFloor() || floor - *trimmedAt < 1000)
            return;
        *trimmedAt = floor;
        try {
            sqlite3_db_release_memory(_db->database().getHandle());
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "releasing the page cache failed:" << e.what();
        }
        releaseFreeMemory();
    };
    // While floors arrive in bulk the engine's connection keeps more of the indexes it writes
    // into (the records' ids land all over theirs) and checkpoints the log less often, so a
    // page changed by many bundles is read and copied back once rather than again and again;
    // the defaults come back once level, before the trim hands the cache back.
    connect(_client, &TovinClient::catchingUpChanged, _client, [this, client] {
        try {
            SQLite::Database& connection = _db->database();
            connection.exec(client->catchingUp() ? "PRAGMA cache_size = -32768" : "PRAGMA cache_size = -2000");
            connection.exec(client->catchingUp() ? "PRAGMA wal_autocheckpoint = 8000"
                                                 : "PRAGMA wal_autocheckpoint = 1000");
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "setting the connection for a catch-up failed:" << e.what();
        }
    });
    connect(_client, &TovinClient::bundleEnded, _client, trim);
    connect(_client, &TovinClient::catchingUpChanged, _client, trim);
    connect(_client, &TovinClient::catchingUpChanged, _client, [this, client] {
        const bool catchingUp = client->catchingUp();
        QMetaObject::invokeMethod(
            this,
            [this, catchingUp] {
                _catchingUp = catchingUp;
                Q_EMIT catchingUpChanged(catchingUp);
            },
            Qt::QueuedConnection);
    });
    // Values read on the engine thread, handed over with the signal.
    connect(_client, &TovinClient::announcedFloorChanged, _client, [this, client] {
        const qint64 floor = client->announcedFloor();
        QMetaObject::invokeMethod(
            this, [this, floor] { Q_EMIT announcedFloorChanged(floor); }, Qt::QueuedConnection);
    });
    connect(_client, &TovinClient::runningChanged, _client, [this, client] {
        const bool running = client->running();
        QMetaObject::invokeMethod(
            this, [this, running] { Q_EMIT runningChanged(running); }, Qt::QueuedConnection);
    });
}

void SyncEngine::_teardown()
{
    if (_client)
        _client->dispose();
    _ledger.store(nullptr);
    delete _queue;
    _queue = nullptr;
    delete _service;
    delete _client;
    delete _db;
    _service = nullptr;
    _client = nullptr;
    _db = nullptr;
}

void SyncEngine::_deliverNewMessages()
{
    QList<NewMessageNotification> notes;
    {
        QMutexLocker lock(&_newMessagesMutex);
        notes.swap(_newMessages);
    }
    for (const NewMessageNotification& note : std::as_const(notes))
        Q_EMIT onNewMessage(note);
}

void SyncEngine::holdStart() { _startHeld = true; }

void SyncEngine::releaseStart()
{
    if (!_startHeld)
        return;
    _startHeld = false;
    if (std::exchange(_startWaiting, false))
        start();
}

void SyncEngine::start()
{
    if (_startHeld) {
        _startWaiting = true;
        return;
    }
    _post([this] {
        try {
            if (!_checkStorage())
                return;
            QMetaObject::invokeMethod(
                this, [this] { Q_EMIT storageReady(); }, Qt::QueuedConnection);
            _client->start();
        } catch (const std::exception& e) {
            if (storageFaultOf(e) == StorageFault::damaged) {
                _db->freeze(StorageFault::damaged, QString::fromUtf8(e.what()));
                _reportStorageProblem(StorageFault::damaged, QString::fromUtf8(e.what()));
                return;
            }
            // The store could not be read; the client stays stopped and the next start retries.
            qCWarning(lcNet) << "the sync client could not start:" << e.what();
        }
    });
}

bool SyncEngine::_checkStorage()
{
    if (_storageChecked && _db->problem() == StorageFault::none)
        return true;
    QString detail;
    StorageFault fault = StorageFault::none;
    if (_db->problem() != StorageFault::none) {
        fault = _db->problem();
        detail = _db->problemDetail();
    } else {
        // Before anything is written into the file: the window is already up (the engine's
        // start waits for its first frame), and this runs on the engine's thread.
        QElapsedTimer clock;
        clock.start();
        detail = _db->quickCheck();
        qCInfo(lcNet) << "quick_check of the database took" << clock.elapsed() << "ms";
        if (!detail.isEmpty()) {
            fault = StorageFault::damaged;
            _db->freeze(fault, detail);
        }
    }
    if (fault == StorageFault::none) {
        _storageChecked = true;
        return true;
    }
    qCWarning(lcNet) << "the sync client does not start: the database is" << storageFaultName(fault) << detail;
    _reportStorageProblem(fault, detail);
    return false;
}

void SyncEngine::_reportStorageProblem(StorageFault fault, const QString& detail)
{
    // A report about a file that has been let go of since (releaseStorage) speaks of the old
    // file, whenever it arrives: it is dropped.
    const quint64 epoch = _storageEpoch.load();
    const QString name = storageFaultName(fault);
    QMetaObject::invokeMethod(
        this,
        [this, epoch, name, detail] {
            if (epoch == _storageEpoch.load())
                Q_EMIT storageProblem(name, detail);
        },
        Qt::QueuedConnection);
}

void SyncEngine::releaseStorage(QObject* context, std::function<void()> done)
{
    _startWaiting = false;
    QPointer<QObject> target(context);
    _post([this, target, done = std::move(done)] {
        _client->clearLedgerState();
        // No checkpoint on the way out: the file stays as it is until it is copied.
        _db->freeze(_db->problem());
        _db->close();
        _storageChecked = false;
        ++_storageEpoch;
        QMetaObject::invokeMethod(
            this,
            [target, done] {
                if (target && done)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void SyncEngine::stop()
{
    _startWaiting = false;
    _post([this] { _client->stop(); });
}

void SyncEngine::stopAndRun(std::function<void(AppDatabase&)> then, QObject* context,
                            std::function<void(const std::optional<QString>& failure)> done)
{
    _startWaiting = false;
    QPointer<QObject> target(context);
    _post([this, then = std::move(then), target, done = std::move(done)] {
        _client->stop();
        std::optional<QString> failure;
        try {
            then(*_db);
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "database step after stopping failed:" << e.what();
            failure = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [target, done, failure] {
                if (target && done)
                    done(failure);
            },
            Qt::QueuedConnection);
    });
}

void SyncEngine::forgetLedgerState()
{
    _post([this] { _client->clearLedgerState(); });
}

void SyncEngine::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    // Work posted before still runs first. Once the application object is gone nothing can be
    // posted any more (the holders of a test may outlive it); the thread is then only told to end.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(
            _worker, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    else
        _thread.quit();
    _thread.wait();
    // Whatever the engine posted before it ended is dropped: the channels are closed.
    blockSignals(true);
}

void SyncEngine::requestPublicKey(const QByteArray& address)
{
    _post([this, address] { _client->requestPublicKey(address); });
}

void SyncEngine::setProxy(const ProxyRoute& route)
{
    _post([this, route] { _client->setProxy(route); });
}

namespace {

// The outcome of a send travels back to the UI thread and reaches `done` only while the asking
// object still exists.
MessageSender::Done backTo(QObject* engine, QObject* context, MessageSender::Done done)
{
    QPointer<QObject> target(context);
    return [engine, target, done = std::move(done)](const SendOutcome& error) {
        QMetaObject::invokeMethod(
            engine,
            [target, done, error] {
                if (target && done)
                    done(error);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

namespace {

SendFailure storeFailure(const std::exception& e)
{
    return SendFailure{SendRefusal::messageNotStored, QString::fromUtf8(e.what())};
}

} // namespace

void SyncEngine::requestTextMessage(const ContactModel& contact, const QString& text, QObject* context, Done done)
{
    Done reply = backTo(this, context, std::move(done));
    _post([this, contact, text, reply] {
        SendOutcome error;
        try {
            error = _queue->enqueueText(contact, text);
        } catch (const std::exception& e) {
            error = storeFailure(e);
        }
        reply(error);
    });
}

void SyncEngine::requestPayment(qint64 amount, const ContactModel& contact, int count, QObject* context, Done done)
{
    Done reply = backTo(this, context, std::move(done));
    _post([this, amount, contact, count, reply] { _queue->pay(amount, contact, count, reply); });
}

void SyncEngine::requestFileAttachment(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                                       const QString& mimeType, QObject* context, Done done)
{
    Done reply = backTo(this, context, std::move(done));
    _post([this, contact, bytes, name, mimeType, reply] {
        SendOutcome error;
        try {
            error = _queue->enqueueFile(contact, bytes, name, mimeType);
        } catch (const std::exception& e) {
            error = storeFailure(e);
        }
        reply(error);
    });
}

void SyncEngine::retrySend(qint64 id)
{
    _post([this, id] {
        try {
            _queue->retry(id);
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "retrying a send failed:" << e.what();
        }
    });
}

void SyncEngine::discardSend(qint64 id)
{
    _post([this, id] {
        try {
            _queue->discard(id);
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "discarding a send failed:" << e.what();
        }
    });
}

void SyncEngine::setDeliveryPeriod(qint64 ms)
{
    _post([this, ms] { _queue->setDeliveryPeriod(ms); });
}

void SyncEngine::runBlockingOnQueue(const std::function<void(SendQueue&)>& work)
{
    runBlocking([this, &work](TovinClient&, MessageService&, AppDatabase&) { work(*_queue); });
}

void SyncEngine::runBlocking(const std::function<void(TovinClient&, MessageService&, AppDatabase&)>& work)
{
    if (_disposed)
        return;
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        _worker,
        [this, &work, &failure] {
            try {
                work(*_client, *_service, *_db);
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

QHash<QThread*, qint64> SyncEngine::ledgerWritesByThread() const
{
    const LedgerApplier* ledger = _ledger.load();
    return ledger ? ledger->writesByThread() : QHash<QThread*, qint64>{};
}
