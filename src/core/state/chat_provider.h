#pragma once
// The list one open chat shows: the messages exchanged with one contact, decrypted, newest
// first (row 0 is the newest), ordered by (stamp, txid) so rows with equal stamps are all shown.
// What is read, paged and decrypted is the ChatHistory's business; this model puts what it hands
// out into place by its key and keeps it there.
//
// Refresh: the chat's session (ChatSession) connects the sync engine's onDataChanged to refresh()
// (queued) and its sendQueueChanged to noteQueueChanged().
//
// Besides each message's own data it says where the screen draws a day's header (on the oldest
// message of each day, in the chat's language) and which message the "New messages" line stands
// above: the oldest received one the user had not read when the chat opened.

#include "core/models/chat_message_item.h"
#include "core/models/send_item.h"
#include "core/state/chat_history.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimer>
#include <functional>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class AppDatabase;
class SecurityService;

class ChatProvider : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    // False once paging has reached the oldest row of the conversation.
    Q_PROPERTY(bool hasMoreBefore READ hasMoreBefore NOTIFY hasMoreBeforeChanged)
    // True while the list holds a window of older messages that does not reach the newest (after
    // showOldest or showMessage); paging toward newer ones or showNewest brings it back.
    Q_PROPERTY(bool hasMoreAfter READ hasMoreAfter NOTIFY hasMoreAfterChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QByteArray contactAddress READ contactAddress CONSTANT)
    // The row of the oldest message that was unread when the chat opened; -1 when none is shown.
    Q_PROPERTY(int firstUnreadRow READ firstUnreadRow NOTIFY firstUnreadRowChanged)
    // How many shown messages were unread when the chat opened or arrived while it was not
    // attended.
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY firstUnreadRowChanged)
    // Whether the user sees the chat: its page in front in a shown, focused window (true until
    // the page says otherwise). What arrives while not stays unread, with the "New messages"
    // line above the first of it, until the chat is seen again.
    Q_PROPERTY(bool attended READ attended WRITE setAttended NOTIFY attendedChanged)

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
        QueueIdRole,
        DeliveryRole,
        DeliveryReasonRole,
        // Floors until a send waiting for its money to settle can be built (0 when unknown).
        DeliveryFloorsRole,
        // The header above this message: its day's label when it is the oldest shown message of
        // its day, else "".
        DayLabelRole,
        // Whether the "New messages" line stands above this message.
        FirstUnreadRole,
    };

    // The time now, local (tests put a fixed clock here).
    using Clock = std::function<QDateTime()>;

    static constexpr int firstPageRows = ChatHistory::firstPageRows;
    static constexpr int olderPageMessages = ChatHistory::olderPageMessages;

    // Starts loadInitialMessages() at once (the first page then decrypts on a worker thread).
    // db and security must outlive the provider.
    ChatProvider(AppDatabase& db, SecurityService& security, QByteArray contactAddress, QObject* parent = nullptr);
    ~ChatProvider() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isLoading() const { return _history.isLoading(); }
    bool isLoadingMore() const { return _history.isLoadingMore(); }
    bool hasMoreBefore() const { return _history.hasMoreBefore(); }
    bool hasMoreAfter() const { return _history.hasMoreAfter(); }
    QByteArray contactAddress() const { return _history.contactAddress(); }
    const QList<ChatMessageItem>& messages() const { return _messages; }
    // The row that shows the message of `txid`, or -1 while it is not loaded.
    Q_INVOKABLE int rowOf(const QByteArray& txid) const { return _rowOf(txid); }
    int firstUnreadRow() const;
    int unreadCount() const { return _unreadCount; }
    bool attended() const { return _history.attended(); }
    void setAttended(bool attended);

    // The language of the day labels ("en", "zh"); the labels are given again when it changes.
    void setLanguage(const QString& language);
    QString language() const { return _language; }
    void setClock(Clock clock);
    // "Today", "Yesterday", else the date as `language` writes it (the year only when it is not
    // this year's).
    static QString dayLabel(const QDate& day, const QDate& today, const QString& language);

    // Reloads the newest page and replaces the list.
    Q_INVOKABLE void loadInitialMessages();
    // Loads older messages until 20 more are shown or there are no older rows.
    Q_INVOKABLE void loadMoreBefore();
    // Loads newer messages the same way, while the list does not reach the newest.
    Q_INVOKABLE void loadMoreAfter();
    // Jumps: the list is replaced by the newest page, the oldest page, or the messages around
    // the one of `txid` (false when the conversation has no such row). Nothing in between is
    // read; the list then pages on from there both ways. The unread line stays where the chat
    // opened it, should its message be in the new list.
    Q_INVOKABLE void showNewest();
    Q_INVOKABLE void showOldest();
    Q_INVOKABLE bool showMessage(const QByteArray& txid);
    // Stores now as the contact's lastseen (clears its unread count). Database failures of the
    // loads and of this are reported as notices.
    Q_INVOKABLE void updateLastSeen();

    // Decrypts the file of an attachment row on a worker thread, using the key and iv of its
    // metadata (for files that are not shown inline). Gives a request id, or -1 when the row is
    // not an attachment; the result arrives as attachmentDecrypted with that id.
    Q_INVOKABLE int decryptAttachment(int row);
    // The same on the calling thread; none when the row is no attachment or its data is gone.
    std::optional<QByteArray> attachmentBytes(int row);

    // Stops listening and working: pending results are dropped, lastseen is stored.
    Q_INVOKABLE void dispose();

public Q_SLOTS:
    // Looks for rows that arrived since the last look and adds their messages, and at the
    // send queue's items: after a change of the ledger and after a send was stored.
    void refresh();
    // The send queue's items of `contact` changed: this chat's are read again when they are its.
    void noteQueueChanged(const QByteArray& contact);
    // Gives every day label again (after midnight "Today" is "Yesterday"); the timer of the
    // next midnight calls it.
    void refreshDays();

Q_SIGNALS:
    void isLoadingChanged();
    void isLoadingMoreChanged();
    void hasMoreBeforeChanged();
    void hasMoreAfterChanged();
    void countChanged();
    void firstUnreadRowChanged();
    void attendedChanged();
    // `count` messages of the other party arrived while the chat was open (for announcing them).
    void messagesArrived(int count);
    // `error` is empty on success.
    void attachmentDecrypted(int requestId, const QByteArray& data, const QString& error);
    // Every batch of results has been applied (tests, and screens that scroll after loading).
    void messagesApplied();

private:
    void _pollNewMessages();
    // Reads this contact's send-queue items and shows each as its own bubble, or as the state
    // of the stored row that took its place. Database failures are reported as notices.
    void _reloadQueue();
    void _replaceAll(const QList<ChatMessageItem>& messages);
    void _insertAll(const QList<ChatMessageItem>& messages, bool arrived);
    // Unread when the chat opened: received after what the user had read then. Rows that arrive
    // while the chat is open are read as they come.
    bool _wasUnread(const ChatMessageItem& item) const;
    void _noteUnread(const QList<ChatMessageItem>& messages);
    // Arrivals while the chat is not attended: unread, the line above the oldest of them unless
    // one is shown already.
    void _noteUnseenArrivals(const QList<ChatMessageItem>& messages);
    QString _dayLabelAt(int row) const;
    void _dayLabelMayChange(int row);
    void _scheduleMidnight();
    bool _insertSorted(const ChatMessageItem& item);
    bool _isAttachmentRow(int row) const;
    int _rowOf(const QByteArray& txid) const;
    void _applyQueue();
    void _removeRow(int row);

    // The queue's items as last read, by the key of the row that shows them.
    struct QueueMark
    {
        qint64 id = 0;
        int state = -1;
        int reason = 0;
    };
    QHash<QByteArray, QueueMark> _queueMarks;
    QList<SendItem> _queueItems;
    // The sizes of its files whose bytes the queue still holds, by item id (read without the bytes).
    QHash<qint64, qint64> _queueFileSizes;
    // Keys of the rows the queue's items show as bubbles of their own (no stored row yet).
    QSet<QByteArray> _ownBubbles;

    AppDatabase& _db;
    ChatHistory _history;
    QList<ChatMessageItem> _messages;

    QString _language = QStringLiteral("en");
    Clock _clock;
    QTimer _midnight;
    QByteArray _firstUnreadTxid;
    qint64 _firstUnreadStamp = 0;
    int _unreadCount = 0;
};
