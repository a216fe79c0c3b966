#pragma once
// Fills the sealed message cache in the background: walks the ledger's rows newest first, has
// those the cache lacks decrypted (CachedDecoder, the chat's own decoding) on a pool of its own
// at a lowered priority (Qt's lowest; on Linux, where that changes nothing, nice 10), and stores them sealed through its own connection to the file,
// on its own thread. It pauses while the window needs the cores (a chat page being decrypted,
// a search running: ForegroundWork) and while the engine catches up on many floors. New rows
// (an update from the engine) start another walk once the current one ended.
//
// What it tells: how many rows are cached of how many there are ("12,400 of 18,800 messages
// searched"). Without an account or a storage key (a locked keyring) it does nothing.

#include "core/crypto/account_model.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class LocalSeal;

class MessageIndexer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 indexed READ indexed NOTIFY progressChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
    // True once a walk ended with every row cached (and no newer rows waiting).
    Q_PROPERTY(bool done READ isDone NOTIFY progressChanged)

public:
    // Rows read and decrypted at a time: at least this many, and eight for each worker, so a
    // batch's slowest row leaves the other workers idle for only a small part of it.
    static constexpr int batchRows = 48;
    static constexpr int batchRowsPerWorker = 8;

    // What a walk needs, asked on this thread when one is to start: the account and the seal,
    // or no account when nothing may be indexed now (no account, a file not to be written).
    struct Inputs
    {
        std::optional<AccountModel> account;
        std::shared_ptr<const LocalSeal> seal;
    };
    // `databasePath` ":memory:" (no file to share) leaves it idle.
    MessageIndexer(QString databasePath, std::function<Inputs()> inputs, QObject* parent = nullptr);
    ~MessageIndexer() override;

    qint64 indexed() const { return _indexed; }
    qint64 total() const { return _total; }
    bool isDone() const { return _done; }
    bool isWalking() const { return _walking; }

    // Starts a walk unless one runs; one that runs is followed by another (new rows may have
    // come), and is stopped first when the account or its key changed. Nothing happens while held.
    void schedule();
    // Held (before the window's first frame), nothing starts; released, a walk scheduled meanwhile starts.
    void setHeld(bool held);
    // While the engine catches up, the walk waits between batches.
    void setCatchingUp(bool catchingUp) { _catchingUp.store(catchingUp); }
    // Threads that decrypt (default: one per core); takes effect with the next walk.
    void setWorkerCount(int workers) { _workers.store(std::max(1, workers)); }
    // Stops the walk and closes the indexer's connection (a file found damaged is left alone, a
    // file replaced is opened afresh by the next walk).
    void releaseStorage();
    // Stops the walk and the thread; waits for the batch being decrypted.
    void dispose();

Q_SIGNALS:
    void progressChanged();
    // A walk ended (done or not: no key, stopped, a failure).
    void walkFinished();

private:
    class Worker;
    void _start(const Inputs& inputs);
    static QByteArray _identityOf(const Inputs& inputs);
    void _onProgress(qint64 indexed, qint64 total, bool finished, bool complete);

    QString _path;
    std::function<Inputs()> _inputs;
    QThread _thread;
    Worker* _worker = nullptr;
    std::shared_ptr<std::atomic<bool>> _stop;
    std::atomic<bool> _catchingUp{false};
    std::atomic<int> _workers;
    std::shared_ptr<std::atomic<bool>> _cancel; // the running walk's
    QByteArray _walkIdentity;                   // its account and key
    bool _held = false;
    bool _walking = false;
    bool _again = false;
    bool _disposed = false;
    qint64 _indexed = 0;
    qint64 _total = 0;
    bool _done = false;
};
