#pragma once
// Finding words in one open chat: its texts, payments' notes and file names, newest first.
//
// A search walks the conversation's rows from the newest to the oldest by (stamp, txid), the
// order the chat shows them, in batches read on the caller's thread, and has each batch's rows
// made into messages on a worker pool of its own (CachedDecoder, the chat's own decoding: from
// the sealed message cache, through RSA for the rows it lacks, which are then cached; pictures'
// files are left encrypted). A worker only says whether the row matches: the plaintext it made
// is dropped at once and never leaves memory. Rows the chat has
// already decrypted are not decrypted again: when a search starts it notes, for each message the
// chat holds, whether it matches; only the other rows go to the workers. What is kept for a
// search is the list of matching txids, and it goes with close().
//
// Rows that arrive after a search started are not part of it (find() again to include them);
// rows that no longer decrypt (another key, junk) are passed over like the chat passes them.
//
// The current match is revealed in the chat: when its message is not loaded yet, the chat jumps
// to a window of messages around it (nothing in between is read), and currentRow then names its
// row.

#include "core/crypto/account_model.h"
#include "core/database/message_cache_dao.h"
#include "core/models/chat_message_item.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantList>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

class AppDatabase;
class ChatProvider;
class SecurityService;

class ChatSearch : public QObject
{
    Q_OBJECT
    // The words searched for, trimmed; empty while no search is open.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    // True while rows are still being read and decrypted.
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // True once the walk reached the oldest row (false after stop()).
    Q_PROPERTY(bool complete READ isComplete NOTIFY runningChanged)
    // How much of the conversation was searched, 0..100.
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    // Matches found so far.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The shown match: 0 is the newest; -1 when none.
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    Q_PROPERTY(QByteArray currentTxid READ currentTxid NOTIFY currentChanged)
    // The chat's row of the shown match, or -1 while it is not loaded (or there is none).
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)
    // How many rows decrypt at once (default: one per core); takes effect with the next find().
    Q_PROPERTY(int workerCount READ workerCount WRITE setWorkerCount NOTIFY workerCountChanged)

public:
    // Rows read and handed to the workers at a time, and how many such batches may be out at
    // once: enough to keep every worker busy while the caller's thread reads the next batch.
    static constexpr int batchRows = 64;
    static constexpr int batchesInFlight = 3;

    // db, security and chat must outlive the search; the chat is the one it reveals matches in.
    ChatSearch(AppDatabase& db, SecurityService& security, ChatProvider& chat, QObject* parent = nullptr);
    ~ChatSearch() override;

    QString query() const { return _needle; }
    bool isRunning() const { return _running; }
    bool isComplete() const { return _complete; }
    int progress() const { return _progress; }
    int count() const { return int(_hits.size()); }
    int current() const { return _current; }
    QByteArray currentTxid() const;
    int currentRow() const { return _currentRow; }
    // The txids of the matches found so far, newest first.
    QList<QByteArray> hits() const { return _hits; }

    void setWorkerCount(int workers);
    int workerCount() const { return _pool.maxThreadCount(); }

    // Starts a search for `query` (trimmed; case is ignored), dropping the one before. An empty
    // query ends the search as close() does, but leaves the search open for typing.
    Q_INVOKABLE void find(const QString& query);
    // The same, and the match of the row `txid` becomes the current one (and is revealed) once
    // the walk meets it, instead of the newest; when it is not among the matches, the newest.
    Q_INVOKABLE void findAt(const QString& query, const QByteArray& txid);
    // The next older match; while the search is still running and none is found yet, the next
    // one found. At the oldest match of a complete search: the newest.
    Q_INVOKABLE void next();
    // The next newer match; at the newest match of a finished search: the oldest.
    Q_INVOKABLE void previous();
    // Stops reading and decrypting; the matches found so far stay.
    Q_INVOKABLE void stop();
    // Stops and forgets the query, the matches and what was noted of the chat's messages.
    Q_INVOKABLE void close();

    // Where the query occurs in `text`: start and length of each occurrence, flat
    // [start0, length0, start1, length1, ...] in UTF-16 positions; at most 100 occurrences.
    Q_INVOKABLE QVariantList matchRanges(const QString& text) const;
    // The same for any needle (empty: none).
    static QVariantList rangesOf(const QString& text, const QString& needle);

    // Whether a message holds `needle`: its text (a message or a payment's note) or its file
    // name, ignoring case. An empty needle matches nothing.
    static bool matches(const ChatMessageItem& item, const QString& needle);

Q_SIGNALS:
    void queryChanged();
    void runningChanged();
    void progressChanged();
    void countChanged();
    void currentChanged();
    void currentRowChanged();
    void workerCountChanged();
    // The walk ended: the oldest row was reached, or stop() was called, or reading failed.
    void finished();

private:
    struct Entry
    {
        QByteArray txid;
        int slot = -1;           // index among the rows the workers decrypt; -1: known already
        bool knownMatch = false; // for slot -1
    };
    struct Checked
    {
        bool hit = false;
        std::optional<MessageCacheDao::Entry> toStore; // decrypted the slow way: for the cache
    };
    struct Batch
    {
        QList<Entry> entries;
        int rows = 0;                                     // rows read (also those not readable), for the progress
        std::shared_ptr<QFutureWatcher<Checked>> watcher; // none when nothing had to be decrypted
        bool isReady() const { return !watcher || watcher->isFinished(); }
    };

    void _find(const QString& query);
    void _advance();
    void _readBatch();
    void _applyBatch(const Batch& batch);
    void _addHit(const QByteArray& txid);
    void _setCurrent(int index);
    void _reveal();
    void _updateRow();
    void _finish(bool complete);
    void _dropWork();
    void _setRunning(bool running, bool complete);

    AppDatabase& _db;
    SecurityService& _security;
    ChatProvider& _chat;
    QThreadPool _pool;

    QString _needle;
    std::optional<AccountModel> _account;
    // Whether each message the chat held when the search started matches, by txid.
    QHash<QByteArray, bool> _known;
    std::optional<std::pair<qint64, QByteArray>> _cursor; // the oldest row read so far
    bool _endReached = false;
    bool _readFailed = false;
    qint64 _total = 0;   // rows of the conversation when the search started
    qint64 _scanned = 0; // rows whose batch was applied
    std::deque<Batch> _batches;
    bool _advancing = false;
    quint64 _generation = 0; // bumped whenever the work out is dropped

    bool _running = false;
    bool _complete = false;
    std::shared_ptr<const void> _hold; // background work waits while the search runs
    int _progress = 0;
    QList<QByteArray> _hits;
    int _current = -1;
    bool _wantOlder = false; // next() asked for a match not found yet
    QByteArray _wantTxid;    // findAt(): the match to show first
    int _currentRow = -1;
    bool _revealing = false;    // the chat is asked to show the current match
    bool _revealJumped = false; // and has jumped to it once
};
