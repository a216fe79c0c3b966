#pragma once
// Search across all chats, over the sealed message cache: every cached row is opened (one cipher
// context for the whole walk, one statement) and its text or file name compared with the words,
// on a thread of its own with its own connection to the file, so the window answers while the
// user types. Each find() drops the walk before it. The matches are listed grouped by contact
// (the contact with the newest match first), newest first within a contact; only the chats of
// the contacts listed now (the current group) are searched, so a search shows nothing of a
// group that is not open.
//
// Only cached rows are searched: while the indexer still walks the history, `indexed` of
// `total` tells how much that is. Without a storage key (a locked keyring) nothing is searched.

#include "core/state/message_indexer.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

class AppDatabase;
class SecurityService;

class GlobalSearch : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // How many contacts the matches belong to.
    Q_PROPERTY(int contactCount READ contactCount NOTIFY countChanged)
    // The indexer's progress: messages searchable of all there are.
    Q_PROPERTY(qint64 indexed READ indexed NOTIFY indexingChanged)
    Q_PROPERTY(qint64 total READ total NOTIFY indexingChanged)
    Q_PROPERTY(bool indexingDone READ indexingDone NOTIFY indexingChanged)
    // False while no storage key can be read: nothing can be searched.
    Q_PROPERTY(bool available READ isAvailable NOTIFY runningChanged)

public:
    // At most this many matches are listed (the newest).
    static constexpr int maxHits = 500;
    enum Role {
        ContactAddressRole = Qt::UserRole + 1, // 32 bytes
        ContactNameRole,
        TxidRole,
        StampRole,
        SnippetRole, // the matching text around its first match, or the file name
        IsAttachmentRole,
        FirstOfContactRole, // the first match of its contact (the group's heading goes above it)
        ContactHitsRole,    // matches of its contact
    };

    // db (the UI connection) and security must outlive the search; the indexer may be null.
    // `group` gives the contact group whose chats are searched.
    GlobalSearch(AppDatabase& db, SecurityService& security, MessageIndexer* indexer, std::function<qint64()> group,
                 QObject* parent = nullptr);
    ~GlobalSearch() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString query() const { return _needle; }
    bool isRunning() const { return _running; }
    int count() const { return int(_hits.size()); }
    int contactCount() const;
    qint64 indexed() const { return _indexer ? _indexer->indexed() : 0; }
    qint64 total() const { return _indexer ? _indexer->total() : 0; }
    bool indexingDone() const { return !_indexer || _indexer->isDone(); }
    bool isAvailable() const;

    // Searches for `query` (trimmed; case is ignored); an empty one clears the list.
    Q_INVOKABLE void find(const QString& query);
    Q_INVOKABLE void clear() { find(QString()); }
    // Has the indexer look for rows it has not cached yet (opening the search does).
    Q_INVOKABLE void refreshIndex()
    {
        if (_indexer)
            _indexer->schedule();
    }
    // Drops the walk and closes the search's connection (a file found damaged is left alone, a
    // file replaced is opened afresh by the next search).
    void releaseStorage();
    // The row's fields (as the roles name them), {} for a row that is not there.
    Q_INVOKABLE QVariantMap get(int row) const;
    // Where the query occurs in `text` (as ChatSearch::matchRanges).
    Q_INVOKABLE QVariantList matchRanges(const QString& text) const;

Q_SIGNALS:
    void queryChanged();
    void runningChanged();
    void countChanged();
    void indexingChanged();
    // A walk ended and its matches are listed.
    void finished();

public:
    struct Hit
    {
        QByteArray txid;
        QByteArray sender;
        qint64 stamp = 0;
        QString text;
        bool isAttachment = false;
        QString contactName;
        bool firstOfContact = false;
        int contactHits = 0;
    };

private:
    void _apply(quint64 generation, QList<Hit> hits);
    void _setRunning(bool running);

    AppDatabase& _db;
    SecurityService& _security;
    QPointer<MessageIndexer> _indexer;
    std::function<qint64()> _group;
    QThreadPool _pool; // one thread: one walk at a time
    struct Reader;
    std::shared_ptr<Reader> _reader;
    std::shared_ptr<std::atomic<quint64>> _generation;
    QString _needle;
    bool _running = false;
    QList<Hit> _hits;
    std::shared_ptr<const void> _hold;
};
