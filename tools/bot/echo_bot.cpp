#include "core/services/message_codec.h"
#include "bot/echo_bot.h"

#include "core/constants/app_constants.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/models/contact_model.h"
#include "core/network/tovin_client.h"
#include "core/database/send_queue_dao.h"
#include "core/services/message_service.h"
#include "core/services/send_queue.h"
#include "core/models/chat_message_item.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <SQLiteCpp/Statement.h>

#include <exception>

Q_LOGGING_CATEGORY(lcBot, "ostrel.bot")

namespace {
// A line "~ <txid> <queue id>" says the answer to txid was about to be handed to the queue,
// whose highest id was then the one given; the plain "<txid>" line follows once it was.
const QByteArray intentMark = QByteArrayLiteral("~ ");

qint64 highestQueueId(AppDatabase& db)
{
    if (!db.database().tableExists("SendQueue")) // the queue makes its table when first used
        return 0;
    SQLite::Statement q(db.database(), "SELECT IFNULL(MAX(id), 0) FROM SendQueue");
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}
} // namespace

EchoBot::EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client, MessageService& messages,
                 QString stateFile, Config config, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _client(client),
      _messages(messages),
      _stateFile(std::move(stateFile)),
      _config(config),
      _queue(std::make_unique<SendQueue>(db, messages, [&client] {
          // As the program's engine: behind until this connection's server announced its floor.
          const qint64 current = client.currentFloor();
          return SendQueue::Conditions{client.status() == ConnectionStatus::connected, current,
                                       client.announcedOnConnection() ? client.announcedFloor() : current + 1,
                                       client.applyingBundle()};
      }))
{}

EchoBot::EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client, MessageService& messages,
                 QString stateFile, QObject* parent)
    : EchoBot(db, security, client, messages, std::move(stateFile), Config(), parent)
{}

EchoBot::~EchoBot() = default;

void EchoBot::start()
{
    QFile f(_stateFile);
    QHash<QByteArray, qint64> intents; // txid -> highest queue id before its answer was handed over
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.startsWith(intentMark)) {
                const QList<QByteArray> parts = line.mid(intentMark.size()).split(' ');
                if (parts.size() == 2)
                    intents.insert(QByteArray::fromHex(parts.at(0)), parts.at(1).toLongLong());
                continue;
            }
            const QByteArray id = QByteArray::fromHex(line);
            if (!id.isEmpty())
                _answered.insert(id);
        }
        f.close();
    }
    _settleIntents(intents);
    connect(&_client, &TovinClient::onDataChanged, this, &EchoBot::_scheduleScan, Qt::QueuedConnection);
    connect(&_client, &TovinClient::onFloorChanged, this, &EchoBot::_scheduleScan, Qt::QueuedConnection);
    // Wired as the program's engine wires its queue; queued, so the queue looks once the packet
    // that changed things is fully processed.
    SendQueue* queue = _queue.get();
    auto look = [queue] {
        try {
            queue->pump();
        } catch (const std::exception& e) {
            qCWarning(lcBot) << "the send queue could not look at its items:" << e.what();
        }
    };
    connect(&_client, &TovinClient::onStatus, queue, look, Qt::QueuedConnection);
    connect(&_client, &TovinClient::onDataChanged, queue, look, Qt::QueuedConnection);
    connect(&_client, &TovinClient::announcedFloorChanged, queue, look, Qt::QueuedConnection);
    connect(&_client, &TovinClient::bundleEnded, queue, look, Qt::QueuedConnection);
    // Answers leave at once, once their build is committed, not at the next transmit cycle.
    connect(&_messages, &MessageService::queued, &_client, &TovinClient::uploadNow, Qt::QueuedConnection);
    connect(
        &_client, &TovinClient::uploadAnswered, queue,
        [queue](qint64 uid, int command) {
            try {
                queue->uploadAnswered(uid, command);
            } catch (const std::exception& e) {
                qCWarning(lcBot) << "the send queue could not take an answer:" << e.what();
            }
        },
        Qt::QueuedConnection);
    // An answer the ledger never took is sent again (see _sendWaiting).
    connect(queue, &SendQueue::changed, this, &EchoBot::_scheduleScan, Qt::QueuedConnection);
    _scheduleScan();
    look(); // answers stored before a restart
}

std::optional<QString> EchoBot::replyFor(const RecordModel& record, const AccountModel& account)
{
    if ((record.direction & 1) != 0 || record.sender == account.addressHash || record.sender == QByteArray(32, '\0'))
        return std::nullopt;
    const std::optional<ChatMessageItem> item = MessageCodec::decodeRecord(record, account);
    if (!item)
        return std::nullopt;
    if (item->isAttachment)
        return QStringLiteral("Got your file \"%1\" (%2 bytes), thank you!")
            .arg(item->fileName.value_or(QString()))
            .arg(item->fileLength.value_or(0));
    const bool payment = (!record.encrypted || record.encrypted->isEmpty()) && record.text;
    if (payment)
        return QStringLiteral("Thank you for the $%1!").arg(AppConstants::formatAmount(record.value));
    if (!item->text || item->text->isEmpty())
        return std::nullopt;
    return *item->text;
}

void EchoBot::_scheduleScan()
{
    if (_scanScheduled)
        return;
    _scanScheduled = true;
    QTimer::singleShot(_config.scanDelayMs, this, [this] {
        _scanScheduled = false;
        try {
            _scan();
            _sendWaiting();
        } catch (const std::exception& e) {
            // A busy or failing store must not end the bot; the next change tries again.
            qCWarning(lcBot) << "scan failed:" << e.what();
        }
    });
}

void EchoBot::_scan()
{
    const std::optional<AccountModel> account = _security.currentAccount();
    if (!account)
        return;
    // New rows are found by their ids, not by a row-number cursor: SQLite numbers a row one above
    // the highest present, so once a fork or the pending check has deleted the newest rows, rows
    // arriving next take numbers the bot has already passed. An id's content never changes, so
    // each is looked at once; a row that a fork removed and brought back keeps its id.
    QList<QByteArray> fresh;
    {
        SQLite::Statement q(_db.database(),
                            "SELECT txid FROM Record WHERE (IFNULL(direction, 0) & 1) = 0 AND sender <> ? "
                            "ORDER BY rowid");
        q.bind(1, account->addressHash.constData(), int(account->addressHash.size()));
        while (q.executeStep()) {
            const SQLite::Column c = q.getColumn(0);
            QByteArray txid(static_cast<const char*>(c.getBlob()), c.getBytes());
            if (!_looked.contains(txid))
                fresh.append(std::move(txid));
        }
    }
    for (const QByteArray& txid : fresh) {
        _looked.insert(txid);
        if (_answered.contains(txid) || _queued.contains(txid))
            continue;
        const std::optional<RecordModel> record = _db.recordDao().getRecord(txid);
        if (!record)
            continue;
        const std::optional<QString> text = replyFor(*record, *account);
        if (!text)
            continue;
        _queued.insert(txid);
        _waiting.append({txid, record->sender, *text});
    }
}

int EchoBot::waitingReplies() const
{
    int queued = 0;
    for (const SendItem& item : _db.sendQueueDao().items(false))
        if (item.state == SendItem::State::waiting || item.state == SendItem::State::notDelivered)
            ++queued;
    return int(_waiting.size()) + queued;
}

void EchoBot::_sendWaiting()
{
    // An answer the ledger did not take goes out again. Retry sends the same transaction again
    // unless a floor showed it can never land (then it is built anew): an answer the server
    // refused may still be taken on a second try, and the ledger takes one transaction once.
    // A refused one is tried again only after a pause, so a transaction whose records a server
    // holds for another one is not sent in a loop until the floors settle it. One that could
    // not be built never will be.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const SendItem& item : _db.sendQueueDao().items(false)) {
        if (item.state != SendItem::State::notDelivered)
            continue;
        switch (item.reason) {
        case SendItem::Reason::refused:
        case SendItem::Reason::invalid: {
            qint64& last = _retriedAt[item.id];
            if (last == 0) {
                last = now; // the pause starts with the answer
                QTimer::singleShot(_config.refusedRetryMs, this, &EchoBot::_scheduleScan);
            } else if (now - last >= _config.refusedRetryMs) {
                last = 0;
                _queue->retry(item.id);
            }
            break;
        }
        case SendItem::Reason::timedOut:
        case SendItem::Reason::spentElsewhere:
            _retriedAt.remove(item.id);
            _queue->retry(item.id);
            break;
        default:
            qCWarning(lcBot).noquote() << "cannot answer:" << item.note;
            _retriedAt.remove(item.id);
            _queue->discard(item.id);
        }
    }

    // The queue keeps the order and waits for money, the connection and the catch-up; the bot
    // only holds back answers to people whose key it does not have yet.
    QSet<QByteArray> askedKeys;
    for (qsizetype i = 0; i < _waiting.size();) {
        const Reply& r = _waiting.at(i);
        const std::optional<ContactModel> contact = _db.contactDao().getContact(r.contact);
        if (!contact || !contact->publickey) {
            if (!askedKeys.contains(r.contact)) {
                askedKeys.insert(r.contact);
                _client.requestPublicKey(r.contact);
            }
            ++i; // this one waits for the key; others may go ahead
            continue;
        }
        // Said before the queue stores it, so that a bot stopped between the two (the queue's
        // commit is durable, this file's line after it may be missing) finds the answer in the
        // queue on restart instead of answering a second time.
        _writeState(intentMark + r.txid.toHex() + ' ' + QByteArray::number(highestQueueId(_db)));
        const SendOutcome error = _queue->enqueueText(*contact, r.text);
        if (!error) {
            // Stored in the queue (synced to disk): from here it is the queue's to deliver.
            ++_repliesSent;
            _markAnswered(r.txid);
            Q_EMIT replied(r.contact, r.text);
            _waiting.removeAt(i);
            continue;
        }
        if (error->refusal == SendRefusal::textInsufficient)
            return; // not even the whole balance pays it: wait for money; order is kept
        if (error->refusal == SendRefusal::waitingForKey) {
            ++i;
            continue;
        }
        qCWarning(lcBot).noquote() << "cannot answer:" << refusalText(*error);
        _markAnswered(r.txid); // it would fail the same way every time
        _waiting.removeAt(i);
    }
}

void EchoBot::_markAnswered(const QByteArray& txid)
{
    _answered.insert(txid);
    _queued.remove(txid);
    _writeState(txid.toHex());
}

void EchoBot::_writeState(const QByteArray& line)
{
    QFile f(_stateFile);
    if (f.open(QIODevice::Append)) {
        f.write(line + '\n');
    } else {
        qCWarning(lcBot).noquote() << "cannot write" << _stateFile;
    }
}

void EchoBot::_settleIntents(const QHash<QByteArray, qint64>& intents)
{
    const std::optional<AccountModel> account = _security.currentAccount();
    if (!account)
        return;
    QList<SendItem> items;
    bool loaded = false;
    for (auto it = intents.cbegin(); it != intents.cend(); ++it) {
        if (_answered.contains(it.key()))
            continue;
        const std::optional<RecordModel> record = _db.recordDao().getRecord(it.key());
        const std::optional<QString> text = record ? replyFor(*record, *account) : std::nullopt;
        if (!text)
            continue;
        if (!loaded) {
            items = _db.sendQueueDao().items(true);
            loaded = true;
        }
        // Queue ids only grow, and nothing else was queued between the line and the stop.
        for (const SendItem& item : std::as_const(items)) {
            if (item.id > it.value() && item.contact == record->sender && item.kind == SendItem::Kind::text
                && item.body == text->toUtf8()) {
                _markAnswered(it.key());
                break;
            }
        }
    }
}
