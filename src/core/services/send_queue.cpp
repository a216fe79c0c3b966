#include "core/services/send_queue.h"

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/network/protocol_commands.h"
#include "core/platform/log_net.h"
#include "core/services/message_service.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimer>

SendQueue::SendQueue(AppDatabase& db, MessageService& sender, std::function<Conditions()> conditions,
                     QObject* parent)
    : QObject(parent), _db(db), _sender(sender), _conditions(std::move(conditions)),
      _clock([] { return QDateTime::currentMSecsSinceEpoch(); }), _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] {
        try {
            pump();
        } catch (const std::exception& e) {
            qCWarning(lcNet) << "the send queue could not look at its items:" << e.what();
        }
    });
}

SendQueue::~SendQueue() = default;

void SendQueue::setDeliveryPeriod(qint64 ms)
{
    _deliveryPeriodMs = ms;
}

void SendQueue::setClock(std::function<qint64()> clock)
{
    _clock = std::move(clock);
}

SendQueue::Admission SendQueue::admit(qint64 need, qint64 payable, qint64 whole, const Conditions& now)
{
    // The whole balance first: a send that can never be paid is refused at once, whatever the
    // connection, rather than waiting for money that is not coming.
    if (whole < need)
        return Admission::refuse;
    if (!now.connected)
        return Admission::waitConnection;
    if (now.currentFloor < now.announcedFloor)
        return Admission::catchingUp;
    if (payable < need)
        return Admission::waitFunds;
    return Admission::build;
}

qint64 SendQueue::_need(const SendItem& item)
{
    return item.kind == SendItem::Kind::file ? MessageService::fileNeed : MessageService::textNeed;
}

std::optional<QString> SendQueue::enqueueText(const ContactModel& contact, const QString& text)
{
    if (auto error = _sender.checkText(contact, text))
        return error;
    SendItem item;
    item.contact = contact.address;
    item.kind = SendItem::Kind::text;
    item.body = text.toUtf8();
    return _enqueue(contact, std::move(item), MessageService::textNeed, MessageService::textInsufficientText());
}

std::optional<QString> SendQueue::enqueueFile(const ContactModel& contact, const QByteArray& bytes,
                                              const QString& name, const QString& mimeType)
{
    if (auto error = _sender.checkFile(contact, bytes))
        return error;
    SendItem item;
    item.contact = contact.address;
    item.kind = SendItem::Kind::file;
    item.body = bytes;
    item.name = name;
    item.mimeType = mimeType;
    return _enqueue(contact, std::move(item), MessageService::fileNeed, MessageService::fileInsufficientText());
}

std::optional<QString> SendQueue::_enqueue(const ContactModel& contact, SendItem item, qint64 need,
                                          const QString& insufficientText)
{
    if (_db.sendQueueDao().wholeBalance() < need)
        return insufficientText;
    item.stamp = _clock();
    item.state = SendItem::State::waiting;
    {
        // The user sees it as sent from now on, so it must survive a power cut.
        DbTransaction transaction(_db, DbTransaction::Durability::full);
        item.id = _db.sendQueueDao().insert(item);
        transaction.commit();
    }
    _contacts.insert(item.id, contact);
    Q_EMIT changed(item.contact);
    pump();
    return std::nullopt;
}

void SendQueue::_store(const SendItem& item)
{
    _db.sendQueueDao().update(item);
    Q_EMIT changed(item.contact);
}

void SendQueue::pump()
{
    // Building emits and may be asked for again from a listener; one walk at a time.
    if (_pumping)
        return;
    _pumping = true;
    struct Clear
    {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{_pumping};

    const qint64 now = _clock();
    _follow(now);
    bool blocked = false;
    SendItem::Reason blockedBy = SendItem::Reason::none;
    for (SendItem item : _db.sendQueueDao().items(false)) {
        if (item.state != SendItem::State::waiting)
            continue;
        if (!blocked) {
            if (_build(item, now))
                continue;
            blocked = true;
            blockedBy = item.reason;
            continue;
        }
        // Behind an item that waits: in the order typed, so they wait for the same thing.
        if (item.reason != blockedBy) {
            item.reason = blockedBy;
            _store(item);
        }
    }
    _armTimer();
}

bool SendQueue::_build(SendItem& item, qint64 now)
{
    const Conditions conditions = _conditions ? _conditions() : Conditions{};
    const qint64 need = _need(item);
    const qint64 payable = _db.recordDao().getPayableBalance(conditions.currentFloor);
    const qint64 whole = _db.sendQueueDao().wholeBalance();
    SendItem::Reason reason = SendItem::Reason::none;
    switch (admit(need, payable, whole, conditions)) {
    case Admission::waitConnection:
        reason = SendItem::Reason::connection;
        break;
    case Admission::catchingUp:
        reason = SendItem::Reason::catchingUp;
        break;
    case Admission::waitFunds:
    case Admission::refuse: // stored already: it waits for money to come back or arrive
        reason = SendItem::Reason::funds;
        break;
    case Admission::build:
        break;
    }
    if (reason != SendItem::Reason::none) {
        if (item.reason != reason) {
            item.reason = reason;
            _store(item);
        }
        return false;
    }

    const std::optional<SendItem> full = _db.sendQueueDao().item(item.id);
    if (!full)
        return true;
    // The contact as it was when typed (its key was checked then), unless the stored row has a
    // key now: after a restart only the stored row is left.
    ContactModel contact = _contacts.value(item.id);
    contact.address = item.contact;
    if (auto stored = _db.contactDao().getContact(item.contact); stored && stored->publickey)
        contact = *stored;
    const std::optional<QString> error =
        item.kind == SendItem::Kind::file
            ? _sender.sendFileAttachment(contact, full->body, full->name, full->mimeType)
            : _sender.sendTextMessage(contact, QString::fromUtf8(full->body));
    if (error) {
        if (*error == MessageService::busyText || *error == MessageService::textInsufficientText()
            || *error == MessageService::fileInsufficientText()) {
            // Another send holds the records for now; it waits for them.
            if (item.reason != SendItem::Reason::funds) {
                item.reason = SendItem::Reason::funds;
                _store(item);
            }
            return false;
        }
        item.state = SendItem::State::notDelivered;
        item.reason = SendItem::Reason::failed;
        item.note = *error;
        _store(item);
        return true;
    }
    const auto built = _sender.lastBuilt();
    item.state = SendItem::State::sending;
    item.reason = SendItem::Reason::none;
    item.note.clear();
    _contacts.remove(item.id);
    item.dartUid = built ? std::optional<qint64>(built->dartUid) : std::nullopt;
    item.copyId = built ? built->copyId : QByteArray();
    item.copyStamp = built ? built->copyStamp : now;
    item.builtAt = now;
    _store(item);
    return true;
}

void SendQueue::_follow(qint64 now)
{
    for (SendItem item : _db.sendQueueDao().items(false)) {
        const bool inFlight = item.state == SendItem::State::sending
            || item.state == SendItem::State::accepted || item.state == SendItem::State::onLedger;
        if (!inFlight || item.copyId.isEmpty())
            continue;
        if (const auto row = _db.recordDao().getRecord(item.copyId)) {
            const SendItem::State seen = row->floor >= Protocol::unconfirmedFloor
                ? SendItem::State::onLedger
                : SendItem::State::confirmed;
            if (seen != item.state) {
                item.state = seen;
                _store(item);
                if (seen == SendItem::State::confirmed)
                    _db.sendQueueDao().dropBody(item.id);
            }
            continue;
        }
        if (item.state == SendItem::State::onLedger) {
            // Seen pending once and gone again: a dropped pending row; the floors decide.
            continue;
        }
        if (now - item.builtAt >= _deliveryPeriodMs) {
            _forgetUpload(item);
            item.state = SendItem::State::notDelivered;
            item.reason = SendItem::Reason::timedOut;
            _store(item);
        }
    }
}

void SendQueue::uploadAnswered(qint64 uid, int command)
{
    for (SendItem item : _db.sendQueueDao().items(false)) {
        if (item.dartUid != uid)
            continue;
        if (item.state != SendItem::State::sending)
            break;
        item.dartUid.reset();
        if (command == Protocol::cmdUploadAccepted) {
            item.state = SendItem::State::accepted;
        } else {
            // Refused: its records were spent by something else (or it was no valid
            // transaction); it will never come back.
            item.state = SendItem::State::notDelivered;
            item.reason = command == Protocol::cmdUploadUnspendable ? SendItem::Reason::refused
                                                                    : SendItem::Reason::failed;
        }
        _store(item);
        break;
    }
    pump();
}

void SendQueue::_forgetUpload(const SendItem& item)
{
    if (item.dartUid)
        _db.dartDao().remove(*item.dartUid);
}

bool SendQueue::retry(qint64 id)
{
    std::optional<SendItem> item = _db.sendQueueDao().item(id);
    if (!item || item->state != SendItem::State::notDelivered)
        return false;
    _forgetUpload(*item);
    item->state = SendItem::State::waiting;
    item->reason = SendItem::Reason::none;
    item->note.clear();
    item->dartUid.reset();
    item->copyId.clear();
    item->copyStamp = 0;
    item->builtAt = 0;
    _store(*item);
    pump();
    return true;
}

bool SendQueue::discard(qint64 id)
{
    const std::optional<SendItem> item = _db.sendQueueDao().item(id);
    if (!item || item->state == SendItem::State::onLedger || item->state == SendItem::State::confirmed)
        return false;
    _forgetUpload(*item);
    _contacts.remove(id);
    _db.sendQueueDao().remove(id);
    Q_EMIT changed(item->contact);
    pump();
    return true;
}

void SendQueue::_armTimer()
{
    // Only items in flight have a deadline; the rest move when the connection or the ledger does.
    qint64 next = -1;
    const qint64 now = _clock();
    for (const SendItem& item : _db.sendQueueDao().items(false)) {
        if (item.state != SendItem::State::sending && item.state != SendItem::State::accepted)
            continue;
        const qint64 left = qMax<qint64>(0, item.builtAt + _deliveryPeriodMs - now);
        next = next < 0 ? left : qMin(next, left);
    }
    if (next < 0) {
        _timer->stop();
        return;
    }
    _timer->start(int(qMin<qint64>(next + 1, 60'000)));
}
