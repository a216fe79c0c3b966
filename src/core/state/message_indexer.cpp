#include "core/state/message_indexer.h"

#include "core/crypto/local_seal.h"
#include "core/database/app_database.h"
#include "core/database/message_cache_dao.h"
#include "core/platform/log_state.h"
#include "core/services/cached_decoder.h"
#include "core/services/foreground_work.h"

#include <QLoggingCategory>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <exception>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned long kPauseStepMs = 25; // how often a paused walk looks again

// Qt's thread priorities change nothing for ordinary threads on Linux; a thread's own nice value
// does. Once per thread: the indexer's threads yield to the window's and the engine's.
void yieldToOthers()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    }
#endif
}

} // namespace

// Lives on the indexer's thread, with its own connection to the file.
class MessageIndexer::Worker : public QObject
{
public:
    Worker(QString path, std::shared_ptr<std::atomic<bool>> stop, const std::atomic<bool>& catchingUp)
        : _path(std::move(path)),
          _stop(std::move(stop)),
          _catchingUp(catchingUp)
    {
        _pool.setThreadPriority(QThread::LowestPriority);
    }

    ~Worker() override { _db.reset(); }

    void close()
    {
        _db.reset();
        _prunedFor.clear();
    }

    // One walk from the newest row; reports through `report` (any thread).
    void walk(const Inputs& inputs, int workers, const std::shared_ptr<std::atomic<bool>>& cancel,
              const std::function<void(qint64, qint64, bool, bool)>& report)
    {
        const auto stopped = [&] { return _stop->load() || cancel->load(); };
        yieldToOthers();
        bool complete = false;
        qint64 indexed = 0;
        qint64 total = 0;
        try {
            if (!_db) {
                _db = std::make_unique<AppDatabase>(_path);
                _db->database();
            }
            if (_db->frozen() || !inputs.account || !inputs.seal || !inputs.seal->hasKey()) {
                report(0, 0, true, false);
                return;
            }
            _pool.setMaxThreadCount(workers);
            const int rowsPerBatch = std::max(MessageIndexer::batchRows, workers * MessageIndexer::batchRowsPerWorker);
            MessageCacheDao& cache = _db->messageCacheDao();
            const QByteArray keyId = inputs.seal->keyId();
            const std::unique_ptr<LocalSeal::Batch> batch = inputs.seal->batch();
            // Once per account and key: rows of an earlier key, and of rows gone meanwhile, go.
            // Later walks (one per update of the engine) only look for rows not cached yet.
            if (_prunedFor != _identityOf(inputs)) {
                cache.dropOtherKeys(keyId);
                cache.dropOrphans(*batch);
                _prunedFor = _identityOf(inputs);
            }
            total = cache.recordCount();
            indexed = cache.count();
            report(indexed, total, false, false);
            std::optional<std::pair<qint64, QByteArray>> cursor;
            const std::optional<AccountModel> account = inputs.account;
            const std::shared_ptr<const LocalSeal> seal = inputs.seal;
            using Decoding = QFuture<std::optional<MessageCacheDao::Entry>>;
            const auto decodeAll = [this, account, seal](const QList<RecordModel>& rows) {
                return QtConcurrent::mapped(&_pool, rows, [account, seal](const RecordModel& row) {
                    yieldToOthers();
                    return CachedDecoder::decode(row, std::nullopt, account, *seal).toStore;
                });
            };
            // Stores what a batch decrypted; false when the walk is to end.
            const auto storeDecoded = [&](Decoding& decoding) {
                decoding.waitForFinished();
                QList<MessageCacheDao::Entry> entries;
                for (const auto& entry : decoding.results())
                    if (entry)
                        entries.append(*entry);
                // The key may have gone or changed meanwhile (locked, restored, the account
                // deleted): nothing more is stored.
                if (entries.isEmpty() || stopped() || seal->keyId() != keyId)
                    return false;
                cache.store(entries, *batch);
                // Rows the walk met are all new to the cache (it reads only those it lacks).
                indexed += entries.size();
                total = std::max(total, indexed);
                report(indexed, total, false, false);
                return true;
            };
            // The next batch is read and handed to the pool before the one decrypting is waited
            // for, so no thread idles while the slowest of a batch finishes.
            std::optional<Decoding> running;
            while (!stopped()) {
                // The window first: a page or a search waits for no background work.
                while ((ForegroundWork::busy() || _catchingUp.load()) && !stopped())
                    QThread::msleep(kPauseStepMs);
                if (stopped())
                    break;
                const QList<RecordModel> rows = cache.uncached(cursor, rowsPerBatch);
                std::optional<Decoding> next;
                if (!rows.isEmpty()) {
                    cursor = std::make_pair(rows.last().stamp, rows.last().txid);
                    next = decodeAll(rows);
                }
                if (running && !storeDecoded(*running)) {
                    running = std::move(next);
                    break;
                }
                running = std::move(next);
                if (!running) {
                    complete = true;
                    break;
                }
            }
            if (running)
                running->waitForFinished(); // stopped: what it decrypted is not stored
        } catch (const std::exception& e) {
            qCInfo(lcState) << "indexing messages stopped:" << e.what();
        }
        if (complete && _db) {
            // Rows that arrived or went during the walk: the counts as they are now.
            try {
                indexed = _db->messageCacheDao().count();
                total = _db->messageCacheDao().recordCount();
            } catch (const std::exception&) {}
        }
        report(indexed, total, true, complete);
    }

private:
    QString _path;
    std::shared_ptr<std::atomic<bool>> _stop;
    const std::atomic<bool>& _catchingUp;
    std::unique_ptr<AppDatabase> _db;
    QByteArray _prunedFor; // the account and key the cache was last pruned for
    QThreadPool _pool;
};

MessageIndexer::MessageIndexer(QString databasePath, std::function<Inputs()> inputs, QObject* parent)
    : QObject(parent),
      _path(std::move(databasePath)),
      _inputs(std::move(inputs)),
      _stop(std::make_shared<std::atomic<bool>>(false)),
      _workers(std::max(1, QThread::idealThreadCount()))
{
    if (_path == QLatin1String(AppDatabase::memoryPath))
        return;
    _thread.setObjectName(QStringLiteral("message indexer"));
    _worker = new Worker(_path, _stop, _catchingUp);
    _worker->moveToThread(&_thread);
    connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread.start(QThread::LowestPriority);
}

MessageIndexer::~MessageIndexer() { dispose(); }

void MessageIndexer::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _stop->store(true);
    _thread.quit();
    _thread.wait();
}

void MessageIndexer::releaseStorage()
{
    if (!_worker || _disposed)
        return;
    if (_cancel)
        _cancel->store(true);
    _again = false;
    Worker* worker = _worker;
    // Runs once the walk being cancelled has returned: the worker does one thing at a time.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::QueuedConnection);
}

void MessageIndexer::setHeld(bool held)
{
    _held = held;
    if (!_held && _again && !_walking) {
        _again = false;
        schedule();
    }
}

QByteArray MessageIndexer::_identityOf(const Inputs& inputs)
{
    if (!inputs.account || !inputs.seal)
        return {};
    return inputs.account->addressHash + inputs.seal->keyId();
}

void MessageIndexer::schedule()
{
    if (_disposed || !_worker)
        return;
    const Inputs inputs = _inputs ? _inputs() : Inputs{};
    if (_walking) {
        if (_identityOf(inputs) != _walkIdentity)
            _cancel->store(true);
        _again = true;
        return;
    }
    if (_held) {
        _again = true;
        return;
    }
    _start(inputs);
}

void MessageIndexer::_start(const Inputs& inputs)
{
    if (!inputs.account)
        return;
    _walking = true;
    _walkIdentity = _identityOf(inputs);
    _cancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = _cancel;
    QPointer<MessageIndexer> self(this);
    const int workers = _workers.load();
    Worker* worker = _worker;
    auto report = [self](qint64 indexed, qint64 total, bool finished, bool complete) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, indexed, total, finished, complete] {
                if (self)
                    self->_onProgress(indexed, total, finished, complete);
            },
            Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        worker, [worker, inputs, workers, cancel, report] { worker->walk(inputs, workers, cancel, report); },
        Qt::QueuedConnection);
}

void MessageIndexer::_onProgress(qint64 indexed, qint64 total, bool finished, bool complete)
{
    const bool done = finished ? complete && !_again : _done && indexed >= total;
    if (indexed != _indexed || total != _total || done != _done) {
        _indexed = indexed;
        _total = total;
        _done = done;
        Q_EMIT progressChanged();
    }
    if (!finished)
        return;
    _walking = false;
    Q_EMIT walkFinished();
    if (_again && !_held) {
        _again = false;
        schedule();
    }
}
