#pragma once
// What one chat has read of its conversation and what it still decrypts: the paging cursor
// toward older rows, the arrival mark for rows that came in since the last look, the rows
// already read (so overlapping polls and page loads never yield a message twice) and the queue
// of decryption jobs. The rows are read on the caller's thread; RSA decryption of a batch and
// AES decryption of files run on the thread pool, and each batch is handed out on the caller's
// thread in the order the reads were made.
//
// A message is a Record row whose sender is the contact: even direction = received, odd = the
// user's own copy. Rows are ordered by (stamp, txid); new rows are found by their arrival (SQLite
// rowid), not by their stamp, so a message stamped by a clock that runs behind, or arriving late,
// is still found.

#include "core/crypto/account_model.h"
#include "core/database/message_history_dao.h"
#include "core/models/chat_message_item.h"
#include "core/models/record_model.h"

#include <QByteArray>
#include <QFutureWatcher>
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

    // db and security must outlive the history. Nothing is read until loadInitial().
    ChatHistory(AppDatabase& db, SecurityService& security, QByteArray contactAddress,
                QObject* parent = nullptr);
    ~ChatHistory() override;

    bool isLoading() const { return _isLoading; }
    bool isLoadingMore() const { return _pageRunning; }
    // False once paging has reached the oldest row of the conversation.
    bool hasMoreBefore() const { return _hasMoreBefore; }
    QByteArray contactAddress() const { return _contactAddress; }
    // The contact's lastseen as the last loadInitial() found it, before it stored now: what the
    // user had read when the chat opened (0 when never).
    qint64 lastSeenAtOpen() const { return _lastSeenAtOpen; }

    // Forgets what was read and reads the newest page (30 rows, whatever their stamps); its
    // messages arrive as pageReplaced. Work still running for an earlier load is dropped.
    void loadInitial();
    // Reads older rows until 20 more messages were found or there are no older rows. Does
    // nothing while the first page loads or while an earlier call is still running.
    void loadOlder();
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
    // The first page's messages, newest first: they replace whatever was shown.
    void pageReplaced(const QList<ChatMessageItem>& messages);
    // Messages of older rows (arrived false) or of rows that arrived since the last look
    // (arrived true), each not handed out before.
    void messagesFound(const QList<ChatMessageItem>& messages, bool arrived);
    // `error` is empty on success.
    void attachmentDecrypted(int requestId, const QByteArray& data, const QString& error);
    // Every batch that finished has been handed out.
    void batchesApplied();

private:
    enum class JobKind { initial, older, poll };
    using Items = QList<std::optional<ChatMessageItem>>;
    struct Job
    {
        JobKind kind;
        quint64 epoch;
        std::shared_ptr<QFutureWatcher<std::optional<ChatMessageItem>>> watcher;
        bool moreRowsMayExist = false; // older: the read filled its batch
    };

    void _startJob(JobKind kind, const QList<RecordModel>& rows, bool moreRowsMayExist);
    void _applyFinishedJobs();
    void _applyJob(const Job& job, const Items& items);
    void _readOlder(int wanted);
    QList<RecordModel> _takeUnseen(const QList<MessageHistoryDao::Row>& rows);
    // Reads the arrival mark: before the rows, so a row the engine commits meanwhile is found by
    // the next look rather than skipped.
    std::pair<qint64, QByteArray> _readMark();
    void _setLoading(bool loading);
    void _setPageRunning(bool running);
    void _setHasMoreBefore(bool more);

    AppDatabase& _db;
    SecurityService& _security;
    QByteArray _contactAddress;

    bool _isLoading = false;
    bool _pageRunning = false;
    bool _hasMoreBefore = true;
    bool _disposed = false;
    qint64 _lastSeenAtOpen = 0;
    bool _attended = true;

    // Paging cursor: the (stamp, txid) of the oldest row read so far.
    std::optional<std::pair<qint64, QByteArray>> _oldest;
    // Arrival mark: the highest rowid read, and the txid that row had then.
    qint64 _arrivalMark = 0;
    QByteArray _arrivalMarkTxid;
    // Every row read since the last loadInitial (shown or not).
    QSet<QByteArray> _seen;

    std::deque<Job> _jobs;
    quint64 _epoch = 0; // bumped by loadInitial and dispose: older jobs are dropped
    int _olderFound = 0; // messages found so far by the running loadOlder
    int _nextRequestId = 1;
    QList<std::shared_ptr<QObject>> _fileJobs; // decryptAttachment watchers still running
};
