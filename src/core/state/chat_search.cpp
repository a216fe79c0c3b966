/*
 * Walks a chat's stored rows from newest to oldest and collects the txids of those that contain
 * the needle. _find resets the state and starts _advance, which reads batches ahead, hands
 * undecoded rows to the pool and applies finished batches strictly from the front, so hits stay
 * newest first whichever batch is done first. Each hit may become the current match, which _reveal
 * brings into the chat's list. State is changed on the search's own thread; workers get copies and
 * return results. Signals can call back in at many points, so _generation and _advancing guard the
 * walk.
 */
#include "core/state/chat_search.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/message_history_dao.h"
#include "core/services/cached_decoder.h"
#include "core/services/foreground_work.h"
#include "core/services/message_codec.h"
#include "core/state/action_guard.h"
#include "core/state/chat_provider.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>

namespace {

// Counts occurrences, not list entries: rangesOf stores two numbers for each, so its list stops at
// 200 entries.
constexpr int kMaxRanges = 100;

// Watchers may be dropped from inside their own finished signal, so they go with deleteLater.
template <typename T> std::shared_ptr<QFutureWatcher<T>> makeWatcher()
{
    // _advance runs from a watcher's finished signal and lets go of that watcher's batch there; a
    // plain delete would destroy the sender while it is still emitting.
    return std::shared_ptr<QFutureWatcher<T>>(new QFutureWatcher<T>(),
                                              [](QObject* watcher) { watcher->deleteLater(); });
}

} // namespace

ChatSearch::ChatSearch(AppDatabase& db, SecurityService& security, ChatProvider& chat, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _chat(chat)
{
    _pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // The chat's rows move when messages arrive or older pages load: the current match's row
    // follows, and a match being revealed is looked for again once a page was applied.
    connect(&_chat, &QAbstractItemModel::rowsInserted, this, &ChatSearch::_updateRow);
    connect(&_chat, &QAbstractItemModel::rowsRemoved, this, &ChatSearch::_updateRow);
    connect(&_chat, &QAbstractItemModel::modelReset, this, &ChatSearch::_updateRow);
    connect(&_chat, &ChatProvider::messagesApplied, this, [this] {
        if (_revealing)
            _reveal();
    });
}

ChatSearch::~ChatSearch()
{
    _dropWork();
    // The workers hold copies of what they need; waiting here only lets a running row finish.
    _pool.waitForDone();
}

QByteArray ChatSearch::currentTxid() const
{
    // The upper bound matters during _find: the hits are cleared and signals go out before
    // _current returns to -1, so the index can briefly point past the list.
    return _current >= 0 && _current < _hits.size() ? _hits.at(_current) : QByteArray();
}

void ChatSearch::setWorkerCount(int workers)
{
    workers = std::max(1, workers);
    if (workers == _pool.maxThreadCount())
        return;
    _pool.setMaxThreadCount(workers);
    Q_EMIT workerCountChanged();
}

bool ChatSearch::matches(const ChatMessageItem& item, const QString& needle)
{
    // QString::contains is true for an empty string, so without this check every message with a
    // text would match.
    if (needle.isEmpty())
        return false;
    return (item.text && item.text->contains(needle, Qt::CaseInsensitive))
        || (item.fileName && item.fileName->contains(needle, Qt::CaseInsensitive));
}

QVariantList ChatSearch::matchRanges(const QString& text) const { return rangesOf(text, _needle); }

QVariantList ChatSearch::rangesOf(const QString& text, const QString& needle)
{
    QVariantList ranges;
    if (needle.isEmpty())
        return ranges;
    qsizetype at = 0;
    while (ranges.size() < 2 * kMaxRanges) {
        at = text.indexOf(needle, at, Qt::CaseInsensitive);
        if (at < 0)
            break;
        ranges << int(at) << int(needle.size());
        // Steps past the whole occurrence, so ranges never overlap: "aa" in "aaaa" gives [0, 2, 2,
        // 2], and in "aaa" only [0, 2].
        at += needle.size();
    }
    return ranges;
}

// ---------------------------------------------------------------- the walk

void ChatSearch::find(const QString& query)
{
    _wantTxid.clear();
    _find(query);
}

void ChatSearch::findAt(const QString& query, const QByteArray& txid)
{
    _wantTxid = txid;
    _find(query);
}

void ChatSearch::_find(const QString& query)
{
    const QString needle = query.trimmed();
    // Comes before the resets, so no batch of the previous search can report into the new one; a
    // batch being applied further up the call stack sees the new generation and stops.
    _dropWork();
    _known.clear();
    _cursor.reset();
    _endReached = false;
    _readFailed = false;
    _scanned = 0;
    _total = 0;
    const bool hadHits = !_hits.isEmpty();
    _hits.clear();
    _wantOlder = false;
    if (needle != _needle) {
        _needle = needle;
        Q_EMIT queryChanged();
    }
    if (hadHits)
        Q_EMIT countChanged();
    // Needed even though a new search follows: _setCurrent ignores an unchanged index, so a first
    // hit at 0 would go unnoticed if the previous search had also stood at 0.
    _setCurrent(-1);
    if (_progress != 0) {
        _progress = 0;
        Q_EMIT progressChanged();
    }
    if (_needle.isEmpty()) {
        _account.reset();
        _setRunning(false, false);
        return;
    }
    _account = _security.currentAccount();
    // Non-matches are noted too, since a false entry also spares the row its decoding. Bubbles
    // keyed "queue:" have no stored row that the walk could meet under that key.
    for (const ChatMessageItem& message : _chat.messages())
        if (!message.txid.startsWith("queue:"))
            _known.insert(message.txid, matches(message, _needle));
    try {
        _total = _db.messageHistoryDao().count(_chat.contactAddress());
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        _setRunning(false, false);
        Q_EMIT finished();
        return;
    }
    _setRunning(true, false);
    _advance();
}

void ChatSearch::_advance()
{
    // Applying a batch tells the screen, which may call back in; the loop below then goes on.
    if (_advancing)
        return;
    _advancing = true;
    while (_running) {
        // Only the front batch is looked at. If the second finishes first it waits, and the front
        // one's finished signal later applies both.
        if (!_batches.empty() && _batches.front().isReady()) {
            const Batch batch = std::move(_batches.front());
            _batches.pop_front();
            _applyBatch(batch);
            continue;
        }
        if (!_endReached && _batches.size() < batchesInFlight) {
            _readBatch();
            continue;
        }
        break;
    }
    // Cleared before _finish, whose signals may start another search; with the flag still set,
    // that search's _advance would return without reading anything.
    _advancing = false;
    if (_running && _endReached && _batches.empty())
        _finish(!_readFailed);
}

void ChatSearch::_readBatch()
{
    QList<MessageHistoryDao::Row> rows;
    try {
        rows = _db.messageHistoryDao().older(_chat.contactAddress(), _cursor, batchRows);
    } catch (const std::exception& e) {
        // What was found stays; the search does not claim to have seen the rest.
        ActionGuard::report("failure_load_messages", e);
        // Ends the reading only: batches already handed out are still applied, and then _finish is
        // told the walk was not complete.
        _endReached = true;
        _readFailed = true;
        return;
    }
    // A short page is the last one. With exactly 64 rows the first page is full, and a second,
    // empty read finds the end.
    if (rows.size() < batchRows)
        _endReached = true;
    if (rows.isEmpty())
        return;
    // The txid is part of the position because rows can share a stamp; with the stamp alone, a
    // page break between them could skip or repeat some.
    _cursor = std::make_pair(rows.last().record.stamp, rows.last().record.txid);

    Batch batch;
    batch.rows = int(rows.size());
    QList<RecordModel> toDecrypt;
    for (const MessageHistoryDao::Row& row : rows) {
        if (!row.readable)
            continue;
        Entry entry;
        entry.txid = row.record.txid;
        const auto known = _known.constFind(row.record.txid);
        if (known != _known.cend()) {
            entry.knownMatch = *known;
        } else {
            // The slot is the row's place in toDecrypt. Of 64 rows with 10 unreadable and 30
            // known, 24 get slots 0 to 23, while batch.rows stays 64.
            entry.slot = int(toDecrypt.size());
            toDecrypt.append(row.record);
        }
        batch.entries.append(entry);
    }
    if (!toDecrypt.isEmpty()) {
        std::shared_ptr<const LocalSeal> seal = _security.localSeal();
        // Cached contents are fetched here for the whole batch, so the workers need no database
        // access.
        const QHash<QByteArray, QByteArray> cached =
            CachedDecoder::contentsFor(_db.messageCacheDao(), *seal, toDecrypt);
        batch.watcher = makeWatcher<Checked>();
        // Connected before setFuture, otherwise a batch that finishes quickly could signal before
        // anyone listens.
        connect(batch.watcher.get(), &QFutureWatcherBase::finished, this, &ChatSearch::_advance);
        const std::optional<AccountModel> account = _account;
        const QString needle = _needle;
        // mapped keeps results in input order, which is what lets a slot find its result. The
        // lambda captures copies and a shared seal, not this, so a new search can change the
        // members while rows still run.
        batch.watcher->setFuture(
            QtConcurrent::mapped(&_pool, toDecrypt, [account, needle, seal, cached](const RecordModel& row) {
                CachedDecoder::Decoded decoded = CachedDecoder::decode(row, cached, account, *seal);
                const std::optional<ChatMessageItem> item =
                    MessageCodec::itemOf(row, decoded.content, MessageCodec::Pictures::skip);
                return Checked{item && matches(*item, needle), std::move(decoded.toStore)};
            }));
    }
    _batches.push_back(std::move(batch));
}

void ChatSearch::_applyBatch(const Batch& batch)
{
    const QList<Checked> decrypted = batch.watcher ? batch.watcher->future().results() : QList<Checked>();
    QList<MessageCacheDao::Entry> fresh;
    for (const Checked& checked : decrypted)
        if (checked.toStore)
            fresh.append(*checked.toStore);
    // Stored before any hit is announced, so the decoding work is kept even if a hit's signal ends
    // the search.
    if (!fresh.isEmpty())
        CachedDecoder::storeDecrypted(_db.messageCacheDao(), *_security.localSeal(), fresh);
    // A hit tells the screen, which may stop the search or start another: then the rest of this
    // batch belongs to no search.
    const quint64 generation = _generation;
    for (const Entry& entry : batch.entries) {
        if (generation != _generation)
            return;
        const bool hit =
            entry.slot < 0 ? entry.knownMatch : entry.slot < decrypted.size() && decrypted.at(entry.slot).hit;
        if (hit)
            _addHit(entry.txid);
    }
    _scanned += batch.rows;
    // With 200 rows the batches of 64, 64, 64 and 8 give 32, 64, 96 and 100. Capped because the
    // total was counted at the start and rows may have been added since.
    const int progress = _total > 0 ? int(std::min<qint64>(100, _scanned * 100 / _total)) : 100;
    if (progress != _progress) {
        _progress = progress;
        Q_EMIT progressChanged();
    }
}

void ChatSearch::_addHit(const QByteArray& txid)
{
    _hits.append(txid);
    Q_EMIT countChanged();
    // While findAt's row is awaited, other hits are only collected; _finish falls back to the
    // newest if it never turns up.
    if (!_wantTxid.isEmpty()) {
        if (txid == _wantTxid) {
            _wantTxid.clear();
            _setCurrent(int(_hits.size()) - 1);
        }
        return;
    }
    // The first hit becomes current at once. Later ones do so only if next() was waiting: at index
    // 4 of 5 hits, the sixth is shown as index 5.
    if (_current < 0 || _wantOlder) {
        _wantOlder = false;
        _setCurrent(int(_hits.size()) - 1);
    }
}

void ChatSearch::_finish(bool complete)
{
    _dropWork();
    _wantOlder = false;
    if (!_wantTxid.isEmpty()) {
        _wantTxid.clear();
        if (_current < 0 && !_hits.isEmpty())
            _setCurrent(0);
    }
    _setRunning(false, complete);
    // The count may no longer agree with the rows walked, so a complete search is set to 100
    // explicitly.
    if (complete && _progress != 100) {
        _progress = 100;
        Q_EMIT progressChanged();
    }
    Q_EMIT finished();
}

void ChatSearch::stop()
{
    if (_running)
        _finish(false);
}

// The empty query takes the early return in _find, so closing does not emit finished.
void ChatSearch::close() { find(QString()); }

void ChatSearch::_dropWork()
{
    ++_generation;
    for (const Batch& batch : _batches)
        if (batch.watcher) {
            // Cancelling still leads to a finished signal, which would otherwise call _advance for
            // work already dropped. Cancel skips rows not yet begun; one being decoded runs to its
            // end.
            batch.watcher->disconnect(this);
            batch.watcher->cancel();
        }
    _batches.clear();
}

void ChatSearch::_setRunning(bool running, bool complete)
{
    // A search replacing a running one keeps the existing hold, so background work does not slip
    // in between.
    if (running && !_hold)
        _hold = std::make_shared<ForegroundWork::Hold>();
    else if (!running)
        _hold.reset();
    if (_running == running && _complete == complete)
        return;
    _running = running;
    _complete = complete;
    Q_EMIT runningChanged();
}

// ---------------------------------------------------------------- stepping and revealing

void ChatSearch::next()
{
    // Wraps to the newest only after a complete walk; after stop() the last hit found may not be
    // the oldest, so the step does nothing there.
    if (_current + 1 < _hits.size())
        _setCurrent(_current + 1);
    else if (_running)
        _wantOlder = true;
    else if (_complete && !_hits.isEmpty())
        _setCurrent(0);
}

void ChatSearch::previous()
{
    // Withdraws a waiting next(), so a hit found later does not pull the user away from where they
    // stepped back to.
    _wantOlder = false;
    if (_current > 0)
        _setCurrent(_current - 1);
    else if (_complete && !_hits.isEmpty())
        _setCurrent(int(_hits.size()) - 1);
}

void ChatSearch::_setCurrent(int index)
{
    if (index == _current)
        return;
    _current = index;
    Q_EMIT currentChanged();
    _revealing = _current >= 0;
    _revealJumped = false;
    _reveal();
}

// Runs on each change of the current match and again after the chat applies messages, until the
// row is loaded or the attempt is given up. Each match gets one jump: if its row is still absent
// once that page is in, revealing ends instead of jumping again and again.
void ChatSearch::_reveal()
{
    _updateRow();
    if (!_revealing)
        return;
    if (_currentRow >= 0) {
        _revealing = false;
        return;
    }
    // A page replacing the list is on its way (ours, or the chat's first): its messagesApplied
    // brings us back.
    if (_chat.isLoading())
        return;
    // The chat jumps to the match: it shows the rows around it, not everything in between.
    if (_revealJumped || !_chat.showMessage(currentTxid()))
        _revealing = false;
    _revealJumped = true;
}

void ChatSearch::_updateRow()
{
    const QByteArray txid = currentTxid();
    const int row = txid.isEmpty() ? -1 : _chat.rowOf(txid);
    if (row == _currentRow)
        return;
    _currentRow = row;
    Q_EMIT currentRowChanged();
}
