#include "core/services/send_queue.h"

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/models/dart_item.h"
#include "core/models/tx_record.h"
#include "core/network/protocol_commands.h"
#include "core/platform/log_net.h"
#include "core/services/message_service.h"

#include <QDateTime>
#include <QFutureWatcher>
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
    // Two apart, so that each transaction's pair of stamps (to the contact, the own copy) stays
    // between its neighbours' and the chat keeps the order typed.
    item.stamp = qMax(_clock(), _lastTyped + 2);
    _lastTyped = item.stamp;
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
    for (SendItem item : _db.sendQueueDao().activeItems()) {
        if (item.state != SendItem::State::waiting)
            continue;
        if (!blocked) {
            const Step step = _build(item, now);
            if (step == Step::done)
                continue;
            // Behind a file being encrypted the items keep what they said: they wait for it.
            if (step == Step::encrypting)
                break;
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

void SendQueue::_pumpLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                pump();
            } catch (const std::exception& e) {
                qCWarning(lcNet) << "the send queue could not look at its items:" << e.what();
            }
        },
        Qt::QueuedConnection);
}

ContactModel SendQueue::_contactFor(const SendItem& item) const
{
    // The contact as it was when typed (its key was checked then), unless the stored row has a
    // key now: after a restart only the stored row is left.
    ContactModel contact = _contacts.value(item.id);
    contact.address = item.contact;
    if (auto stored = _db.contactDao().getContact(item.contact); stored && stored->publickey)
        contact = *stored;
    return contact;
}

qint64 SendQueue::_copyStampFor(const SendItem& item, qint64 now)
{
    // The user's own copy carries the time the item was typed, where the chat has shown it
    // since: with the time of building it would jump past whatever arrived in between. The
    // ledger nodes take any stamp (they do not compare it with their clock), but our own
    // pending copy is dropped as homeless once its stamp is an hour old, so an item that
    // waited long carries the oldest time still well inside that hour. Stamps stay two apart
    // from the last build, so a clamped one never ties with its neighbour.
    qint64 stamp = qMax(item.stamp, now - typedStampReachMs);
    stamp = qMax(stamp, _lastCopyStamp + 2);
    _lastCopyStamp = stamp;
    return stamp;
}

SendQueue::Step SendQueue::_build(SendItem& item, qint64 now)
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
        return Step::wait;
    }

    const ContactModel contact = _contactFor(item);
    const bool file = item.kind == SendItem::Kind::file;
    if (file && !_ciphers.contains(item.id)) {
        // Encrypting 24 MiB takes about a second; the ledger must not wait for it.
        if (!_encrypting)
            _startEncryption(item, contact);
        return Step::encrypting;
    }

    // The outbox row, the reserved records, the item's new state and its kept upload land
    // together: a crash between them must not leave a built item that would be built again.
    DbTransaction transaction(_db, DbTransaction::Durability::full);
    const qint64 copyStamp = _copyStampFor(item, now);
    std::optional<QString> error;
    if (file) {
        error = _sender.sendEncodedAttachment(contact, _ciphers.value(item.id), copyStamp);
    } else {
        const std::optional<SendItem> full = _db.sendQueueDao().item(item.id);
        if (!full)
            return Step::done;
        error = _sender.sendTextMessage(contact, QString::fromUtf8(full->body), copyStamp);
    }
    if (error) {
        if (*error == MessageService::busyText || *error == MessageService::textInsufficientText()
            || *error == MessageService::fileInsufficientText()) {
            // Another send holds the records for now; it waits for them.
            if (item.reason != SendItem::Reason::funds) {
                item.reason = SendItem::Reason::funds;
                _store(item);
            }
            transaction.commit();
            return Step::wait;
        }
        _ciphers.remove(item.id);
        item.state = SendItem::State::notDelivered;
        item.reason = SendItem::Reason::failed;
        item.note = *error;
        _store(item);
        transaction.commit();
        return Step::done;
    }
    _ciphers.remove(item.id);
    const auto built = _sender.lastBuilt();
    item.state = SendItem::State::sending;
    item.reason = SendItem::Reason::none;
    item.note.clear();
    _contacts.remove(item.id);
    item.dartUid = built ? std::optional<qint64>(built->dartUid) : std::nullopt;
    item.copyId = built ? built->copyId : QByteArray();
    item.copyStamp = built ? built->copyStamp : now;
    item.builtAt = now;
    _db.sendQueueDao().update(item);
    if (built)
        _db.sendQueueDao().keepUpload(item.id, built->packet);
    transaction.commit();
    Q_EMIT changed(item.contact);
    return Step::done;
}

void SendQueue::_startEncryption(const SendItem& item, const ContactModel& contact)
{
    const std::optional<SendItem> full = _db.sendQueueDao().item(item.id);
    if (!full)
        return;
    const qint64 id = item.id;
    _encrypting = id;
    auto* watcher = new QFutureWatcher<EncodedAttachment>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        // Discarded meanwhile (or the queue moved on): the result is nobody's.
        if (_encrypting != id)
            return;
        _encrypting.reset();
        EncodedAttachment cipher;
        try {
            cipher = watcher->result();
        } catch (const std::exception& e) {
            // Out of memory for a large file, say: the item ends as not delivered with the text.
            cipher.error = QString::fromUtf8(e.what());
        }
        _ciphers.insert(id, cipher);
        _pumpLater();
    });
    watcher->setFuture(_sender.encryptAttachment(contact, full->body, full->name, full->mimeType));
}

void SendQueue::_follow(qint64 now)
{
    bool confirmedAny = false;
    for (SendItem item : _db.sendQueueDao().activeItems()) {
        const bool inFlight = item.state == SendItem::State::sending
            || item.state == SendItem::State::accepted || item.state == SendItem::State::onLedger;
        // A send that timed out may still land late: then it was delivered after all.
        const bool late = item.state == SendItem::State::notDelivered
            && item.reason == SendItem::Reason::timedOut;
        if ((!inFlight && !late) || item.copyId.isEmpty())
            continue;
        if (const auto row = _db.recordDao().getRecord(item.copyId)) {
            const SendItem::State seen = row->floor >= Protocol::unconfirmedFloor
                ? SendItem::State::onLedger
                : SendItem::State::confirmed;
            _acceptedAt.remove(item.id);
            if (seen != item.state) {
                item.state = seen;
                item.reason = SendItem::Reason::none;
                _store(item);
                if (seen == SendItem::State::confirmed) {
                    _db.sendQueueDao().dropBody(item.id);
                    _db.sendQueueDao().forgetUpload(item.id);
                    confirmedAny = true;
                }
            }
            continue;
        }
        if (late || item.state == SendItem::State::onLedger) {
            // Seen pending once and gone again: a dropped pending row; the floors decide.
            continue;
        }
        if (now - item.builtAt >= _deliveryPeriodMs) {
            _acceptedAt.remove(item.id);
            _forgetUpload(item);
            item.state = SendItem::State::notDelivered;
            item.reason = SendItem::Reason::timedOut;
            _store(item);
            continue;
        }
        if (item.state == SendItem::State::accepted) {
            // After a restart the answer's time is gone: the wait starts again from now.
            const auto at = _acceptedAt.constFind(item.id);
            if (at == _acceptedAt.cend())
                _acceptedAt.insert(item.id, now);
            else if (now - *at >= acceptedUnseenMs)
                _uploadAgain(item);
        }
    }
    if (confirmedAny)
        _db.sendQueueDao().trimConfirmed(keptConfirmed);
}

void SendQueue::uploadAnswered(qint64 uid, int command)
{
    for (SendItem item : _db.sendQueueDao().activeItems()) {
        if (item.dartUid != uid)
            continue;
        if (item.state != SendItem::State::sending)
            break;
        item.dartUid.reset();
        if (command == Protocol::cmdUploadAccepted) {
            item.state = SendItem::State::accepted;
            _acceptedAt.insert(item.id, _clock());
        } else {
            // Refused: its records were spent by something else (or it was no valid
            // transaction); it will never come back.
            item.state = SendItem::State::notDelivered;
            item.reason = command == Protocol::cmdUploadUnspendable ? SendItem::Reason::refused
                                                                    : SendItem::Reason::failed;
            _db.sendQueueDao().forgetUpload(item.id);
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

bool SendQueue::_mayStillLand(const QByteArray& packet)
{
    DartItem upload;
    upload.content = packet;
    const QByteArray transaction = upload.transaction();
    const auto record = TxRecord::walk(transaction);
    if (!record)
        return false;
    const QByteArray txId = TxRecord::transactionId(transaction);
    for (qsizetype i = 0; i < record->inputRecords.size(); ++i) {
        const auto in = record->input(i);
        if (!in)
            return false;
        const auto spent = _db.recordDao().getRecord(in->prevOutputId);
        // A record we no longer hold (its floor was undone) may come back with its floor; only a
        // spend the ledger showed settles that this transaction can never be taken.
        if (spent && spent->usedby && spent->usedby->mid(4) != txId)
            return false;
    }
    return true;
}

void SendQueue::_uploadAgain(SendItem& item)
{
    _acceptedAt.remove(item.id);
    const std::optional<QByteArray> packet = _db.sendQueueDao().upload(item.id);
    if (!packet)
        return; // nothing kept to send again: the delivery period decides
    if (!_mayStillLand(*packet)) {
        // Its records went to another transaction: the acceptance was not this one's.
        _db.sendQueueDao().forgetUpload(item.id);
        item.state = SendItem::State::notDelivered;
        item.reason = SendItem::Reason::refused;
        _store(item);
        return;
    }
    qCInfo(lcNet) << "send" << item.id << "was answered as accepted but its copy did not come back;"
                  << "it goes out again";
    DbTransaction transaction(_db, DbTransaction::Durability::full);
    item.dartUid = _sender.queueAgain(*packet);
    item.state = SendItem::State::sending;
    _db.sendQueueDao().update(item);
    transaction.commit();
    Q_EMIT changed(item.contact);
}

bool SendQueue::retry(qint64 id)
{
    std::optional<SendItem> item = _db.sendQueueDao().item(id);
    if (!item || item->state != SendItem::State::notDelivered)
        return false;
    _forgetUpload(*item);
    // A send that timed out may still be in a server's pending list and land late. Built anew
    // from other records, both could be taken and the contact would get the message twice; sent
    // again as the same transaction, the ledger can take it only once, and its late landing is
    // this item's delivery. Only once the ledger shows one of its records spent by another
    // transaction can it never land, and only then is a fresh one built.
    if (item->reason == SendItem::Reason::timedOut && !item->copyId.isEmpty()) {
        const std::optional<QByteArray> packet = _db.sendQueueDao().upload(id);
        if (packet && _mayStillLand(*packet)) {
            DbTransaction transaction(_db, DbTransaction::Durability::full);
            item->dartUid = _sender.queueAgain(*packet);
            item->state = SendItem::State::sending;
            item->reason = SendItem::Reason::none;
            item->note.clear();
            item->builtAt = _clock();
            _db.sendQueueDao().update(*item);
            transaction.commit();
            Q_EMIT changed(item->contact);
            pump();
            return true;
        }
    }
    _db.sendQueueDao().forgetUpload(id);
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
    _ciphers.remove(id);
    if (_encrypting == id)
        _encrypting.reset();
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
    for (const SendItem& item : _db.sendQueueDao().activeItems()) {
        if (item.state != SendItem::State::sending && item.state != SendItem::State::accepted)
            continue;
        qint64 left = qMax<qint64>(0, item.builtAt + _deliveryPeriodMs - now);
        if (const auto at = _acceptedAt.constFind(item.id); at != _acceptedAt.cend()
            && item.state == SendItem::State::accepted)
            left = qMin(left, qMax<qint64>(0, *at + acceptedUnseenMs - now));
        next = next < 0 ? left : qMin(next, left);
    }
    if (next < 0) {
        _timer->stop();
        return;
    }
    _timer->start(int(qMin<qint64>(next + 1, 60'000)));
}
