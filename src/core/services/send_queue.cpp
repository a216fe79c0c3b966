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
#include <utility>

SendQueue::SendQueue(AppDatabase& db, MessageService& sender, std::function<Conditions()> conditions, QObject* parent)
    : QObject(parent),
      _db(db),
      _sender(sender),
      _conditions(std::move(conditions)),
      _clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      _timer(new QTimer(this))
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

void SendQueue::setDeliveryPeriod(qint64 ms) { _deliveryPeriodMs = ms; }

void SendQueue::setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

SendQueue::Admission SendQueue::admit(qint64 need, qint64 payable, qint64 whole, const Conditions& now)
{
    // The whole balance first: a send that can never be paid is refused at once, whatever the
    // connection, rather than waiting for money that is not coming.
    if (whole < need)
        return Admission::refuse;
    if (!now.connected)
        return Admission::waitConnection;
    if (now.currentFloor < now.announcedFloor || now.applyingBundle)
        return Admission::catchingUp;
    if (payable < need)
        return Admission::waitFunds;
    return Admission::build;
}

qint64 SendQueue::_need(const SendItem& item)
{
    return item.kind == SendItem::Kind::file ? MessageService::fileNeed : MessageService::textNeed;
}

SendOutcome SendQueue::enqueueText(const ContactModel& contact, const QString& text)
{
    if (auto error = _sender.checkText(contact, text))
        return error;
    SendItem item;
    item.contact = contact.address;
    item.kind = SendItem::Kind::text;
    item.body = text.toUtf8();
    return _enqueue(contact, std::move(item), MessageService::textNeed, SendRefusal::textInsufficient);
}

SendOutcome SendQueue::enqueueFile(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                                   const QString& mimeType)
{
    if (auto error = _sender.checkFile(contact, bytes))
        return error;
    SendItem item;
    item.contact = contact.address;
    item.kind = SendItem::Kind::file;
    item.body = bytes;
    item.name = name;
    item.mimeType = mimeType;
    return _enqueue(contact, std::move(item), MessageService::fileNeed, SendRefusal::fileInsufficient);
}

SendOutcome SendQueue::_enqueue(const ContactModel& contact, SendItem item, qint64 need, SendRefusal insufficient)
{
    if (_db.sendQueueDao().wholeBalanceUpTo(need) < need)
        return SendFailure{insufficient};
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

bool SendQueue::_applyingBundle() const { return _conditions && _conditions().applyingBundle; }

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
    // Between the floors of one bundle the store shows a chain that is not the server's yet:
    // nothing is built, sent again or settled from it until the bundle's last floor is stored.
    const bool whole = !_applyingBundle();
    if (whole) {
        for (const qint64 id : std::exchange(_retryAfterBundle, {}))
            _retryNow(id);
        for (const PaymentAsked& asked : std::exchange(_paymentsAfterBundle, {}))
            _payNow(asked.amount, asked.contact, asked.count, asked.done);
        _follow(now);
        _followPayments(now);
    }
    bool blocked = false;
    SendItem::Reason blockedBy = SendItem::Reason::none;
    QString blockedNote;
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
            blockedNote = item.note;
            continue;
        }
        // Behind an item that waits: in the order typed, so they wait for the same thing.
        if (item.reason != blockedBy || item.note != blockedNote) {
            item.reason = blockedBy;
            item.note = blockedNote;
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

qint64 SendQueue::_buildStamp(qint64 now)
{
    // The transaction carries the time it is built, as every peer expects (a peer orders and
    // counts unread by it). The user's own chat keeps the item where it was typed: the stored
    // copy takes the typed time from the queue (LedgerApplier). Two apart from the last build,
    // so that each transaction's pair of stamps (to the contact, the own copy) never ties.
    const qint64 stamp = qMax(now, _lastBuildStamp + 2);
    _lastBuildStamp = stamp;
    return stamp;
}

std::optional<qint64> SendQueue::_floorsUntilCovered(qint64 need, qint64 currentFloor)
{
    qint64 covered = _db.recordDao().getPayableBalance(currentFloor);
    for (const auto& [floor, value] : _db.recordDao().changeAbove(currentFloor - 5)) {
        covered += value;
        if (covered >= need) {
            if (floor >= RecordModel::unplacedFloor)
                return 5; // in no floor yet: at least five to come
            return qMax<qint64>(1, floor + 5 - currentFloor);
        }
    }
    return std::nullopt;
}

SendQueue::Step SendQueue::_build(SendItem& item, qint64 now)
{
    const Conditions conditions = _conditions ? _conditions() : Conditions{};
    const qint64 need = _need(item);
    // Only whether they cover the need matters: the full sums walk every record (the whole
    // balance every row of the table), which with a long history is most of a send's time.
    const qint64 payable = _db.recordDao().payableUpTo(conditions.currentFloor, need);
    const qint64 whole = _db.sendQueueDao().wholeBalanceUpTo(need);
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
    QString note;
    if (reason == SendItem::Reason::funds) {
        // The change of an earlier send is there but not yet deep enough to spend: say how
        // long that takes rather than "waiting for funds".
        if (const auto floors = _floorsUntilCovered(need, conditions.currentFloor)) {
            reason = SendItem::Reason::settling;
            note = QString::number(*floors);
        }
    }
    if (reason != SendItem::Reason::none) {
        if (item.reason != reason || item.note != note) {
            item.reason = reason;
            item.note = note;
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
    const qint64 wireStamp = _buildStamp(now);
    SendOutcome error;
    if (file) {
        error = _sender.sendEncodedAttachment(contact, _ciphers.value(item.id), wireStamp);
    } else {
        const std::optional<SendItem> full = _db.sendQueueDao().item(item.id);
        if (!full)
            return Step::done;
        error = _sender.sendTextMessage(contact, QString::fromUtf8(full->body), wireStamp);
    }
    if (error) {
        if (error->refusal == SendRefusal::busy || error->refusal == SendRefusal::textInsufficient
            || error->refusal == SendRefusal::fileInsufficient) {
            // Another send holds the records for now; it waits for them.
            if (item.reason != SendItem::Reason::funds || !item.note.isEmpty()) {
                item.reason = SendItem::Reason::funds;
                item.note.clear();
                _store(item);
            }
            transaction.commit();
            return Step::wait;
        }
        _ciphers.remove(item.id);
        item.state = SendItem::State::notDelivered;
        item.reason = SendItem::Reason::failed;
        item.note = refusalText(*error); // kept with the item as the user would read it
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
    // Where the user's own chat shows the copy: the time typed (its transaction carries the
    // time of building, which the stored copy does not take over; see LedgerApplier).
    item.copyStamp = item.stamp;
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
            cipher.error = SendFailure{SendRefusal::encryptionAborted, QString::fromUtf8(e.what())};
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
        const bool inFlight = item.state == SendItem::State::sending || item.state == SendItem::State::accepted
            || item.state == SendItem::State::onLedger;
        // Answered with a refusal, or not back in time: the ledger may still take it, and then
        // it was delivered after all.
        const bool stillOpen = item.state == SendItem::State::notDelivered && !item.ended();
        if ((!inFlight && !stillOpen) || item.copyId.isEmpty())
            continue;
        if (const auto row = _db.recordDao().getRecord(item.copyId)) {
            const SendItem::State seen =
                row->floor >= Protocol::unconfirmedFloor ? SendItem::State::onLedger : SendItem::State::confirmed;
            _acceptedAt.remove(item.id);
            _refusedAt.remove(item.id);
            if (seen != item.state) {
                item.state = seen;
                item.reason = SendItem::Reason::none;
                _store(item);
                if (seen == SendItem::State::confirmed) {
                    _db.sendQueueDao().dropBody(item.id);
                    _db.sendQueueDao().forgetUpload(item.id);
                    _spends.remove(item.id);
                    confirmedAny = true;
                }
            }
            continue;
        }
        if (_cannotLand(item)) {
            _endSpentElsewhere(item);
            continue;
        }
        if (item.state == SendItem::State::onLedger) {
            // Seen pending once and gone again: a dropped pending row; the floors decide.
            continue;
        }
        if (now - item.builtAt >= _deliveryPeriodMs) {
            if (item.reason != SendItem::Reason::timedOut) {
                _acceptedAt.remove(item.id);
                _refusedAt.remove(item.id);
                _forgetUpload(item);
                item.dartUid.reset();
                item.state = SendItem::State::notDelivered;
                item.reason = SendItem::Reason::timedOut;
                _store(item);
            }
            continue;
        }
        if (item.state == SendItem::State::accepted) {
            // After a restart the answer's time is gone: the wait starts again from now.
            const auto at = _acceptedAt.constFind(item.id);
            if (at == _acceptedAt.cend())
                _acceptedAt.insert(item.id, now);
            else if (now - *at >= acceptedUnseenMs)
                _uploadAgain(item);
        } else if (const auto at = _refusedAt.constFind(item.id);
                   at != _refusedAt.cend() && now - *at >= acceptedUnseenMs) {
            // A refusal may have been another upload's answer, and this copy then never had
            // its own: it goes out once more by itself. A second refusal stays for the user.
            _refusedAt.remove(item.id);
            _resentAfterRefusal.insert(item.id);
            _uploadAgain(item);
        }
    }
    if (confirmedAny)
        _db.sendQueueDao().trimConfirmed(keptConfirmed);
}

void SendQueue::_endSpentElsewhere(SendItem& item)
{
    _acceptedAt.remove(item.id);
    _refusedAt.remove(item.id);
    _forgetUpload(item);
    _db.sendQueueDao().forgetUpload(item.id);
    _spends.remove(item.id);
    item.dartUid.reset();
    item.state = SendItem::State::notDelivered;
    item.reason = SendItem::Reason::spentElsewhere;
    _store(item);
}

qint64 SendQueue::lastChanceMs() const { return qMin(acceptedUnseenMs, _deliveryPeriodMs); }

void SendQueue::_followPayments(qint64 now)
{
    const Conditions conditions = _conditions ? _conditions() : Conditions{};
    const bool level =
        conditions.connected && conditions.currentFloor >= conditions.announcedFloor && !conditions.applyingBundle;
    for (const SendQueueDao::WatchedPayment& payment : _db.sendQueueDao().watchedPayments()) {
        if (_db.recordDao().getRecord(payment.copyId)) {
            _db.sendQueueDao().forgetPayment(payment.uid); // made: its change came back
            continue;
        }
        SendItem::Reason why = SendItem::Reason::none;
        if (_cannotLand(payment.packet)) {
            why = SendItem::Reason::spentElsewhere;
        } else if (now - payment.builtAt >= _deliveryPeriodMs && level) {
            // Silence is evidence only when nothing can still bring it: no copy may go out any
            // more, the last one has had time to be answered and to land, and the floors it
            // would land in have been read (a client catching up has not seen them yet).
            const auto last = _paymentLastChance.constFind(payment.uid);
            if (last == _paymentLastChance.cend()) {
                _db.dartDao().remove(payment.dartUid);
                _paymentLastChance.insert(payment.uid, now);
                continue;
            }
            if (now - *last < lastChanceMs())
                continue;
            why = SendItem::Reason::timedOut;
        }
        if (why == SendItem::Reason::none)
            continue;
        _paymentLastChance.remove(payment.uid);
        DbTransaction transaction(_db, DbTransaction::Durability::full);
        _db.dartDao().remove(payment.dartUid);
        _releaseInputs(payment.packet);
        _db.sendQueueDao().forgetPayment(payment.uid);
        transaction.commit();
        _sender.noteRecordsReleased();
        Q_EMIT paymentNotMade(payment.contact, payment.amount, why, payment.answer);
    }
}

void SendQueue::_releaseInputs(const QByteArray& packet)
{
    const auto spends = _spendsOf(packet);
    if (!spends)
        return;
    const QString note = QStringLiteral("\n# released, not made");
    for (const QByteArray& input : spends->inputs)
        _db.recordDao().releaseReservation(input, note);
}

void SendQueue::uploadAnswered(qint64 uid, int command)
{
    for (SendItem item : _db.sendQueueDao().activeItems()) {
        if (item.dartUid != uid)
            continue;
        if (item.state != SendItem::State::sending)
            break;
        // The answer names no upload: it may be another copy's. It only says the server has
        // answered; the ledger says whether the transaction was taken, and the item is followed
        // on either way (its records stay reserved, its upload is kept for a retry).
        item.dartUid.reset();
        if (command == Protocol::cmdUploadAccepted) {
            item.state = SendItem::State::accepted;
            _acceptedAt.insert(item.id, _clock());
        } else {
            item.state = SendItem::State::notDelivered;
            item.reason =
                command == Protocol::cmdUploadUnspendable ? SendItem::Reason::refused : SendItem::Reason::invalid;
            if (!_resentAfterRefusal.contains(item.id))
                _refusedAt.insert(item.id, _clock());
        }
        _store(item);
        break;
    }
    pump();
}

void SendQueue::noteRefusedUpload(const QByteArray& packet, int command)
{
    _db.sendQueueDao().notePaymentAnswer(packet, command);
}

void SendQueue::_forgetUpload(const SendItem& item)
{
    if (item.dartUid)
        _db.dartDao().remove(*item.dartUid);
}

std::optional<SendQueue::Spends> SendQueue::_spendsOf(const QByteArray& packet)
{
    DartItem upload;
    upload.content = packet;
    const QByteArray transaction = upload.transaction();
    const auto record = TxRecord::walk(transaction);
    if (!record)
        return std::nullopt;
    Spends spends;
    spends.txId = TxRecord::transactionId(transaction);
    for (qsizetype i = 0; i < record->inputRecords.size(); ++i) {
        if (const auto in = record->input(i))
            spends.inputs.append(in->prevOutputId);
    }
    return spends;
}

bool SendQueue::_spentByAnother(const Spends& spends)
{
    for (const QByteArray& input : spends.inputs) {
        const auto spent = _db.recordDao().getRecord(input);
        // A record we no longer hold (its floor was undone) may come back with its floor, and a
        // pending spend proves nothing: only a spend in a floor settles it.
        if (spent && spent->usedby && spent->used < RecordModel::unplacedFloor && spent->usedby->mid(4) != spends.txId)
            return true;
    }
    return false;
}

bool SendQueue::_cannotLand(const QByteArray& packet)
{
    const auto spends = _spendsOf(packet);
    return spends && _spentByAnother(*spends);
}

bool SendQueue::_cannotLand(const SendItem& item)
{
    auto at = _spends.find(item.id);
    if (at == _spends.end()) {
        const std::optional<QByteArray> packet = _db.sendQueueDao().upload(item.id);
        const auto spends = packet ? _spendsOf(*packet) : std::nullopt;
        if (!spends)
            return false; // nothing kept to prove it by: the delivery period decides
        at = _spends.insert(item.id, *spends);
    }
    return _spentByAnother(*at);
}

void SendQueue::_uploadAgain(SendItem& item)
{
    _acceptedAt.remove(item.id);
    _refusedAt.remove(item.id);
    const std::optional<QByteArray> packet = _db.sendQueueDao().upload(item.id);
    if (!packet)
        return; // nothing kept to send again: the delivery period decides
    if (_cannotLand(item)) {
        // Its records went to another transaction: the acceptance was not this one's.
        _endSpentElsewhere(item);
        return;
    }
    qCInfo(lcNet) << "send" << item.id << "was answered but its copy did not come back; it goes out again";
    DbTransaction transaction(_db, DbTransaction::Durability::full);
    item.dartUid = _sender.queueAgain(*packet);
    item.state = SendItem::State::sending;
    item.reason = SendItem::Reason::none;
    _db.sendQueueDao().update(item);
    transaction.commit();
    Q_EMIT changed(item.contact);
}

bool SendQueue::retry(qint64 id)
{
    if (_applyingBundle()) {
        const std::optional<SendItem> item = _db.sendQueueDao().item(id);
        if (!item || item->state != SendItem::State::notDelivered)
            return false;
        _retryAfterBundle.insert(id);
        return true;
    }
    return _retryNow(id);
}

bool SendQueue::_retryNow(qint64 id)
{
    std::optional<SendItem> item = _db.sendQueueDao().item(id);
    if (!item || item->state != SendItem::State::notDelivered)
        return false;
    _refusedAt.remove(id);
    _forgetUpload(*item);
    // A send the ledger has not settled may still be in a server's pending list and land late.
    // Built anew from other records, both could be taken and the contact would get the message
    // twice; sent again as the same transaction, the ledger can take it only once, and its
    // landing is this item's delivery. Only once a floor shows one of its records spent by
    // another transaction can it never land, and only then is a fresh one built.
    if (!item->copyId.isEmpty() && item->reason != SendItem::Reason::spentElsewhere) {
        const std::optional<QByteArray> packet = _db.sendQueueDao().upload(id);
        if (packet && !_cannotLand(*item)) {
            DbTransaction transaction(_db, DbTransaction::Durability::full);
            item->dartUid = _sender.queueAgain(*packet);
            item->state = SendItem::State::sending;
            item->reason = SendItem::Reason::none;
            item->note.clear();
            item->builtAt = _clock(); // the delivery period runs from the new upload
            _db.sendQueueDao().update(*item);
            transaction.commit();
            Q_EMIT changed(item->contact);
            pump();
            return true;
        }
    }
    // A fresh build keeps the time typed: the bubble stays where the user put it.
    _db.sendQueueDao().forgetUpload(id);
    _spends.remove(id);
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

void SendQueue::pay(qint64 amount, const ContactModel& contact, int count, PaymentDone done)
{
    if (_applyingBundle()) {
        _paymentsAfterBundle.append({amount, contact, count, std::move(done)});
        return;
    }
    _payNow(amount, contact, count, done);
}

void SendQueue::_payNow(qint64 amount, const ContactModel& contact, int count, const PaymentDone& done)
{
    SendOutcome error;
    try {
        // The payment and what follows it land together: a crash between them must not leave
        // a payment nobody watches.
        DbTransaction transaction(_db, DbTransaction::Durability::full);
        error = _sender.sendPayment(amount, contact, count);
        if (!error) {
            if (const auto built = _sender.lastBuilt()) {
                SendQueueDao::WatchedPayment watched;
                watched.contact = contact.address;
                watched.amount = amount;
                watched.packet = built->packet;
                watched.copyId = built->copyId;
                watched.builtAt = _clock();
                watched.dartUid = built->dartUid;
                _db.sendQueueDao().watchPayment(watched);
            }
        }
        transaction.commit();
    } catch (const std::exception& e) {
        error = SendFailure{SendRefusal::paymentNotStored, QString::fromUtf8(e.what())};
    }
    if (done)
        done(error);
    _armTimer();
}

bool SendQueue::discard(qint64 id)
{
    const std::optional<SendItem> item = _db.sendQueueDao().item(id);
    if (!item || item->state == SendItem::State::onLedger || item->state == SendItem::State::confirmed)
        return false;
    _forgetUpload(*item);
    _contacts.remove(id);
    _ciphers.remove(id);
    _acceptedAt.remove(id);
    _refusedAt.remove(id);
    if (_encrypting == id)
        _encrypting.reset();
    _db.sendQueueDao().remove(id);
    Q_EMIT changed(item->contact);
    pump();
    return true;
}

void SendQueue::_armTimer()
{
    // Only sends in flight have a deadline; the rest move when the connection or the ledger does.
    qint64 next = -1;
    const qint64 now = _clock();
    const auto soonest = [&next](qint64 left) { next = next < 0 ? left : qMin(next, left); };
    for (const SendItem& item : _db.sendQueueDao().activeItems()) {
        const bool answeredNo =
            item.state == SendItem::State::notDelivered && !item.ended() && item.reason != SendItem::Reason::timedOut;
        if (item.state != SendItem::State::sending && item.state != SendItem::State::accepted && !answeredNo)
            continue;
        qint64 left = qMax<qint64>(0, item.builtAt + _deliveryPeriodMs - now);
        if (const auto at = _acceptedAt.constFind(item.id);
            at != _acceptedAt.cend() && item.state == SendItem::State::accepted)
            left = qMin(left, qMax<qint64>(0, *at + acceptedUnseenMs - now));
        if (const auto at = _refusedAt.constFind(item.id); at != _refusedAt.cend() && answeredNo)
            left = qMin(left, qMax<qint64>(0, *at + acceptedUnseenMs - now));
        soonest(left);
    }
    for (const SendQueueDao::WatchedPayment& payment : _db.sendQueueDao().watchedPayments()) {
        const auto last = _paymentLastChance.constFind(payment.uid);
        // Past its period while the client catches up, it is looked at again each second (and
        // with every change the floors bring), not in a loop.
        soonest(last == _paymentLastChance.cend() ? qMax<qint64>(payment.builtAt + _deliveryPeriodMs > now ? 0 : 1000,
                                                                 payment.builtAt + _deliveryPeriodMs - now)
                                                  : qMax<qint64>(0, *last + lastChanceMs() - now));
    }
    if (next < 0) {
        _timer->stop();
        return;
    }
    _timer->start(int(qMin<qint64>(next + 1, 60'000)));
}
