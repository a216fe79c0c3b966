#pragma once
// The state of one open chat: the messages exchanged with one contact, decrypted for display,
// newest first (row 0 is the newest), with paging toward older messages, pick-up of newly
// arrived ones and the chat's three sends.
//
// A message is a Record row whose sender is the contact: even direction = received, odd = the
// user's own copy of what the user sent. Rows are ordered by (stamp, txid), so rows with equal
// stamps are all shown. New rows are found by their arrival (SQLite rowid), not by their stamp,
// so a message stamped by a clock that runs behind, or arriving late, still appears, placed by
// its stamp. Every row is read at most once per provider, so overlapping polls and page loads
// never add a message twice.
//
// The database is read on the UI thread; RSA decryption of a page and AES decryption of
// pictures run on the thread pool (QtConcurrent, the rows of a page in parallel), and their
// results are applied on the UI thread in the order the reads were made. So are the AES
// encryption of an attachment being sent and the decryption of one asked for.
//
// Refresh: connect the sync engine's onDataChanged to _pollNewMessages (queued).

#include "core/crypto/account_model.h"
#include "core/models/contact_model.h"
#include "core/models/record_model.h"
#include "core/services/message_history.h"
#include "core/services/message_sender.h"
#include "core/state/chat_message_item.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AppDatabase;
class SecurityService;

class ChatProvider : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    // True while a send of this chat is being built (an attachment encrypts for up to a second).
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
    // False once paging has reached the oldest row of the conversation.
    Q_PROPERTY(bool hasMoreBefore READ hasMoreBefore NOTIFY hasMoreBeforeChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QByteArray contactAddress READ contactAddress CONSTANT)

public:
    enum Roles {
        StampRole = Qt::UserRole + 1,
        DirectionRole,
        TextRole,
        FileNameRole,
        MimeTypeRole,
        FileLengthRole,
        FileDataRole,
        IsAttachmentRole,
        IsSentRole,
        TxidRole,
    };

    static constexpr int firstPageRows = 30;
    static constexpr int olderPageMessages = 20;
    static constexpr int rsaBlockBytes = 512;

    // Starts loadInitialMessages() at once (the first page then decrypts on a worker thread).
    // db, security and messages must outlive the provider.
    ChatProvider(AppDatabase& db, SecurityService& security, MessageSender& sender,
                 QByteArray contactAddress, QObject* parent = nullptr);
    ~ChatProvider() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isLoading() const { return _isLoading; }
    bool isLoadingMore() const { return _pageRunning; }
    bool isSending() const { return _isSending; }
    bool hasMoreBefore() const { return _hasMoreBefore; }
    QByteArray contactAddress() const { return _contactAddress; }
    const QList<ChatMessageItem>& messages() const { return _messages; }

    // Reloads the newest page (30 rows, whatever their stamps) and replaces the list.
    Q_INVOKABLE void loadInitialMessages();
    // Loads older messages until 20 more are shown or there are no older rows. Does nothing
    // while the first page loads or while an earlier call is still running.
    Q_INVOKABLE void loadMoreBefore();
    // Stores now as the contact's lastseen (clears its unread count). Database failures of the
    // loads and of this are reported as notices; the sends hand theirs back to the screen.
    Q_INVOKABLE void updateLastSeen();

    // The sends run where the sender lives (the sync engine's thread) and never wait for it:
    // each gives false when it could not start (another send of this chat is running), and its
    // outcome arrives as textSendFinished, paymentSendFinished or attachmentSendFinished, also
    // when the database failed before anything was started. After a queued send the chat looks
    // for new rows.
    Q_INVOKABLE bool sendTextMessage(const QString& text);
    Q_INVOKABLE bool sendPayment(qint64 amount, int count);
    // The attachment's encryption runs on a worker thread of the sender.
    Q_INVOKABLE bool sendFileAttachment(const QByteArray& bytes, const QString& name,
                                        const QString& mimeType);
    // The same for a file on disk (a local path or a file: URL, as a file dialog gives it), sent
    // under its own file name. At most one byte more than the largest file is read, so a huge
    // file costs no memory before it is refused. A file that cannot be read ends in
    // attachmentSendFinished with fileUnreadableText.
    Q_INVOKABLE bool sendFileAttachmentFromFile(const QString& pathOrUrl, const QString& mimeType);
    static inline const QString fileUnreadableText = QStringLiteral("The file cannot be read");

    // Decrypts the file of an attachment row on a worker thread, using the key and iv of its
    // metadata (for files that are not shown inline). Gives a request id, or -1 when the row is
    // not an attachment; the result arrives as attachmentDecrypted with that id.
    Q_INVOKABLE int decryptAttachment(int row);
    // The same on the calling thread; none when the row is no attachment or its data is gone.
    std::optional<QByteArray> attachmentBytes(int row);

    // Stops listening and working: pending results are dropped, lastseen is stored.
    Q_INVOKABLE void dispose();

    // A row as the chat shows it, or none when it is not shown. Pure; callable from any thread.
    static std::optional<ChatMessageItem> _processRecord(const RecordModel& record,
                                                         const std::optional<AccountModel>& account);
    // "key=value" lines, split at the first "=", both sides trimmed; lines without "=" or
    // beginning with it are skipped; a later key replaces an earlier one.
    static QMap<QString, QString> _parseProperties(const QString& text);

public Q_SLOTS:
    // Looks for rows that arrived since the last look and adds their messages.
    void _pollNewMessages();

Q_SIGNALS:
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void isSendingChanged();
    void hasMoreBeforeChanged();
    void countChanged();
    // "" when the send was queued, else the message service's text.
    void textSendFinished(const QString& error);
    void paymentSendFinished(const QString& error);
    void attachmentSendFinished(const QString& error);
    // `error` is empty on success.
    void attachmentDecrypted(int requestId, const QByteArray& data, const QString& error);
    // Every batch of results has been applied (tests, and screens that scroll after loading).
    void messagesApplied();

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
    bool _insertSorted(const ChatMessageItem& item);
    QList<RecordModel> _takeUnseen(const QList<MessageHistory::Row>& rows);
    ContactModel _contact();
    void _setLoading(bool loading);
    void _setPageRunning(bool running);
    void _setHasMoreBefore(bool more);
    void _setSending(bool sending);
    // The common part of the three sends: refuses while one runs, reads the contact, starts
    // `send` and reports its outcome through `finished`.
    bool _beginSend(const char* what,
                    const std::function<void(const ContactModel&, MessageSender::Done)>& send,
                    void (ChatProvider::*finished)(const QString&));
    static qint64 _nowMs();
    // The file of an attachment row: its bytes, or an English error text.
    static std::variant<QByteArray, QString> _decryptFile(const std::optional<RecordModel>& record,
                                                          const std::optional<AccountModel>& account);

    AppDatabase& _db;
    SecurityService& _security;
    MessageSender& _sender;
    QByteArray _contactAddress;
    std::unique_ptr<MessageHistory> _history;

    QList<ChatMessageItem> _messages;
    bool _isLoading = false;
    bool _pageRunning = false;
    bool _isSending = false;
    bool _hasMoreBefore = true;
    bool _disposed = false;

    // Paging cursor: the (stamp, txid) of the oldest row read so far.
    std::optional<std::pair<qint64, QByteArray>> _oldest;
    // Arrival mark: the highest rowid read, and the txid that row had then.
    qint64 _arrivalMark = 0;
    QByteArray _arrivalMarkTxid;
    // Every row read by this provider (shown or not).
    QSet<QByteArray> _seen;

    std::deque<Job> _jobs;
    quint64 _epoch = 0; // bumped by loadInitialMessages and dispose: older jobs are dropped
    int _olderFound = 0; // messages found so far by the running loadMoreBefore
    int _nextRequestId = 1;
    QList<std::shared_ptr<QObject>> _fileJobs; // decryptAttachment watchers still running
};
