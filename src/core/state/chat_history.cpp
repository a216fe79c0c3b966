/*
 * Reads one contact's message rows, turns them into messages on the thread pool and hands them out
 * by signal. Loads, jumps, paging and polls pass what they read through _takeUnseen, which drops
 * repeats, and then to _startJob, which queues a decoding job. _applyFinishedJobs takes jobs only
 * from the front of that queue and gives them to _applyJob, which may ask for a further read to
 * fill a page. The epoch ties a job to the window it was read for, and _isLoading holds paging
 * back until a new window's first batch is applied. Attachment files run beside the queue, each
 * under its own request id.
 */
#include "core/state/chat_history.h"

#include "core/platform/log_state.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/services/cached_decoder.h"
#include "core/services/foreground_work.h"
#include "core/services/message_codec.h"
#include "core/state/action_guard.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <variant>

namespace {

// Watchers are released from inside their own finished signal, so they go with deleteLater.
template <typename T> std::shared_ptr<QFutureWatcher<T>> makeWatcher()
{
    return std::shared_ptr<QFutureWatcher<T>>(new QFutureWatcher<T>(),
                                              [](QObject* watcher) { watcher->deleteLater(); });
}

} // namespace

// With equal stamps the bytes of the common length decide, and after those the shorter txid comes
// first: for stamp 5 on both sides, "ab" against "abc" finds 2 equal bytes, then length 2 against
// 3, and gives -1. pollNew compares rows with a paging cursor through this, so it must agree with
// the order of the paging queries.
int ChatHistory::compareKey(qint64 stampA, const QByteArray& txidA, qint64 stampB, const QByteArray& txidB)
{
    if (stampA != stampB)
        return stampA < stampB ? -1 : 1;
    const qsizetype common = std::min(txidA.size(), txidB.size());
    const int c = common ? std::memcmp(txidA.constData(), txidB.constData(), size_t(common)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (txidA.size() != txidB.size())
        return txidA.size() < txidB.size() ? -1 : 1;
    return 0;
}

ChatHistory::ChatHistory(AppDatabase& db, SecurityService& security, QByteArray contactAddress, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _contactAddress(std::move(contactAddress))
{}

ChatHistory::~ChatHistory() { dispose(); }

// Like the three setters below, this signals only on a real change, and only after the field is
// set, so a slot that asks the getter sees the new value.
void ChatHistory::_setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ChatHistory::_setPageRunning(bool running)
{
    if (_pageRunning == running)
        return;
    _pageRunning = running;
    Q_EMIT isLoadingMoreChanged();
}

void ChatHistory::_setHasMoreBefore(bool more)
{
    if (_hasMoreBefore == more)
        return;
    _hasMoreBefore = more;
    Q_EMIT hasMoreBeforeChanged();
}

void ChatHistory::_setHasMoreAfter(bool more)
{
    if (_hasMoreAfter == more)
        return;
    _hasMoreAfter = more;
    Q_EMIT hasMoreAfterChanged();
}

// Keeps the order of the rows. A row is marked as seen when it is read, not when its job is
// applied, so a poll that overlaps a page still being decrypted does not yield it again.
// Unreadable rows are marked too, but left out of the result.
QList<RecordModel> ChatHistory::_takeUnseen(const QList<MessageHistoryDao::Row>& rows)
{
    QList<RecordModel> fresh;
    for (const MessageHistoryDao::Row& row : rows) {
        if (_seen.contains(row.record.txid))
            continue;
        _seen.insert(row.record.txid);
        if (row.readable)
            fresh.append(row.record);
    }
    return fresh;
}

// The txid goes with the rowid because a number alone cannot show that its row was deleted and the
// number given to another. It is empty when no row has that number.
std::pair<qint64, QByteArray> ChatHistory::_readMark()
{
    MessageHistoryDao& dao = _db.messageHistoryDao();
    const qint64 mark = dao.maxArrival();
    return {mark, dao.txidAt(mark).value_or(QByteArray())};
}

// ---------------------------------------------------------------- reading

void ChatHistory::_forgetWindow()
{
    ++_epoch; // whatever an earlier load or poll still decrypts is dropped
    _jobs.clear();
    _seen.clear();
    _oldest.reset();
    _newest.reset();
    _pageFound = 0;
    // The job that would have ended a running page went with the queue, so the paging flag must be
    // lowered here or loadOlder and loadNewer would stay blocked. Loading stays on until the new
    // window's initial job is applied or the caller's error path ends it.
    _setPageRunning(false);
    _setLoading(true);
}

// The order matters: the first row becomes the cursor toward newer rows, the last one the cursor
// toward older rows. An empty list leaves both cursors unset but still starts a job, because
// applying that job is what emits pageReplaced and ends the loading state.
void ChatHistory::_replaceWindow(const QList<MessageHistoryDao::Row>& rows, bool moreBefore, bool moreAfter)
{
    if (!rows.isEmpty()) {
        _newest = Key(rows.first().record.stamp, rows.first().record.txid);
        _oldest = Key(rows.last().record.stamp, rows.last().record.txid);
    }
    _windowAtNewest = !moreAfter;
    _startJob(JobKind::initial, _takeUnseen(rows), false);
    // The watcher delivers its finished signal through the event loop, so the job cannot be
    // applied before these two values are set, even if its work is already done.
    _jobs.back().moreBefore = moreBefore;
    _jobs.back().moreAfter = moreAfter;
}

void ChatHistory::loadInitial()
{
    if (_disposed)
        return;
    // Must come before updateLastSeen, which overwrites the stored value. A contact that is not
    // found counts as 0.
    _lastSeenAtOpen = ActionGuard::run("failure_load_messages", [this] {
                          const std::optional<ContactModel> contact = _db.contactDao().getContact(_contactAddress);
                          return contact ? contact->lastseen : qint64(0);
                      }).value_or(0);
    updateLastSeen();
    loadNewest();
}

void ChatHistory::loadNewest()
{
    if (_disposed)
        return;
    _forgetWindow();
    try {
        const auto [mark, markTxid] = _readMark();
        // The newest rows whatever their stamps, so a row stamped ahead of our clock is shown too.
        const QList<MessageHistoryDao::Row> rows =
            _db.messageHistoryDao().older(_contactAddress, std::nullopt, firstPageRows);
        // The mark is taken over only once the rows were read; if the read throws, the former mark
        // stays.
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
        // A full page is taken as a sign of more. In a conversation of exactly 30 rows this is
        // true at first, and the next loadOlder reads nothing and sets hasMoreBefore to false.
        _replaceWindow(rows, rows.size() == firstPageRows, false);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        Q_EMIT pageReplaced({});
        _setLoading(false);
    }
}

void ChatHistory::loadOldest()
{
    if (_disposed)
        return;
    _forgetWindow();
    try {
        const auto [mark, markTxid] = _readMark();
        QList<MessageHistoryDao::Row> rows =
            _db.messageHistoryDao().newer(_contactAddress, std::nullopt, firstPageRows);
        // Read without a cursor, the rows start at the oldest and run toward newer ones, while
        // _replaceWindow needs the newest first.
        std::reverse(rows.begin(), rows.end());
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
        _replaceWindow(rows, false, rows.size() == firstPageRows);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        Q_EMIT pageReplaced({});
        _setLoading(false);
    }
}

bool ChatHistory::loadAround(const QByteArray& txid)
{
    if (_disposed)
        return false;
    try {
        // Checked before _forgetWindow, so an unknown txid or a row of another sender leaves the
        // present window and its jobs as they are.
        const std::optional<RecordModel> row = _db.recordDao().getRecord(txid);
        if (!row || row->sender != _contactAddress)
            return false;
        _forgetWindow();
        const auto [mark, markTxid] = _readMark();
        MessageHistoryDao& dao = _db.messageHistoryDao();
        // Half a page on either side. The newer half is read from the row just older than the
        // target, so the target itself is its first row.
        const int half = firstPageRows / 2;
        const QList<MessageHistoryDao::Row> before = dao.older(_contactAddress, Key(row->stamp, row->txid), half);
        const std::optional<Key> from = before.isEmpty()
            ? std::nullopt
            : std::optional(Key(before.first().record.stamp, before.first().record.txid));
        // With half at 15, this asks for 16 rows: the target and up to 15 newer ones, so the
        // window holds at most 31. All 16 coming back is the sign that more may follow. When
        // nothing is older than the target, the read starts at the beginning of the conversation,
        // where the target is the first row.
        QList<MessageHistoryDao::Row> rows = dao.newer(_contactAddress, from, half + 1);
        const bool moreAfter = rows.size() == half + 1;
        std::reverse(rows.begin(), rows.end());
        rows.append(before);
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
        _replaceWindow(rows, before.size() == half, moreAfter);
        return true;
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        // Once the window was dropped, the list is emptied as a failed first page empties it.
        if (_isLoading && _jobs.empty()) {
            // A lookup that throws while another page is still loading does not get here: that
            // page's job is in the queue and will end the loading state itself.
            Q_EMIT pageReplaced({});
            _setLoading(false);
        }
        return false;
    }
}

void ChatHistory::loadOlder()
{
    // hasMoreBefore is not asked: a call past the oldest row costs one read that comes back empty
    // and ends the page again.
    if (_disposed || _isLoading || _pageRunning)
        return;
    _setPageRunning(true);
    _pageFound = 0;
    _readPage(JobKind::older, olderPageMessages);
}

void ChatHistory::loadNewer()
{
    if (_disposed || _isLoading || _pageRunning || _windowAtNewest)
        return;
    _setPageRunning(true);
    _pageFound = 0;
    _readPage(JobKind::newer, olderPageMessages);
}

// Here `wanted` counts rows, not messages. Rows already seen, unreadable or without an item yield
// no message, so _applyJob calls this again for what the page still lacks. In both directions the
// last row read is the one farthest from the window, and the cursor moves there even if no row on
// the way gave a message.
void ChatHistory::_readPage(JobKind kind, int wanted)
{
    const bool older = kind == JobKind::older;
    try {
        MessageHistoryDao& dao = _db.messageHistoryDao();
        const QList<MessageHistoryDao::Row> rows =
            older ? dao.older(_contactAddress, _oldest, wanted) : dao.newer(_contactAddress, _newest, wanted);
        if (rows.size() < wanted && !older)
            _windowAtNewest = true;
        // Without rows there is no job to end the page, so the flags are settled here.
        if (rows.isEmpty()) {
            if (older)
                _setHasMoreBefore(false);
            else
                _setHasMoreAfter(false);
            _setPageRunning(false);
            return;
        }
        (older ? _oldest : _newest) = Key(rows.last().record.stamp, rows.last().record.txid);
        // Started even when every row was already seen: the empty job still reaches _applyJob,
        // which decides whether to read on or end the page.
        _startJob(kind, _takeUnseen(rows), rows.size() == wanted);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        _setPageRunning(false);
    }
}

void ChatHistory::pollNew()
{
    if (_disposed)
        return;
    try {
        // Rows past the mark that this look already returns are not handed out twice (_takeUnseen).
        const auto [mark, markTxid] = _readMark();
        MessageHistoryDao& dao = _db.messageHistoryDao();
        QList<MessageHistoryDao::Row> rows;
        // Rows are numbered max + 1 at insertion, so after the newest rows were deleted (a floor
        // undone) new rows can take numbers at or below the mark. That shows as the row at the
        // mark being gone or different; then every row from the oldest loaded one on is checked.
        const bool markIntact = _arrivalMark == 0 || dao.txidAt(_arrivalMark) == std::optional(_arrivalMarkTxid);
        // Say the mark is 100 and rows 99 and 100 are deleted: the next row gets number 99, which
        // a search past 100 would miss. Nothing is found at 100 then, so the wider read is taken,
        // and _takeUnseen drops the rows in it that were read before.
        if (markIntact) {
            rows = dao.arrivedAfter(_contactAddress, _arrivalMark);
        } else {
            // With no row loaded there is no lower bound, so the smallest stamp lets every row of
            // the contact in.
            const qint64 from = _oldest ? _oldest->first : std::numeric_limits<qint64>::min();
            rows = dao.since(_contactAddress, from);
        }
        // The mark also moves past rows that are removed just below, so later polls that search
        // from it do not return them; paging has to.
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
        // Past a window that does not reach the newest row, a row is left unread for paging
        // toward newer rows to meet in its place.
        if (!_windowAtNewest && _newest) {
            const Key last = *_newest;
            // Has to run before _takeUnseen. A row marked as seen there would be dropped when
            // paging reaches it. With the cursor at stamp 1000, a new row stamped 1200 is removed
            // here and one stamped 900 is kept.
            rows.removeIf([&last](const MessageHistoryDao::Row& row) {
                return compareKey(row.record.stamp, row.record.txid, last.first, last.second) > 0;
            });
        }
        const QList<RecordModel> fresh = _takeUnseen(rows);
        if (!fresh.isEmpty())
            _startJob(JobKind::poll, fresh, false);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
    }
}

void ChatHistory::setAttended(bool attended)
{
    if (attended == _attended)
        return;
    _attended = attended;
    if (attended && !_disposed)
        updateLastSeen();
}

void ChatHistory::updateLastSeen()
{
    // Does not look at _disposed, because dispose calls it after setting that flag.
    ActionGuard::run("failure_mark_read",
                     [this] { _db.contactDao().updateLastSeen(_contactAddress, QDateTime::currentMSecsSinceEpoch()); });
}

// ---------------------------------------------------------------- decryption jobs

QHash<QByteArray, QByteArray> ChatHistory::_cachedBodies(const QList<RecordModel>& rows)
{
    try {
        return CachedDecoder::contentsFor(_db.messageCacheDao(), *_security.localSeal(), rows);
    } catch (const std::exception&) {
        return {}; // no connection: the rows are decrypted
    }
}

void ChatHistory::_storeDecoded(const Items& items)
{
    QList<MessageCacheDao::Entry> entries;
    for (const Decoded& decoded : items)
        if (decoded.toStore)
            entries.append(*decoded.toStore);
    if (!entries.isEmpty() && _db.isOpen())
        CachedDecoder::storeDecrypted(_db.messageCacheDao(), *_security.localSeal(), entries);
}

void ChatHistory::_startJob(JobKind kind, const QList<RecordModel>& rows, bool moreRowsMayExist)
{
    // The account, seal and cached contents are fetched on this thread and captured by value, so
    // the workers touch neither the database nor this object, and the seal lives as long as a task
    // needs it.
    const std::optional<AccountModel> account = _security.currentAccount();
    std::shared_ptr<const LocalSeal> seal = _security.localSeal();
    const QHash<QByteArray, QByteArray> cached = _cachedBodies(rows);
    Job job;
    job.kind = kind;
    job.epoch = _epoch;
    job.moreRowsMayExist = moreRowsMayExist;
    job.hold = std::make_shared<ForegroundWork::Hold>();
    job.watcher = makeWatcher<Decoded>();
    // Connected before setFuture, so that the finished signal cannot be missed.
    connect(job.watcher.get(), &QFutureWatcherBase::finished, this, &ChatHistory::_applyFinishedJobs);
    const auto decode = [account, seal, cached](const RecordModel& row) {
        CachedDecoder::Decoded decoded = CachedDecoder::decode(row, cached, account, *seal);
        return Decoded{MessageCodec::itemOf(row, decoded.content), std::move(decoded.toStore)};
    };
    // The comparison relies on the rows having distinct txids, which _takeUnseen ensures. An empty
    // batch also passes (0 and 0): its task adds no result but still finishes, so the job is
    // applied like any other.
    if (cached.size() == rows.size()) {
        // Every row is cached: opening them costs microseconds, less than spreading them over
        // the pool would, so one task does them all in order.
        job.watcher->setFuture(QtConcurrent::run([rows, decode](QPromise<Decoded>& promise) {
            for (const RecordModel& row : rows)
                promise.addResult(decode(row));
        }));
    } else {
        // Rows decode in parallel on the pool; results() keeps the order of the rows.
        job.watcher->setFuture(QtConcurrent::mapped(rows, decode));
    }
    _jobs.push_back(std::move(job));
}

// Runs for each watcher that finishes. If the second of two jobs is done first, its signal finds
// the front job unfinished and does nothing; the first job's signal then applies both.
void ChatHistory::_applyFinishedJobs()
{
    bool applied = false;
    // In read order: a later job that finishes first waits for the ones before it.
    while (!_jobs.empty() && _jobs.front().watcher->isFinished()) {
        // Taken out of the queue before it is applied, since a slot reached from _applyJob may
        // start a load that clears the queue. The local copy keeps the watcher and the hold alive
        // until this round ends.
        const Job job = std::move(_jobs.front());
        _jobs.pop_front();
        const Items items = job.watcher->future().results();
        _storeDecoded(items); // also for a job no longer shown: the work is done
        if (job.epoch != _epoch || _disposed)
            continue;
        _applyJob(job, items);
        applied = true;
    }
    if (applied)
        Q_EMIT batchesApplied();
}

void ChatHistory::_applyJob(const Job& job, const Items& items)
{
    // Every row was read once since the last loadInitial, so each message here is new.
    QList<ChatMessageItem> messages;
    for (const Decoded& decoded : items)
        if (decoded.item)
            messages.append(*decoded.item);
    switch (job.kind) {
    case JobKind::initial:
        // The flags are set before the messages go out, and loading ends last, so whoever reacts
        // to the end of loading already has the page.
        _setHasMoreBefore(job.moreBefore);
        _setHasMoreAfter(job.moreAfter);
        Q_EMIT pageReplaced(messages);
        _setLoading(false);
        break;
    case JobKind::older:
    case JobKind::newer:
        if (!messages.isEmpty())
            Q_EMIT messagesFound(messages, false);
        // If 20 rows gave 12 messages, the count is 12 and another 8 rows are read, as long as the
        // last read was full. The page stays running in between, so no second page can start.
        _pageFound += int(messages.size());
        if (_pageFound < olderPageMessages && job.moreRowsMayExist)
            _readPage(job.kind, olderPageMessages - _pageFound);
        else {
            // Reached with a short read, the end of the conversation on that side is known: 7 rows
            // where 20 were asked for means nothing lies beyond. After a full read that completed
            // the page the flags stay as they are.
            if (!job.moreRowsMayExist && job.kind == JobKind::older)
                _setHasMoreBefore(false);
            else if (!job.moreRowsMayExist)
                _setHasMoreAfter(false);
            _setPageRunning(false);
        }
        break;
    case JobKind::poll:
        if (!messages.isEmpty()) {
            Q_EMIT messagesFound(messages, true);
            if (_attended)
                updateLastSeen();
        }
        break;
    }
}

// ---------------------------------------------------------------- attachments on demand

namespace {

// An attachment's file: its description from the cache when it holds it, else through RSA.
std::variant<QByteArray, QString> attachmentFile(const std::optional<RecordModel>& record,
                                                 const QHash<QByteArray, QByteArray>& cached,
                                                 const std::optional<AccountModel>& account, const LocalSeal& seal)
{
    // Decoding below needs both values, so a missing record or account goes straight to the codec,
    // which takes them as optionals.
    if (!record || !account)
        return MessageCodec::decodeAttachmentFile(record, account);
    const CachedDecoder::Decoded decoded = CachedDecoder::decode(*record, cached, account, seal);
    if (decoded.content.kind != MessageCodec::Content::Kind::attachment)
        return MessageCodec::decodeAttachmentFile(record, account); // its own words for why not
    return MessageCodec::decodeAttachmentFile(*record, decoded.content);
}

} // namespace

// Blocks the caller while it decodes. An exception is logged and gives none; an error text from
// the codec is dropped and gives none as well.
std::optional<QByteArray> ChatHistory::attachmentBytes(const QByteArray& txid)
{
    try {
        const std::optional<RecordModel> record = _db.recordDao().getRecord(txid);
        const QHash<QByteArray, QByteArray> cached =
            record ? _cachedBodies({*record}) : QHash<QByteArray, QByteArray>();
        auto result = attachmentFile(record, cached, _security.currentAccount(), *_security.localSeal());
        if (auto* bytes = std::get_if<QByteArray>(&result))
            return *bytes;
    } catch (const std::exception& e) {
        qCWarning(lcState) << "reading an attachment failed:" << e.what();
    }
    return std::nullopt;
}

int ChatHistory::decryptAttachment(const QByteArray& txid)
{
    if (_disposed)
        return -1;
    // Ids start at 1, so they never meet the -1 returned after dispose.
    const int id = _nextRequestId++;
    std::optional<RecordModel> record;
    QHash<QByteArray, QByteArray> cached;
    try {
        record = _db.recordDao().getRecord(txid);
        if (record)
            cached = _cachedBodies({*record});
    } catch (const std::exception& e) {
        // Goes on without a record: the task still runs, so the caller gets an answer for its id
        // through the signal.
        qCWarning(lcState) << "reading an attachment failed:" << e.what();
    }
    const std::optional<AccountModel> account = _security.currentAccount();
    std::shared_ptr<const LocalSeal> seal = _security.localSeal();
    using Result = std::variant<QByteArray, QString>;
    auto watcher = makeWatcher<Result>();
    // The handler captures a plain pointer. A shared one would be held by the watcher's own
    // connection, and the watcher would then keep itself alive.
    QObject* raw = watcher.get();
    connect(watcher.get(), &QFutureWatcherBase::finished, this, [this, id, raw]() {
        auto* w = static_cast<QFutureWatcher<Result>*>(raw);
        const auto result = w->future().result();
        // Keep the watcher alive until this handler has returned.
        std::shared_ptr<QObject> keep;
        // The list held the owning reference, so the watcher must leave it here or finished ones
        // would pile up.
        for (qsizetype i = 0; i < _fileJobs.size(); ++i)
            if (_fileJobs[i].get() == raw) {
                keep = _fileJobs.takeAt(i);
                break;
            }
        // File jobs carry no epoch: a jump to another window leaves them running, and only dispose
        // silences their results.
        if (_disposed)
            return;
        if (auto* bytes = std::get_if<QByteArray>(&result))
            Q_EMIT attachmentDecrypted(id, *bytes, QString());
        else
            Q_EMIT attachmentDecrypted(id, QByteArray(), std::get<QString>(result));
    });
    watcher->setFuture(QtConcurrent::run(
        [record, cached, account, seal]() { return attachmentFile(record, cached, account, *seal); }));
    _fileJobs.append(watcher);
    return id;
}

void ChatHistory::dispose()
{
    if (_disposed)
        return;
    // Set first, so that nothing triggered from here on starts new work. A second call, such as
    // the destructor's after an explicit dispose, returns above and does not store lastseen again.
    _disposed = true;
    ++_epoch;
    _jobs.clear();
    updateLastSeen();
}
