#include "core/services/message_codec.h"
#include "bot/echo_bot.h"

#include "core/constants/app_constants.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/models/contact_model.h"
#include "core/network/tovin_client.h"
#include "core/services/message_service.h"
#include "core/models/chat_message_item.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <SQLiteCpp/Statement.h>

#include <exception>

Q_LOGGING_CATEGORY(lcBot, "ostrel.bot")

namespace {
const QString insufficientPrefix = QStringLiteral("Insufficient available balance");
const QString waitingKeyText = QStringLiteral("Waiting for contact public key");
}

EchoBot::EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client,
                 MessageService& messages, QString stateFile, Config config, QObject* parent)
    : QObject(parent), _db(db), _security(security), _client(client), _messages(messages),
      _stateFile(std::move(stateFile)), _config(config)
{
}

EchoBot::EchoBot(AppDatabase& db, SecurityService& security, TovinClient& client,
                 MessageService& messages, QString stateFile, QObject* parent)
    : EchoBot(db, security, client, messages, std::move(stateFile), Config(), parent)
{
}

EchoBot::~EchoBot() = default;

void EchoBot::start()
{
    QFile f(_stateFile);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray id = QByteArray::fromHex(f.readLine().trimmed());
            if (!id.isEmpty())
                _answered.insert(id);
        }
    }
    connect(&_client, &TovinClient::onDataChanged, this, &EchoBot::_scheduleScan, Qt::QueuedConnection);
    connect(&_client, &TovinClient::onFloorChanged, this, &EchoBot::_scheduleScan, Qt::QueuedConnection);
    _scheduleScan();
}

std::optional<QString> EchoBot::replyFor(const RecordModel& record, const AccountModel& account)
{
    if ((record.direction & 1) != 0 || record.sender == account.addressHash
        || record.sender == QByteArray(32, '\0'))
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
    _splitMoneyIfLow(*account);
}

void EchoBot::_sendWaiting()
{
    // Answers are uploaded one per transmit cycle; a short queue keeps the records of later
    // answers free for the people who write meanwhile.
    qint64 outbox = 0;
    {
        SQLite::Statement q(_db.database(), "SELECT COUNT(*) FROM Dart");
        if (q.executeStep())
            outbox = q.getColumn(0).getInt64();
    }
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
        if (outbox >= _config.maxOutbox)
            return; // tried again at the next data change (every answer of the server is one)
        const std::optional<QString> error = _messages.sendTextMessage(*contact, r.text);
        if (!error) {
            ++outbox;
            ++_repliesSent;
            _markAnswered(r.txid);
            Q_EMIT replied(r.contact, r.text);
            _waiting.removeAt(i);
            continue;
        }
        if (error->startsWith(insufficientPrefix) || *error == MessageService::busyText)
            return; // wait for money or for the running send; order is kept
        if (*error == waitingKeyText) {
            ++i;
            continue;
        }
        qCWarning(lcBot).noquote() << "cannot answer:" << *error;
        _markAnswered(r.txid); // it would fail the same way every time
        _waiting.removeAt(i);
    }
}

void EchoBot::_splitMoneyIfLow(const AccountModel& account)
{
    const qint64 floor = _client.currentFloor();
    // The change of a split needs five floors to become payable; do not split again before.
    if (floor - _lastSplitFloor < 6)
        return;
    const QList<Payment> payable = _db.recordDao().getPayable(floor);
    int free = 0;
    qint64 total = 0;
    for (const Payment& p : payable) {
        total += p.value;
        if (p.value >= MessageService::textNeed)
            ++free;
    }
    if (free >= _config.minFreeOutputs)
        return;
    const qint64 spare = total - MessageService::paymentReserve;
    const int slices = int(qMin<qint64>(_config.maxSlices, spare / _config.sliceValue));
    if (slices < 2)
        return;
    ContactModel self;
    self.address = account.addressHash;
    self.publickey = account.publicKeyX509;
    const std::optional<QString> error =
        _messages.sendPayment(qint64(slices) * _config.sliceValue, self, slices);
    if (error) {
        qCInfo(lcBot).noquote() << "cannot split money yet:" << *error;
        return;
    }
    _lastSplitFloor = floor;
    qCInfo(lcBot) << "split" << slices << "outputs of" << _config.sliceValue << "units";
}

void EchoBot::_markAnswered(const QByteArray& txid)
{
    _answered.insert(txid);
    _queued.remove(txid);
    QFile f(_stateFile);
    if (f.open(QIODevice::Append)) {
        f.write(txid.toHex() + '\n');
    } else {
        qCWarning(lcBot).noquote() << "cannot write" << _stateFile;
    }
}
