/*
 * Searches the sealed message cache on a background thread and lists the matches grouped by
 * contact. find() raises the generation, reads the contacts' names and queues a walk, which opens
 * each bundle, collects matching entries, checks them against their rows and posts the hits back
 * to _apply() on the UI thread. The generation is shared by both threads: a walk or result with an
 * outdated number is dropped, so the rows show the latest query. Entries that are refused on the
 * way are removed from the cache, and the indexer is scheduled afterwards.
 */
#include "core/state/global_search.h"

#include "core/crypto/local_seal.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/message_cache_dao.h"
#include "core/platform/log_state.h"
#include "core/services/folded_search.h"
#include "core/services/foreground_work.h"
#include "core/services/message_codec.h"
#include "core/crypto/base58.h"
#include "core/state/chat_search.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>
#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <exception>

namespace {

// Both are counted in QString's UTF-16 units. The ellipses are added on top, so a shown text can
// reach 162.
constexpr qsizetype kSnippetChars = 160;
constexpr qsizetype kSnippetBefore = 40;

// The text shown for a match: the whole text when short, else a window around the first match.
QString snippetOf(const QString& text, const QString& needle)
{
    if (text.size() <= kSnippetChars)
        return text;
    // Should this comparison not find what the walk's search matched, indexOf() gives -1 and the
    // window begins at the start of the text.
    const qsizetype at = std::max<qsizetype>(0, text.indexOf(needle, 0, Qt::CaseInsensitive));
    // For a text of 500 with the match at 300 the window starts at min(260, 340) = 260 and has an
    // ellipsis at both ends. A match at 480 gives min(440, 340) = 340, so the window stays full
    // and ends with the text; one at 10 gives -30, raised to 0.
    const qsizetype from = std::max<qsizetype>(0, std::min(at - kSnippetBefore, text.size() - kSnippetChars));
    QString snippet = text.mid(from, kSnippetChars);
    if (from > 0)
        snippet.prepend(QChar(0x2026));
    if (from + kSnippetChars < text.size())
        snippet.append(QChar(0x2026));
    return snippet;
}

} // namespace

// The walk's own connection, used only on the pool's one thread.
struct GlobalSearch::Reader
{
    QString path;
    // Opened by the first walk that needs it, and again by the first one after releaseStorage()
    // has reset it.
    std::unique_ptr<AppDatabase> db;
};

GlobalSearch::GlobalSearch(AppDatabase& db, SecurityService& security, MessageIndexer* indexer,
                           std::function<qint64()> group, QObject* parent)
    : QAbstractListModel(parent),
      _db(db),
      _security(security),
      _indexer(indexer),
      _group(std::move(group)),
      _reader(std::make_shared<Reader>()),
      _generation(std::make_shared<std::atomic<quint64>>(0))
{
    // With a single thread the walks and the reset from releaseStorage() run one after another in
    // the order queued, so the reader's connection needs no lock.
    _pool.setMaxThreadCount(1);
    _reader->path = db.path();
    if (indexer)
        connect(indexer, &MessageIndexer::progressChanged, this, &GlobalSearch::indexingChanged);
}

GlobalSearch::~GlobalSearch()
{
    // The raised number makes a running walk stop at its next bundle, so the wait below does not
    // last for the whole cache. The wait itself is needed because tasks use the pool and this
    // object's pointer.
    ++*_generation;
    _pool.waitForDone();
}

bool GlobalSearch::isAvailable() const
{
    // The walk opens the database a second time by its path. That cannot work in memory, where
    // SQLite gives such a connection an empty database of its own.
    return _security.localSeal()->hasKey() && !_db.frozen() && _db.path() != QLatin1String(AppDatabase::memoryPath);
}

void GlobalSearch::releaseStorage()
{
    // Makes a running walk give up. The reset is queued behind it on the pool thread, so the
    // connection may still be open when this method returns.
    ++*_generation;
    std::shared_ptr<Reader> reader = _reader;
    (void)QtConcurrent::run(&_pool, [reader] { reader->db.reset(); });
    // An empty query clears the rows without starting a walk, so nothing opens the connection
    // again here.
    find(QString());
}

int GlobalSearch::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_hits.size()); }

int GlobalSearch::contactCount() const
{
    // _apply() marks exactly one row for each contact, so the marked rows are the number of
    // contacts.
    return int(std::count_if(_hits.cbegin(), _hits.cend(), [](const Hit& h) { return h.firstOfContact; }));
}

QHash<int, QByteArray> GlobalSearch::roleNames() const
{
    return {{ContactAddressRole, "contactAddress"},
            {ContactNameRole, "contactName"},
            {TxidRole, "txid"},
            {StampRole, "stamp"},
            {SnippetRole, "snippet"},
            {IsAttachmentRole, "isAttachment"},
            {FirstOfContactRole, "firstOfContact"},
            {ContactHitsRole, "contactHits"}};
}

QVariant GlobalSearch::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _hits.size())
        return {};
    const Hit& h = _hits.at(index.row());
    switch (role) {
    case ContactAddressRole:
        return h.sender;
    case ContactNameRole:
        return h.contactName;
    case TxidRole:
        return h.txid;
    case StampRole:
        // QML numbers are doubles, which hold whole numbers exactly up to 2^53.
        return double(h.stamp);
    case SnippetRole:
        return h.text;
    case IsAttachmentRole:
        return h.isAttachment;
    case FirstOfContactRole:
        return h.firstOfContact;
    case ContactHitsRole:
        return h.contactHits;
    default:
        return {};
    }
}

QVariantMap GlobalSearch::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= _hits.size())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

QVariantList GlobalSearch::matchRanges(const QString& text) const { return ChatSearch::rangesOf(text, _needle); }

void GlobalSearch::_setRunning(bool running)
{
    // The hold is made once and kept while one query follows another; it is let go when a current
    // result has been applied.
    if (running && !_hold)
        _hold = std::make_shared<ForegroundWork::Hold>();
    else if (!running)
        _hold.reset();
    if (_running == running)
        return;
    _running = running;
    Q_EMIT runningChanged();
}

void GlobalSearch::find(const QString& query)
{
    const QString needle = query.trimmed();
    // Raised even when the text is the same or empty, so that no earlier walk can fill the rows
    // after this point.
    const quint64 generation = ++*_generation;
    if (needle != _needle) {
        _needle = needle;
        Q_EMIT queryChanged();
    }
    if (_needle.isEmpty() || !isAvailable()) {
        // Applied at once on this thread. It also ends the running state an earlier walk left
        // behind, since that walk's own result will be dropped.
        _apply(generation, {});
        return;
    }
    _setRunning(true);
    std::unique_ptr<LocalSeal::Batch> batch = _security.localSeal()->batch();
    // The contacts' names, read here on the UI connection; rows of other senders are left out.
    // The own contact is one of them: notes to oneself are found like any chat.
    QHash<QByteArray, QString> names;
    try {
        // An untagged contact is named by four characters of its address text, from the third on:
        // "ABCDEFGH" gives "CDEF".
        for (const ContactModel& c : _db.contactDao().getAll(_group ? _group() : 0))
            names.insert(c.address, c.tag.isEmpty() ? Base58::encodeWithCheck(c.address).mid(2, 4) : c.tag);
    } catch (const std::exception& e) {
        // The search goes on without the names. Matches of senders missing from them are left out
        // later, so the result is empty rather than made of nameless rows.
        qCInfo(lcState) << "the contacts could not be read for a search:" << e.what();
    }
    QPointer<GlobalSearch> guard(this);
    std::shared_ptr<Reader> reader = _reader;
    std::shared_ptr<std::atomic<quint64>> current = _generation;
    // The task's lambda captures by copy, which a unique_ptr does not allow.
    std::shared_ptr<LocalSeal::Batch> shared(std::move(batch));
    QThreadPool* pool = &_pool;
    (void)QtConcurrent::run(pool, [guard, reader, current, generation, needle, names, shared] {
        QList<Hit> hits;
        qsizetype refused = 0;
        bool wanted = true;
        try {
            if (!reader->db) {
                reader->db = std::make_unique<AppDatabase>(reader->path);
                reader->db->database();
            }
            MessageCacheDao& cache = reader->db->messageCacheDao();
            // A match as the walk meets it; its row is looked up once the walk is done.
            struct Found
            {
                qint64 rowid = 0;
                QByteArray check;
                QByteArray salt;
                QString text;
                bool isAttachment = false;
            };
            QList<Found> found;
            QList<std::pair<qint64, QByteArray>> refusedBundles; // number and body
            QList<qint64> refusedRows;
            QByteArray plain;
            const FoldedSearch search(needle);
            QList<std::pair<qsizetype, qsizetype>> fields;
            QList<bool> matched;
            MessageCacheDao::Opened opened;
            cache.walk([&](const MessageCacheDao::View& bundle) {
                // Asked at every bundle, so a newer query ends this walk early.
                if (current->load() != generation) {
                    wanted = false;
                    return false;
                }
                const LocalSeal::Opened status =
                    shared->open(bundle.body, MessageCacheDao::identityOf(bundle.bundle, bundle.mask), plain);
                if (status != LocalSeal::Opened::ok
                    || !MessageCacheDao::parse(plain, bundle.bundle, bundle.mask, opened)) {
                    plain.fill('\0');
                    // A missing key says nothing about the bundle, so it is kept; any other
                    // failure to open or parse marks it for removal. The walk goes on with the
                    // next bundle either way.
                    if (status != LocalSeal::Opened::noKey)
                        refusedBundles.append({bundle.bundle, bundle.body.toByteArray()});
                    return true;
                }
                // Every entry searched at once, the bytes around its words too; what matches is
                // then searched again in its words alone (rare: most entries do not match).
                fields.resize(opened.items.size());
                // The contents are views into plain, so the difference of the pointers is the
                // offset there: a content of 30 bytes that begins at byte 100 gives {100, 30}.
                for (qsizetype i = 0; i < opened.items.size(); ++i)
                    fields[i] = {opened.items[i].content.data() - plain.constData(), opened.items[i].content.size()};
                search.inFields(plain, fields, matched);
                for (qsizetype i = 0; i < matched.size(); ++i) {
                    if (!matched[i])
                        continue;
                    const MessageCacheDao::Item& item = opened.items[i];
                    const auto field = MessageCodec::searchedField(item.content);
                    // An entry whose content cannot be read as a message is refused, unlike one
                    // that merely has no match in its words.
                    if (!field) {
                        refusedRows.append(item.rowid);
                        continue;
                    }
                    // The match lay in the bytes around the words, or the entry has no text to
                    // search. It is readable, so it stays in the cache.
                    if (field->first == MessageCodec::Content::Kind::none || !search.in(field->second))
                        continue;
                    found.append({item.rowid, item.check.toByteArray(), opened.salt.toByteArray(),
                                  snippetOf(QString::fromUtf8(field->second), needle),
                                  field->first == MessageCodec::Content::Kind::attachment});
                }
                // Wipes the decrypted text. It must follow the last use of the items, which point
                // into it; the matches kept in found are copies.
                plain.fill('\0');
                return true;
            });
            // A match counts only when its entry still belongs to the row there now; one that
            // does not (the row gone, or another in its place) is never shown.
            for (Found& f : found) {
                if (!wanted || current->load() != generation)
                    break;
                const std::optional<MessageCacheDao::Owner> owner = cache.ownerOf(f.rowid);
                if (!owner || MessageCacheDao::checkOf(f.salt, owner->txid) != f.check) {
                    refusedRows.append(f.rowid);
                    continue;
                }
                const auto name = names.constFind(owner->sender);
                // A sender outside the names read for this search is no reason to refuse the
                // entry; it is just not shown.
                if (name == names.cend())
                    continue;
                Hit hit;
                hit.txid = owner->txid;
                hit.sender = owner->sender;
                hit.stamp = owner->stamp;
                hit.text = std::move(f.text);
                hit.isAttachment = f.isAttachment;
                hit.contactName = *name;
                hits.append(std::move(hit));
            }
            // What does not open, or no longer belongs to its row, is never believed: it goes,
            // and the indexer decrypts those rows again from their records.
            refused = refusedBundles.size() + refusedRows.size();
            // Collected during the walk and removed only now, so the cache is not changed while it
            // is being read. A superseded walk does this too, for what it refused before it
            // stopped.
            for (const auto& [bundle, body] : std::as_const(refusedBundles))
                cache.removeBundle(bundle, body);
            cache.removeRows(refusedRows, *shared);
        } catch (const std::exception& e) {
            // Execution continues below with the hits gathered so far, perhaps none, so that
            // _apply() still runs and ends the running state.
            qCInfo(lcState) << "searching the message cache failed:" << e.what();
        }
        if (refused > 0) {
            qCWarning(lcState) << refused << "cached bundles or messages were refused; they are decrypted again";
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard && guard->_indexer)
                        guard->_indexer->schedule();
                },
                Qt::QueuedConnection);
        }
        // Nothing is posted for an outdated query: the find() that replaced it brings its own
        // result and ends the running state.
        if (!wanted || current->load() != generation)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, hits = std::move(hits)]() mutable {
                if (guard)
                    guard->_apply(generation, std::move(hits));
            },
            Qt::QueuedConnection);
    });
}

void GlobalSearch::_apply(quint64 generation, QList<Hit> hits)
{
    // Checked once more, because a new query may have come between the posting of this result and
    // its turn in the event loop.
    if (generation != _generation->load())
        return;
    // Newest first, the newest maxHits only; then grouped by contact in the order of each
    // contact's newest match.
    std::sort(hits.begin(), hits.end(),
              [](const Hit& a, const Hit& b) { return a.stamp != b.stamp ? a.stamp > b.stamp : a.txid > b.txid; });
    // The list is sorted newest first, so this cuts off the oldest. The counts below are made
    // afterwards and cover the rows kept, not every match.
    if (hits.size() > maxHits)
        hits.resize(maxHits);
    QHash<QByteArray, int> order;
    QHash<QByteArray, int> perContact;
    for (const Hit& h : std::as_const(hits)) {
        // Senders A, B, A, C, newest first, get the places A 0, B 1 and C 2.
        if (!order.contains(h.sender))
            order.insert(h.sender, int(order.size()));
        ++perContact[h.sender];
    }
    // Must be stable, so that each contact's rows stay newest first. A, B, A, C becomes A, A, B,
    // C, with rows 0, 2 and 3 marked as first and the hit counts 2, 2, 1, 1.
    std::stable_sort(hits.begin(), hits.end(),
                     [&](const Hit& a, const Hit& b) { return order.value(a.sender) < order.value(b.sender); });
    for (qsizetype i = 0; i < hits.size(); ++i) {
        hits[i].firstOfContact = i == 0 || hits[i - 1].sender != hits[i].sender;
        hits[i].contactHits = perContact.value(hits[i].sender);
    }
    beginResetModel();
    _hits = std::move(hits);
    endResetModel();
    Q_EMIT countChanged();
    // Comes after the new rows are in place, so listeners of runningChanged() and finished()
    // already see them.
    _setRunning(false);
    Q_EMIT finished();
}
