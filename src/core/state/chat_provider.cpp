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

namespace {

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

} // namespace

ChatProvider::ChatProvider(AppDatabase& db, SecurityService& security, QByteArray contactAddress,
                           QObject* parent)
    : QAbstractListModel(parent), _history(db, security, std::move(contactAddress))
{
    connect(&_history, &ChatHistory::isLoadingChanged, this, &ChatProvider::isLoadingChanged);
    connect(&_history, &ChatHistory::isLoadingMoreChanged, this, &ChatProvider::isLoadingMoreChanged);
    connect(&_history, &ChatHistory::hasMoreBeforeChanged, this, &ChatProvider::hasMoreBeforeChanged);
    connect(&_history, &ChatHistory::pageReplaced, this, &ChatProvider::_replaceAll);
    connect(&_history, &ChatHistory::messagesFound, this, &ChatProvider::_insertAll);
    connect(&_history, &ChatHistory::attachmentDecrypted, this, &ChatProvider::attachmentDecrypted);
    connect(&_history, &ChatHistory::batchesApplied, this, &ChatProvider::messagesApplied);
    loadInitialMessages();
}

ChatProvider::~ChatProvider()
{
    dispose();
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

void ChatProvider::_replaceAll(const QList<ChatMessageItem>& messages)
{
    beginResetModel();
    _messages = messages;
    endResetModel();
    Q_EMIT countChanged();
}

void ChatProvider::_insertAll(const QList<ChatMessageItem>& messages)
{
    bool added = false;
    for (const ChatMessageItem& item : messages)
        added = _insertSorted(item) || added;
    if (added)
        Q_EMIT countChanged();
}

bool ChatProvider::_isAttachmentRow(int row) const
{
    return row >= 0 && row < _messages.size() && _messages.at(row).isAttachment;
}

// ---------------------------------------------------------------- forwarded to the history

void ChatProvider::loadInitialMessages()
{
    _history.loadInitial();
}

void ChatProvider::loadMoreBefore()
{
    _history.loadOlder();
}

void ChatProvider::_pollNewMessages()
{
    _history.pollNew();
}

void ChatProvider::updateLastSeen()
{
    _history.updateLastSeen();
}

int ChatProvider::decryptAttachment(int row)
{
    if (!_isAttachmentRow(row))
        return -1;
    return _history.decryptAttachment(_messages.at(row).txid);
}

std::optional<QByteArray> ChatProvider::attachmentBytes(int row)
{
    if (!_isAttachmentRow(row))
        return std::nullopt;
    return _history.attachmentBytes(_messages.at(row).txid);
}

void ChatProvider::dispose()
{
    _history.dispose();
}
