#pragma once
// What one chat has read of its conversation and what it still decrypts: the window of the
// conversation it holds (the newest rows when opened; the oldest rows or the rows around one
// message after a jump) with its paging cursors toward older and newer rows, the arrival mark for rows that came in since the last look, the rows
// already read (so overlapping polls and page loads never yield a message twice) and the queue
// of decryption jobs. The rows are read on the caller's thread; a batch's rows are made into
// messages on the thread pool (CachedDecoder: from the sealed message cache, or through RSA for
// the rows it lacks, which are then stored in it), files are decrypted there too, and each batch
// is handed out on the caller's thread in the order the reads were made.
//
// A message is a Record row whose sender is the contact: even direction = received, odd = the
// user's own copy. Rows are ordered by (stamp, txid); new rows are found by their arrival (SQLite
// rowid), not by their stamp, so a message stamped by a clock that runs behind, or arriving late,
// is still found.

#include "core/crypto/account_model.h"
#include "core/database/message_cache_dao.h"
#include "core/database/message_history_dao.h"
#include "core/models/chat_message_item.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

class AppDatabase;
class SecurityService;

class ChatHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int firstPageRows = 30;
    static constexpr int olderPageMessages = 20;

    // (stamp, txid) order, txid compared as SQLite compares BLOBs (bytes unsigned, then length):
    // -1, 0 or 1.
    static int compareKey(qint64 stampA, const QByteArray& txidA, qint64 stampB, const QByteArray& txidB);

    // db and security must outlive the history. Nothing is read until loadInitial().
    ChatHistory(AppDatabase& db, SecurityService& security, QByteArray contactAddress, QObject* parent = nullptr);
    ~ChatHistory() override;

    bool isLoading() const { return _isLoading; }
    bool isLoadingMore() const { return _pageRunning; }
    // False once paging has reached the oldest row of the conversation.
    bool hasMoreBefore() const { return _hasMoreBefore; }
    // True while the window read does not reach the newest row (after a jump back); rows that
    // arrive meanwhile past the window are left for paging toward newer ones to meet.
    bool hasMoreAfter() const { return _hasMoreAfter; }
    QByteArray contactAddress() const { return _contactAddress; }
    // The contact's lastseen as the last loadInitial() found it, before it stored now: what the
    // user had read when the chat opened (0 when never).
    qint64 lastSeenAtOpen() const { return _lastSeenAtOpen; }

    // Forgets what was read and reads the newest page (30 rows, whatever their stamps); its
    // messages arrive as pageReplaced. Work still running for an earlier load is dropped.
    void loadInitial();
    // Jumps: forgets what was read and reads the newest page, the oldest page, or the rows
    // around the row `txid` of this conversation (which is among them); the messages arrive as
    // pageReplaced. Unlike loadInitial they leave lastseen and lastSeenAtOpen alone.
    // loadAround gives false (and reads nothing) when there is no such row.
    void loadNewest();
    void loadOldest();
    bool loadAround(const QByteArray& txid);
    // Reads older (newer) rows until 20 more messages were found or there are no older (newer)
    // rows. Does nothing while a page replacing the window loads or while an earlier call of
    // either is still running.
    void loadOlder();
    void loadNewer();
    // Looks for rows that arrived since the last look.
    void pollNew();
    // Stores now as the contact's lastseen (clears its unread count).
    void updateLastSeen();
    // Whether the user sees the chat (its page in front in a focused, shown window). Rows that
    // arrive while not are left unread; seeing the chat again reads them.
    void setAttended(bool attended);
    bool attended() const { return _attended; }
    // Decrypts the file of the attachment row `txid` on a worker thread; the result arrives as
    // attachmentDecrypted with the request id given back.
    int decryptAttachment(const QByteArray& txid);
    // The same on the calling thread; none when the row is no attachment or its data is gone.
    std::optional<QByteArray> attachmentBytes(const QByteArray& txid);
    // Stops listening and working: pending results are dropped, lastseen is stored.
    void dispose();

Q_SIGNALS:
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void hasMoreBeforeChanged();
    void hasMoreAfterChanged();
    // The first page's messages (or a jump's), newest first: they replace whatever was shown.
    void pageReplaced(const QList<ChatMessageItem>& messages);
    // Messages of older or newer rows (arrived false) or of rows that arrived since the last
    // look (arrived true), each not handed out before.
    void messagesFound(const QList<ChatMessageItem>& messages, bool arrived);
    // `error` is empty on success.
    void attachmentDecrypted(int requestId, const QByteArray& data, const QString& error);
    // Every batch that finished has been handed out.
    void batchesApplied();

private:
    enum class JobKind { initial, older, newer, poll };
    using Key = std::pair<qint64, QByteArray>;
    struct Decoded
    {
        std::optional<ChatMessageItem> item;
        std::optional<MessageCacheDao::Entry> toStore; // decrypted the slow way: for the cache
    };
    using Items = QList<Decoded>;
    struct Job
    {
        JobKind kind;
        quint64 epoch;
        std::shared_ptr<QFutureWatcher<Decoded>> watcher;
        bool moreRowsMayExist = false; // older, newer: the read filled its batch
        // initial: whether rows exist past the window on either side
        bool moreBefore = false;
        bool moreAfter = false;
        std::shared_ptr<const void> hold; // background work waits while the job runs
    };

    void _startJob(JobKind kind, const QList<RecordModel>& rows, bool moreRowsMayExist);
    void _applyFinishedJobs();
    void _applyJob(const Job& job, const Items& items);
    void _readPage(JobKind kind, int wanted);
    // Starts a window of `rows` (newest first) in place of what was read.
    void _replaceWindow(const QList<MessageHistoryDao::Row>& rows, bool moreBefore, bool moreAfter);
    void _forgetWindow();
    // The cache's contents for the rows (none on a failure to read: the rows decrypt the slow way).
    QHash<QByteArray, QByteArray> _cachedBodies(const QList<RecordModel>& rows);
    // Stores what a job decrypted the slow way, unless another connection is writing just now.
    void _storeDecoded(const Items& items);
    QList<RecordModel> _takeUnseen(const QList<MessageHistoryDao::Row>& rows);
    // Reads the arrival mark: before the rows, so a row the engine commits meanwhile is found by
    // the next look rather than skipped.
    std::pair<qint64, QByteArray> _readMark();
    void _setLoading(bool loading);
    void _setPageRunning(bool running);
    void _setHasMoreBefore(bool more);
    void _setHasMoreAfter(bool more);

    AppDatabase& _db;
    SecurityService& _security;
    QByteArray _contactAddress;

    bool _isLoading = false;
    bool _pageRunning = false;
    bool _hasMoreBefore = true;
    bool _hasMoreAfter = false;
    // What the reads so far say, ahead of hasMoreAfter (which follows the decrypted pages): a
    // poll must know it at once, or a row arriving while the last newer page decrypts is lost.
    bool _windowAtNewest = true;
    bool _disposed = false;
    qint64 _lastSeenAtOpen = 0;
    bool _attended = true;

    // Paging cursors: the (stamp, txid) of the oldest and of the newest row read so far.
    std::optional<Key> _oldest;
    std::optional<Key> _newest;
    // Arrival mark: the highest rowid read, and the txid that row had then.
    qint64 _arrivalMark = 0;
    QByteArray _arrivalMarkTxid;
    // Every row read since the last loadInitial (shown or not).
    QSet<QByteArray> _seen;

    std::deque<Job> _jobs;
    quint64 _epoch = 0; // bumped by loadInitial and dispose: older jobs are dropped
    int _pageFound = 0; // messages found so far by the running loadOlder or loadNewer
    int _nextRequestId = 1;
    QList<std::shared_ptr<QObject>> _fileJobs; // decryptAttachment watchers still running
};
