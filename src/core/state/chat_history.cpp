#include "core/state/chat_history.h"

#include "core/platform/log_state.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/services/message_codec.h"
#include "core/state/action_guard.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <limits>
#include <variant>

namespace {


// Watchers are released from inside their own finished signal, so they go with deleteLater.
template <typename T>
std::shared_ptr<QFutureWatcher<T>> makeWatcher()
{
    return std::shared_ptr<QFutureWatcher<T>>(new QFutureWatcher<T>(),
                                              [](QObject* watcher) { watcher->deleteLater(); });
}

} // namespace

ChatHistory::ChatHistory(AppDatabase& db, SecurityService& security, QByteArray contactAddress,
                         QObject* parent)
    : QObject(parent), _db(db), _security(security), _contactAddress(std::move(contactAddress))
{
}

ChatHistory::~ChatHistory()
{
    dispose();
}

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

std::pair<qint64, QByteArray> ChatHistory::_readMark()
{
    MessageHistoryDao& dao = _db.messageHistoryDao();
    const qint64 mark = dao.maxArrival();
    return {mark, dao.txidAt(mark).value_or(QByteArray())};
}

// ---------------------------------------------------------------- reading

void ChatHistory::loadInitial()
{
    if (_disposed)
        return;
    ++_epoch; // whatever an earlier load or poll still decrypts is dropped
    _jobs.clear();
    _seen.clear();
    _oldest.reset();
    _olderFound = 0;
    _setPageRunning(false);
    _setLoading(true);
    _lastSeenAtOpen = ActionGuard::run("failure_load_messages", [this] {
        const std::optional<ContactModel> contact = _db.contactDao().getContact(_contactAddress);
        return contact ? contact->lastseen : qint64(0);
    }).value_or(0);
    updateLastSeen();
    try {
        const auto [mark, markTxid] = _readMark();
        // The newest rows whatever their stamps, so a row stamped ahead of our clock is shown too.
        const QList<MessageHistoryDao::Row> rows =
            _db.messageHistoryDao().older(_contactAddress, std::nullopt, firstPageRows);
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
        if (!rows.isEmpty())
            _oldest = std::make_pair(rows.last().record.stamp, rows.last().record.txid);
        _setHasMoreBefore(rows.size() == firstPageRows);
        _startJob(JobKind::initial, _takeUnseen(rows), false);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        Q_EMIT pageReplaced({});
        _setLoading(false);
    }
}

void ChatHistory::loadOlder()
{
    if (_disposed || _isLoading || _pageRunning)
        return;
    _setPageRunning(true);
    _olderFound = 0;
    _readOlder(olderPageMessages);
}

void ChatHistory::_readOlder(int wanted)
{
    try {
        const QList<MessageHistoryDao::Row> rows = _db.messageHistoryDao().older(_contactAddress, _oldest, wanted);
        if (rows.isEmpty()) {
            _setHasMoreBefore(false);
            _setPageRunning(false);
            return;
        }
        _oldest = std::make_pair(rows.last().record.stamp, rows.last().record.txid);
        _startJob(JobKind::older, _takeUnseen(rows), rows.size() == wanted);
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
        if (markIntact) {
            rows = dao.arrivedAfter(_contactAddress, _arrivalMark);
        } else {
            const qint64 from = _oldest ? _oldest->first : std::numeric_limits<qint64>::min();
            rows = dao.since(_contactAddress, from);
        }
        _arrivalMark = mark;
        _arrivalMarkTxid = markTxid;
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
    ActionGuard::run("failure_mark_read", [this] {
        _db.contactDao().updateLastSeen(_contactAddress, QDateTime::currentMSecsSinceEpoch());
    });
}

// ---------------------------------------------------------------- decryption jobs

void ChatHistory::_startJob(JobKind kind, const QList<RecordModel>& rows, bool moreRowsMayExist)
{
    const std::optional<AccountModel> account = _security.currentAccount();
    Job job;
    job.kind = kind;
    job.epoch = _epoch;
    job.moreRowsMayExist = moreRowsMayExist;
    job.watcher = makeWatcher<std::optional<ChatMessageItem>>();
    connect(job.watcher.get(), &QFutureWatcherBase::finished, this, &ChatHistory::_applyFinishedJobs);
    // Rows decrypt in parallel on the pool; results() keeps the order of the rows.
    job.watcher->setFuture(QtConcurrent::mapped(rows, [account](const RecordModel& row) {
        return MessageCodec::decodeRecord(row, account);
    }));
    _jobs.push_back(std::move(job));
}

void ChatHistory::_applyFinishedJobs()
{
    bool applied = false;
    // In read order: a later job that finishes first waits for the ones before it.
    while (!_jobs.empty() && _jobs.front().watcher->isFinished()) {
        const Job job = std::move(_jobs.front());
        _jobs.pop_front();
        if (job.epoch != _epoch || _disposed)
            continue;
        _applyJob(job, job.watcher->future().results());
        applied = true;
    }
    if (applied)
        Q_EMIT batchesApplied();
}

void ChatHistory::_applyJob(const Job& job, const Items& items)
{
    // Every row was read once since the last loadInitial, so each message here is new.
    QList<ChatMessageItem> messages;
    for (const auto& item : items)
        if (item)
            messages.append(*item);
    switch (job.kind) {
    case JobKind::initial:
        Q_EMIT pageReplaced(messages);
        _setLoading(false);
        break;
    case JobKind::older:
        if (!messages.isEmpty())
            Q_EMIT messagesFound(messages, false);
        _olderFound += int(messages.size());
        if (_olderFound < olderPageMessages && job.moreRowsMayExist)
            _readOlder(olderPageMessages - _olderFound);
        else {
            if (!job.moreRowsMayExist)
                _setHasMoreBefore(false);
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

std::optional<QByteArray> ChatHistory::attachmentBytes(const QByteArray& txid)
{
    try {
        auto result = MessageCodec::decodeAttachmentFile(_db.recordDao().getRecord(txid), _security.currentAccount());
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
    const int id = _nextRequestId++;
    std::optional<RecordModel> record;
    try {
        record = _db.recordDao().getRecord(txid);
    } catch (const std::exception& e) {
        qCWarning(lcState) << "reading an attachment failed:" << e.what();
    }
    const std::optional<AccountModel> account = _security.currentAccount();
    using Result = std::variant<QByteArray, QString>;
    auto watcher = makeWatcher<Result>();
    QObject* raw = watcher.get();
    connect(watcher.get(), &QFutureWatcherBase::finished, this, [this, id, raw]() {
        auto* w = static_cast<QFutureWatcher<Result>*>(raw);
        const auto result = w->future().result();
        // Keep the watcher alive until this handler has returned.
        std::shared_ptr<QObject> keep;
        for (qsizetype i = 0; i < _fileJobs.size(); ++i)
            if (_fileJobs[i].get() == raw) {
                keep = _fileJobs.takeAt(i);
                break;
            }
        if (_disposed)
            return;
        if (auto* bytes = std::get_if<QByteArray>(&result))
            Q_EMIT attachmentDecrypted(id, *bytes, QString());
        else
            Q_EMIT attachmentDecrypted(id, QByteArray(), std::get<QString>(result));
    });
    watcher->setFuture(QtConcurrent::run([record, account]() {
        return MessageCodec::decodeAttachmentFile(record, account);
    }));
    _fileJobs.append(watcher);
    return id;
}

void ChatHistory::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    ++_epoch;
    _jobs.clear();
    updateLastSeen();
}
