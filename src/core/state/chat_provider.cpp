#include "core/state/chat_provider.h"

#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/services/message_service.h"
#include "core/state/action_guard.h"
#include "core/platform/log_state.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

namespace {

// A text this program sends is at most 3 blocks; anyone can pay the user an output with
// megabytes of junk, and each block costs an RSA private-key operation (about 5 ms), so only
// this many blocks of one row are tried: twenty times the longest text we send.
constexpr qsizetype kMaxTextBlocks = 64;

const QString kNoAccount = QStringLiteral("No active account found");
const QString kAttachmentGone = QStringLiteral("The attachment is no longer stored");
const QString kAttachmentUnreadable = QStringLiteral("The attachment could not be decrypted");

// (stamp, txid) order, txid compared as SQLite compares BLOBs (bytes unsigned, then length).
int compareKey(qint64 stampA, const QByteArray& txidA, qint64 stampB, const QByteArray& txidB)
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

QVariant optionalVariant(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }

// Watchers are released from inside their own finished signal, so they go with deleteLater.
template <typename T>
std::shared_ptr<QFutureWatcher<T>> makeWatcher()
{
    return std::shared_ptr<QFutureWatcher<T>>(new QFutureWatcher<T>(),
                                              [](QObject* watcher) { watcher->deleteLater(); });
}

} // namespace

ChatProvider::ChatProvider(AppDatabase& db, SecurityService& security, MessageSender& sender,
                           QByteArray contactAddress, QObject* parent)
    : QAbstractListModel(parent),
      _db(db),
      _security(security),
      _sender(sender),
      _contactAddress(std::move(contactAddress)),
      _history(std::make_unique<MessageHistory>(db))
{
    loadInitialMessages();
}

ChatProvider::~ChatProvider()
{
    dispose();
}

qint64 ChatProvider::_nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// ---------------------------------------------------------------- model

int ChatProvider::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

QVariant ChatProvider::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessageItem& m = _messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return optionalVariant(m.text);
    case StampRole:
        return m.stamp;
    case DirectionRole:
        return m.direction;
    case FileNameRole:
        return optionalVariant(m.fileName);
    case MimeTypeRole:
        return optionalVariant(m.mimeType);
    case FileLengthRole:
        return m.fileLength ? QVariant(*m.fileLength) : QVariant();
    case FileDataRole:
        return m.fileData ? QVariant(*m.fileData) : QVariant();
    case IsAttachmentRole:
        return m.isAttachment;
    case IsSentRole:
        return m.isSent();
    case TxidRole:
        return QString::fromLatin1(m.txid.toHex());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatProvider::roleNames() const
{
    return {
        {StampRole, "stamp"},
        {DirectionRole, "direction"},
        {TextRole, "text"},
        {FileNameRole, "fileName"},
        {MimeTypeRole, "mimeType"},
        {FileLengthRole, "fileLength"},
        {FileDataRole, "fileData"},
        {IsAttachmentRole, "isAttachment"},
        {IsSentRole, "isSent"},
        {TxidRole, "txid"},
    };
}

bool ChatProvider::_insertSorted(const ChatMessageItem& item)
{
    // Newest first: the first row whose key is below the item's takes its place.
    auto at = std::lower_bound(_messages.cbegin(), _messages.cend(), item,
                               [](const ChatMessageItem& row, const ChatMessageItem& x) {
                                   return compareKey(row.stamp, row.txid, x.stamp, x.txid) > 0;
                               });
    if (at != _messages.cend() && at->txid == item.txid)
        return false;
    const int position = int(at - _messages.cbegin());
    beginInsertRows(QModelIndex(), position, position);
    _messages.insert(position, item);
    endInsertRows();
    return true;
}

// ---------------------------------------------------------------- state

void ChatProvider::_setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ChatProvider::_setPageRunning(bool running)
{
    if (_pageRunning == running)
        return;
    _pageRunning = running;
    Q_EMIT isLoadingMoreChanged();
}

void ChatProvider::_setHasMoreBefore(bool more)
{
    if (_hasMoreBefore == more)
        return;
    _hasMoreBefore = more;
    Q_EMIT hasMoreBeforeChanged();
}

void ChatProvider::_setSending(bool sending)
{
    if (_isSending == sending)
        return;
    _isSending = sending;
    Q_EMIT isSendingChanged();
}

ContactModel ChatProvider::_contact()
{
    // Read afresh for every send: the contact's key may have arrived since the chat opened.
    if (auto contact = _db.contactDao().getContact(_contactAddress))
        return *contact;
    ContactModel unknown;
    unknown.address = _contactAddress;
    return unknown;
}

QList<RecordModel> ChatProvider::_takeUnseen(const QList<MessageHistory::Row>& rows)
{
    QList<RecordModel> fresh;
    for (const MessageHistory::Row& row : rows) {
        if (_seen.contains(row.record.txid))
            continue;
        _seen.insert(row.record.txid);
        if (row.readable)
            fresh.append(row.record);
    }
    return fresh;
}

// ---------------------------------------------------------------- loading

void ChatProvider::loadInitialMessages()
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
    updateLastSeen();
    try {
        // The mark first, as in _pollNewMessages: a row the engine commits meanwhile is found
        // by the next look.
        const qint64 newMark = _history->maxArrival();
        const QByteArray newMarkTxid = _history->txidAt(newMark).value_or(QByteArray());
        // The newest rows whatever their stamps, so a row stamped ahead of our clock is shown too.
        const QList<MessageHistory::Row> rows = _history->older(_contactAddress, std::nullopt, firstPageRows);
        _arrivalMark = newMark;
        _arrivalMarkTxid = newMarkTxid;
        if (!rows.isEmpty())
            _oldest = std::make_pair(rows.last().record.stamp, rows.last().record.txid);
        _setHasMoreBefore(rows.size() == firstPageRows);
        _startJob(JobKind::initial, _takeUnseen(rows), false);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
        beginResetModel();
        _messages.clear();
        endResetModel();
        Q_EMIT countChanged();
        _setLoading(false);
    }
}

void ChatProvider::loadMoreBefore()
{
    if (_disposed || _isLoading || _pageRunning)
        return;
    _setPageRunning(true);
    _olderFound = 0;
    _readOlder(olderPageMessages);
}

void ChatProvider::_readOlder(int wanted)
{
    try {
        const QList<MessageHistory::Row> rows = _history->older(_contactAddress, _oldest, wanted);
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

void ChatProvider::_pollNewMessages()
{
    if (_disposed)
        return;
    try {
        // The mark is read before the rows: the engine commits on its own thread meanwhile, and a
        // row committed between the two reads must be found by the next look, not skipped. Rows
        // past the mark that this look already returns are not added twice (_takeUnseen).
        const qint64 newMark = _history->maxArrival();
        const QByteArray newMarkTxid = _history->txidAt(newMark).value_or(QByteArray());
        QList<MessageHistory::Row> rows;
        // Rows are numbered max + 1 at insertion, so after the newest rows were deleted (a floor
        // undone) new rows can take numbers at or below the mark. That shows as the row at the
        // mark being gone or different; then every row from the oldest loaded one on is checked.
        const bool markIntact =
            _arrivalMark == 0 || _history->txidAt(_arrivalMark) == std::optional(_arrivalMarkTxid);
        if (markIntact) {
            rows = _history->arrivedAfter(_contactAddress, _arrivalMark);
        } else {
            const qint64 from = _oldest ? _oldest->first : std::numeric_limits<qint64>::min();
            rows = _history->since(_contactAddress, from);
        }
        _arrivalMark = newMark;
        _arrivalMarkTxid = newMarkTxid;
        const QList<RecordModel> fresh = _takeUnseen(rows);
        if (!fresh.isEmpty())
            _startJob(JobKind::poll, fresh, false);
    } catch (const std::exception& e) {
        ActionGuard::report("failure_load_messages", e);
    }
}

void ChatProvider::updateLastSeen()
{
    ActionGuard::run("failure_mark_read", [this] {
        _db.contactDao().updateLastSeen(_contactAddress, _nowMs());
    });
}

// ---------------------------------------------------------------- decryption jobs

void ChatProvider::_startJob(JobKind kind, const QList<RecordModel>& rows, bool moreRowsMayExist)
{
    const std::optional<AccountModel> account = _security.currentAccount();
    Job job;
    job.kind = kind;
    job.epoch = _epoch;
    job.moreRowsMayExist = moreRowsMayExist;
    job.watcher = makeWatcher<std::optional<ChatMessageItem>>();
    connect(job.watcher.get(), &QFutureWatcherBase::finished, this, &ChatProvider::_applyFinishedJobs);
    // Rows decrypt in parallel on the pool; results() keeps the order of the rows.
    job.watcher->setFuture(QtConcurrent::mapped(rows, [account](const RecordModel& row) {
        return _processRecord(row, account);
    }));
    _jobs.push_back(std::move(job));
}

void ChatProvider::_applyFinishedJobs()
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
        Q_EMIT messagesApplied();
}

void ChatProvider::_applyJob(const Job& job, const Items& items)
{
    switch (job.kind) {
    case JobKind::initial: {
        QList<ChatMessageItem> list;
        for (const auto& item : items)
            if (item)
                list.append(*item);
        beginResetModel();
        _messages = list;
        endResetModel();
        Q_EMIT countChanged();
        _setLoading(false);
        break;
    }
    case JobKind::older: {
        int added = 0;
        for (const auto& item : items)
            if (item && _insertSorted(*item))
                ++added;
        if (added)
            Q_EMIT countChanged();
        _olderFound += added;
        if (_olderFound < olderPageMessages && job.moreRowsMayExist)
            _readOlder(olderPageMessages - _olderFound);
        else {
            if (!job.moreRowsMayExist)
                _setHasMoreBefore(false);
            _setPageRunning(false);
        }
        break;
    }
    case JobKind::poll: {
        int added = 0;
        for (const auto& item : items)
            if (item && _insertSorted(*item))
                ++added;
        if (added) {
            Q_EMIT countChanged();
            updateLastSeen();
        }
        break;
    }
    }
}

// ---------------------------------------------------------------- rows to messages

QMap<QString, QString> ChatProvider::_parseProperties(const QString& text)
{
    QMap<QString, QString> properties;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        properties.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return properties;
}

std::optional<ChatMessageItem> ChatProvider::_processRecord(const RecordModel& record,
                                                            const std::optional<AccountModel>& account)
{
    if (!account)
        return std::nullopt;
    const bool hasText = record.text && !record.text->isEmpty();
    const bool hasEncrypted = record.encrypted && !record.encrypted->isEmpty();

    ChatMessageItem item;
    item.stamp = record.stamp;
    item.direction = record.direction;
    item.txid = record.txid;

    if (hasText && !hasEncrypted) {
        // A plain note: the payment lines "RX-..." and "TX-...".
        item.text = QString::fromUtf8(*record.text);
        return item;
    }
    if (hasEncrypted && !hasText) {
        const QByteArray& cipher = *record.encrypted;
        QByteArray plain;
        bool anyBlock = false;
        qsizetype blocks = 0;
        for (qsizetype at = 0; at < cipher.size() && blocks < kMaxTextBlocks; at += rsaBlockBytes, ++blocks) {
            if (auto part = RsaHelper::decryptByPrivateKey(cipher.mid(at, rsaBlockBytes), account->privateKey)) {
                plain.append(*part);
                anyBlock = true;
            }
        }
        // Nothing decrypted (another key, or junk): there is no message to show.
        if (!anyBlock)
            return std::nullopt;
        item.text = QString::fromUtf8(plain);
        return item;
    }
    if (hasText && hasEncrypted) {
        const auto metadata = RsaHelper::decryptByPrivateKey(*record.text, account->privateKey);
        if (!metadata)
            return std::nullopt;
        const QMap<QString, QString> properties = _parseProperties(QString::fromUtf8(*metadata));
        item.isAttachment = true;
        item.fileName = properties.value(QStringLiteral("name"), QStringLiteral("file"));
        item.mimeType = properties.value(QStringLiteral("type"), QStringLiteral("application/octet-stream"));
        // The size is that of the bytes that arrived, which the file's cipher (a stream mode)
        // keeps: the sender's "length" is only a claim, and shown it could be anything.
        item.fileLength = record.encrypted->size();
        const auto key = properties.constFind(QStringLiteral("key"));
        const auto iv = properties.constFind(QStringLiteral("iv"));
        if (item.mimeType->startsWith(QLatin1String("image/")) && key != properties.cend()
            && iv != properties.cend()) {
            if (auto picture = AesHelper::aesDecrypt256(*record.encrypted, *key, *iv))
                item.fileData = *picture;
        }
        return item;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- attachments on demand

std::variant<QByteArray, QString> ChatProvider::_decryptFile(const std::optional<RecordModel>& record,
                                                             const std::optional<AccountModel>& account)
{
    if (!account)
        return kNoAccount;
    if (!record || !record->text || !record->encrypted)
        return kAttachmentGone;
    const auto metadata = RsaHelper::decryptByPrivateKey(*record->text, account->privateKey);
    if (!metadata)
        return kAttachmentUnreadable;
    const QMap<QString, QString> properties = _parseProperties(QString::fromUtf8(*metadata));
    const auto key = properties.constFind(QStringLiteral("key"));
    const auto iv = properties.constFind(QStringLiteral("iv"));
    if (key == properties.cend() || iv == properties.cend())
        return kAttachmentUnreadable;
    auto plain = AesHelper::aesDecrypt256(*record->encrypted, *key, *iv);
    if (!plain)
        return kAttachmentUnreadable;
    return *plain;
}

std::optional<QByteArray> ChatProvider::attachmentBytes(int row)
{
    if (row < 0 || row >= _messages.size() || !_messages.at(row).isAttachment)
        return std::nullopt;
    try {
        auto result = _decryptFile(_db.recordDao().getRecord(_messages.at(row).txid),
                                   _security.currentAccount());
        if (auto* bytes = std::get_if<QByteArray>(&result))
            return *bytes;
    } catch (const std::exception& e) {
        qCWarning(lcState) << "reading an attachment failed:" << e.what();
    }
    return std::nullopt;
}

int ChatProvider::decryptAttachment(int row)
{
    if (_disposed || row < 0 || row >= _messages.size() || !_messages.at(row).isAttachment)
        return -1;
    const int id = _nextRequestId++;
    std::optional<RecordModel> record;
    try {
        record = _db.recordDao().getRecord(_messages.at(row).txid);
    } catch (const std::exception& e) {
        qCWarning(lcState) << "reading an attachment failed:" << e.what();
    }
    const std::optional<AccountModel> account = _security.currentAccount();
    auto watcher = makeWatcher<std::variant<QByteArray, QString>>();
    QObject* raw = watcher.get();
    connect(watcher.get(), &QFutureWatcherBase::finished, this, [this, id, raw]() {
        auto* w = static_cast<QFutureWatcher<std::variant<QByteArray, QString>>*>(raw);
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
    watcher->setFuture(QtConcurrent::run([record, account]() { return _decryptFile(record, account); }));
    _fileJobs.append(watcher);
    return id;
}

// ---------------------------------------------------------------- sending

bool ChatProvider::_beginSend(const char* what, const std::function<void(const ContactModel&, MessageSender::Done)>& send,
                              void (ChatProvider::*finished)(const QString&))
{
    if (_disposed || _isSending)
        return false;
    ContactModel contact;
    try {
        contact = _contact();
    } catch (const std::exception& e) {
        // Started and failed at once: false would read as "another send is running".
        qCWarning(lcState) << "sending failed:" << e.what();
        const QString error = QStringLiteral("Could not store the ") + QLatin1String(what)
            + QStringLiteral(": ") + QString::fromUtf8(e.what());
        QMetaObject::invokeMethod(
            this, [this, error, finished]() { Q_EMIT(this->*finished)(error); }, Qt::QueuedConnection);
        return true;
    }
    _setSending(true);
    send(contact, [this, finished](const std::optional<QString>& error) {
        _setSending(false);
        if (_disposed)
            return;
        if (!error)
            _pollNewMessages();
        Q_EMIT(this->*finished)(error.value_or(QString()));
    });
    return true;
}

bool ChatProvider::sendTextMessage(const QString& text)
{
    return _beginSend("message", [this, text](const ContactModel& contact, MessageSender::Done done) {
        _sender.requestTextMessage(contact, text, this, std::move(done));
    }, &ChatProvider::textSendFinished);
}

bool ChatProvider::sendPayment(qint64 amount, int count)
{
    return _beginSend("payment", [this, amount, count](const ContactModel& contact, MessageSender::Done done) {
        _sender.requestPayment(amount, contact, count, this, std::move(done));
    }, &ChatProvider::paymentSendFinished);
}

bool ChatProvider::sendFileAttachment(const QByteArray& bytes, const QString& name,
                                      const QString& mimeType)
{
    return _beginSend("message", [this, bytes, name, mimeType](const ContactModel& contact,
                                                               MessageSender::Done done) {
        _sender.requestFileAttachment(contact, bytes, name, mimeType, this, std::move(done));
    }, &ChatProvider::attachmentSendFinished);
}

bool ChatProvider::sendFileAttachmentFromFile(const QString& pathOrUrl, const QString& mimeType)
{
    if (_disposed || _isSending)
        return false;
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    QFile file(path);
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.read(MessageService::maxFileBytes + 1);
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable) {
        QMetaObject::invokeMethod(
            this, [this]() { Q_EMIT attachmentSendFinished(fileUnreadableText); }, Qt::QueuedConnection);
        return true;
    }
    return sendFileAttachment(bytes, QFileInfo(path).fileName(), mimeType);
}

void ChatProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    ++_epoch;
    _jobs.clear();
    updateLastSeen();
}
