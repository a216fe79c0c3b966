/*
 * Turns a text, an encrypted attachment or a payment in slices into one signed transaction. Each
 * kind fills a Recipe with its need, its refusals and a function that builds the outputs;
 * _runRecipe then has _select pick and sign the inputs, builds the outputs from their total, and
 * stores the framed packet together with the marks on the spent records. The three send methods
 * hold _sending through a SendingScope for their whole run, while encryptAttachment and queueAgain
 * leave it alone. An attachment goes through encryptAttachment first, and its result is then
 * handed to sendEncodedAttachment.
 */
#include "core/services/message_service.h"

#include "core/crypto/rsa_helper.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/models/dart_item.h"
#include "core/models/tx_record.h"
#include "core/network/packet_protocol.h"
#include "core/network/protocol_commands.h"
#include "core/services/message_codec.h"

#include <QDateTime>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {

// Sums of values read from the ledger: a hostile server could hand us values whose sum does not
// fit, and signed overflow must not decide what we spend.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which end to stop at: the largest value plus 1 stays the largest value instead of
    // turning negative.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// Marks the service busy for the length of one synchronous send.
class SendingScope
{
public:
    explicit SendingScope(std::function<void(bool)> set) : _set(std::move(set)) { _set(true); }
    // Running in the destructor clears the flag on every way out of a send, an early refusal or a
    // database exception included. Without that, one failed send would leave all later ones
    // refused as busy.
    ~SendingScope() { _set(false); }
    // A copy would clear the flag when it died, while the original send was still running.
    SendingScope(const SendingScope&) = delete;
    SendingScope& operator=(const SendingScope&) = delete;

private:
    std::function<void(bool)> _set;
};

} // namespace

MessageService::MessageService(AppDatabase& db, SecurityService& security, QObject* parent)
    : QObject(parent),
      _db(db),
      _security(security),
      _encoder(&MessageCodec::encodeAttachment)
{}

void MessageService::setAttachmentEncoder(AttachmentEncoder encoder)
{
    // An empty function brings back the built-in encoder, so _encoder can be called without a
    // test.
    _encoder = encoder ? std::move(encoder) : AttachmentEncoder(&MessageCodec::encodeAttachment);
}

MessageService::~MessageService() = default;

void MessageService::setFloorSource(std::function<qint64()> floorSource) { _floorSource = std::move(floorSource); }

qint64 MessageService::_currentFloor()
{
    // Asked anew for each selection and not cached, since the floor decides which records count as
    // payable.
    if (_floorSource)
        return _floorSource();
    return _db.hashDao().getMaxFloor();
}

qint64 MessageService::_nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

bool MessageService::_isSelf(const ContactModel& contact, const AccountModel& account)
{
    // The answer shapes the whole transaction: a send to oneself has one output, which is also the
    // own copy, while a send to someone else has a payment and a change output.
    return contact.address == account.addressHash;
}

void MessageService::_setSending(bool sending)
{
    // Signals only a real change. The flag is set before the signal goes out, so a listener that
    // reads isSending() sees the new value.
    if (_sending == sending)
        return;
    _sending = sending;
    Q_EMIT isSendingChanged();
}

// ---------------------------------------------------------------- the shared recipe

std::variant<MessageService::Selection, SendFailure> MessageService::_select(const AccountModel& account,
                                                                             const Recipe& recipe)
{
    const qint64 floor = _currentFloor();
    // Read only as far as the need: with tens of thousands of unspent records a send would
    // otherwise spend most of its time reading rows it never uses.
    QList<Payment> records = _db.recordDao().getPayableUntil(floor, recipe.need, recipe.largestFirst);
    Selection selection;
    for (Payment& p : records) {
        // Changes only the copy in memory. The stored rows are marked in _runRecipe, once nothing
        // can refuse the send any more.
        p.used = reservationCount;
        selection.chosen.append(p);
        selection.total = saturatingAdd(selection.total, p.value);
    }
    // Checked before signing, so a send the balance cannot cover costs no signatures.
    if (selection.total < recipe.need)
        return SendFailure{recipe.insufficient};

    // One signature per input, about 5 ms each: a payment gathered from many one-cent records
    // needs thousands, so they are made on all cores (the result is the same as one by one).
    const RsaPrivateKey& key = account.privateKey;
    // The key is captured by reference, which holds because both ways of signing below finish
    // before _select returns.
    auto sign = [&key](const Payment& p) { return RsaHelper::signRsa(p.txid, key); };
    // Up to four inputs are signed in a plain loop on this thread, more go to the thread pool.
    // Both ways give the signatures in the order of the chosen records, which the index in the
    // next loop relies on.
    const QList<std::optional<QByteArray>> signatures = selection.chosen.size() > 4
        ? QtConcurrent::blockingMapped<QList<std::optional<QByteArray>>>(selection.chosen, sign)
        : [&] {
              QList<std::optional<QByteArray>> out;
              for (const Payment& p : selection.chosen)
                  out.append(sign(p));
              return out;
          }();
    for (qsizetype i = 0; i < selection.chosen.size(); ++i) {
        // One missing signature refuses the whole send: dropping just that input would lower the
        // total the outputs are computed from.
        if (!signatures[i])
            return SendFailure{SendRefusal::signingFailed};
        TxIn in;
        in.prevOutputId = selection.chosen[i].txid;
        in.signature = *signatures[i];
        selection.inputs.append(in);
    }
    return selection;
}

SendOutcome MessageService::_runRecipe(const AccountModel& account, const Recipe& recipe)
{
    // Selection.
    auto selected = _select(account, recipe);
    if (auto* error = std::get_if<SendFailure>(&selected))
        return *error;
    const Selection& selection = std::get<Selection>(selected);

    // Assembly.
    qint64 inputsSize = 0;
    for (const TxIn& in : selection.inputs)
        inputsSize += TxIn::headSize + in.signature.size();
    // A first check on sizes known so far, made before the outputs exist. A text leaves
    // outputsLowerBound at 0, so here only its inputs count.
    if (PacketProtocol::subRecordHeadSize + inputsSize + recipe.outputsLowerBound > maxMessageBytes)
        return SendFailure{recipe.tooLarge};
    // The own copy is output copyIndex with stamp t + copyIndex (texts and files).
    const qint64 t = recipe.copyStamp > 0 ? recipe.copyStamp - recipe.copyIndex : _nowMs();
    // For a text to a contact with copyStamp 1000, copyIndex is 1 and t is 999: the contact's
    // output gets 999 and the own copy t + 1 = 1000. Sent to oneself, copyIndex is 0 and the
    // single output gets 1000.
    const QList<TxOut> outputs = recipe.outputs(selection.total, t);
    const QByteArray message = TxRecord::encode(selection.inputs, outputs);
    // The exact check, needed because the bound above leaves out what it cannot know yet. The
    // limit applies to the transaction without its packet frame.
    if (message.size() > maxMessageBytes)
        return SendFailure{recipe.tooLarge};
    const QByteArray packet = PacketProtocol::makePacket(Protocol::cmdTransaction, message);

    // Queueing, lastseen and marking land together: a crash or a failing statement in between
    // must not leave a queued transaction whose records are still offered for the next send.
    // The user is told it is queued, so the commit is synced: a power cut right after it must
    // not lose the send (or free its records for a second spend of them).
    DbTransaction transaction(_db, DbTransaction::Durability::full);
    DartItem item;
    item.stamp = _nowMs();
    item.content = packet;
    const qint64 dartUid = _db.dartDao().insert(item);
    if (recipe.lastSeenAddress)
        _db.contactDao().updateLastSeen(*recipe.lastSeenAddress, _nowMs());
    const QString note = QStringLiteral("\n# used=") + QString::number(reservationCount);
    for (const Payment& p : selection.chosen)
        _db.recordDao().setUsedWithoutCondition(p.txid, reservationCount, note);
    transaction.commit();

    Built built;
    built.dartUid = dartUid;
    // The id comes from the unframed transaction and the position of the own copy, so copyIndex
    // must match the place where the recipe's function puts that output. SendQueue looks for this
    // id in the records to learn that the send has landed.
    built.copyId = TxOut::makeOutputId(TxRecord::transactionId(message), recipe.copyIndex);
    built.copyStamp = recipe.copyIndex < outputs.size() ? outputs[recipe.copyIndex].stamp : t;
    built.packet = packet;
    _lastBuilt = built;
    // Emitted after the commit but while the caller's SendingScope is still alive: a directly
    // connected listener that starts a send from here is refused as busy.
    Q_EMIT queued();
    return std::nullopt;
}

// ---------------------------------------------------------------- text

SendOutcome MessageService::checkText(const ContactModel& contact, const QString& text)
{
    if (text.isEmpty())
        return SendFailure{SendRefusal::emptyText};
    if (!_security.currentAccount())
        return SendFailure{SendRefusal::noAccount};
    if (!contact.publickey)
        return SendFailure{SendRefusal::waitingForKey};
    if (!RsaHelper::parsePublicKeyFromX509(*contact.publickey))
        return SendFailure{SendRefusal::invalidKey};
    // Counts UTF-8 bytes, not characters: 750 two-byte letters make 1500 and pass, 751 make 1502
    // and are refused.
    if (text.toUtf8().size() > maxTextBytes)
        return SendFailure{SendRefusal::textTooLong};
    return std::nullopt;
}

SendOutcome MessageService::checkFile(const ContactModel& contact, const QByteArray& bytes)
{
    // Runs the same checks as encryptAttachment and drops the account and key they produce;
    // nothing is encrypted.
    return _checkAttachment(contact, bytes).error;
}

SendOutcome MessageService::sendTextMessage(const ContactModel& contact, const QString& text, qint64 copyStamp)
{
    if (_sending)
        return SendFailure{SendRefusal::busy};
    SendingScope scope([this](bool on) { _setSending(on); });

    // Has to come before the lines below, which dereference the account, the contact's key and its
    // parsed form without testing them again.
    if (auto error = checkText(contact, text))
        return error;
    const std::optional<AccountModel> account = _security.currentAccount();
    const std::optional<RsaPublicKey> contactKey = RsaHelper::parsePublicKeyFromX509(*contact.publickey);
    const QByteArray plain = text.toUtf8();
    const auto forContact = MessageCodec::encryptChunks(plain, *contactKey);
    if (!forContact)
        return SendFailure{SendRefusal::encryptionFailed};
    // The text is encrypted a second time with the user's own key, for the copy that rides on the
    // change. This happens for a send to oneself too, where forSelf then goes unused.
    const auto forSelf = MessageCodec::encryptChunks(plain, account->publicKey);
    if (!forSelf)
        return SendFailure{SendRefusal::selfEncryptionFailed};

    const bool self = _isSelf(contact, *account);
    Recipe recipe;
    recipe.copyIndex = self ? 0 : 1;
    recipe.need = textNeed;
    recipe.copyStamp = copyStamp;
    recipe.insufficient = SendRefusal::textInsufficient;
    recipe.tooLarge = SendRefusal::messageTooLarge;
    recipe.lastSeenAddress = contact.address;
    // Captures locals by reference, so the recipe must not outlive this call; _runRecipe calls the
    // function before it returns and does not keep it.
    recipe.outputs = [&](qint64 total, qint64 t) {
        QList<TxOut> outs;
        TxOut toContact;
        toContact.recipient = contact.address;
        toContact.sender = account->addressHash;
        // With inputs of exactly 30,000,000, the contact gets 10,000,000 and the change is
        // 30,000,000 - 20,000,000 = 10,000,000, which leaves 10,000,000 as the fee. To oneself the
        // single output is the same 10,000,000, and 20,000,000 stays behind. As textNeed is above
        // textCost, neither value can reach zero.
        toContact.value = self ? total - textCost : textToContact;
        toContact.stamp = t;
        toContact.direction = TxOut::directionPay;
        toContact.encrypted = *forContact;
        outs.append(toContact);
        if (!self) {
            TxOut change;
            change.recipient = account->addressHash;
            change.sender = contact.address;
            change.value = total - textCost;
            change.stamp = t + 1;
            change.direction = TxOut::directionChange;
            change.encrypted = *forSelf;
            outs.append(change);
        }
        return outs;
    };
    return _runRecipe(*account, recipe);
}

// ---------------------------------------------------------------- attachment

MessageService::AttachmentStart MessageService::_checkAttachment(const ContactModel& contact, const QByteArray& bytes)
{
    // The first failing check decides the error. The account and key may be used only when error
    // is none.
    AttachmentStart start;
    start.account = _security.currentAccount();
    if (!start.account) {
        start.error = SendFailure{SendRefusal::noAccount};
        return start;
    }
    if (!contact.publickey) {
        start.error = SendFailure{SendRefusal::waitingForKey};
        return start;
    }
    auto key = RsaHelper::parsePublicKeyFromX509(*contact.publickey);
    if (!key) {
        start.error = SendFailure{SendRefusal::invalidKey};
        return start;
    }
    start.contactKey = *key;
    // An empty file would travel without encrypted bytes and arrive as a plain note showing
    // the encrypted metadata, so it is refused here.
    if (bytes.isEmpty()) {
        start.error = SendFailure{SendRefusal::fileEmpty};
        return start;
    }
    // A file of exactly 25,165,824 bytes passes. This limits the raw file only: _runRecipe can
    // still refuse the transaction for its encrypted size.
    if (bytes.size() > maxFileBytes)
        start.error = SendFailure{SendRefusal::fileTooBig};
    return start;
}

SendOutcome MessageService::_queueAttachment(const AccountModel& account, const ContactModel& contact,
                                             const AttachmentCipher& cipher, qint64 copyStamp)
{
    const bool self = _isSelf(contact, account);
    Recipe recipe;
    recipe.copyIndex = self ? 0 : 1;
    recipe.need = fileNeed;
    recipe.copyStamp = copyStamp;
    recipe.insufficient = SendRefusal::fileInsufficient;
    recipe.tooLarge = SendRefusal::messageTooLarge;
    recipe.lastSeenAddress = contact.address;
    // Leaves out the metadata, so it stays a lower bound. With a contact the encrypted file
    // travels twice, and as the whole transaction may take 5,242,880 bytes, it has to stay below
    // about half of that.
    const qint64 perOutput = TxOut::headSize + cipher.encryptedFile.size() + 4;
    recipe.outputsLowerBound = self ? perOutput : 2 * perOutput;
    recipe.outputs = [&](qint64 total, qint64 t) {
        QList<TxOut> outs;
        TxOut toContact;
        toContact.recipient = contact.address;
        toContact.sender = account.addressHash;
        // With inputs of exactly 300,000,000, the contact gets 100,000,000 and the change is
        // 100,000,000, leaving 100,000,000 as the fee. To oneself the output is 200,000,000 and
        // the fee is the same.
        toContact.value = self ? total - fileCostToSelf : fileToContact;
        toContact.stamp = t;
        toContact.direction = TxOut::directionPay;
        toContact.encrypted = cipher.encryptedFile;
        toContact.text = self ? cipher.metadataForSelf : cipher.metadataForContact;
        outs.append(toContact);
        if (!self) {
            TxOut change;
            change.recipient = account.addressHash;
            change.sender = contact.address;
            change.value = total - fileCost;
            change.stamp = t + 1;
            change.direction = TxOut::directionChange;
            // Both outputs carry the same encrypted bytes; only the metadata in text differs
            // between the contact and the user.
            change.encrypted = cipher.encryptedFile;
            change.text = cipher.metadataForSelf;
            outs.append(change);
        }
        return outs;
    };
    return _runRecipe(account, recipe);
}

QFuture<MessageService::EncodedAttachment> MessageService::encryptAttachment(const ContactModel& contact,
                                                                             const QByteArray& bytes,
                                                                             const QString& name,
                                                                             const QString& mimeType)
{
    const AttachmentStart start = _checkAttachment(contact, bytes);
    // A refusal comes back as a finished future, so the caller handles it the same way as a result
    // from the worker.
    if (start.error) {
        AttachmentCipher refused;
        refused.error = start.error;
        return QtFuture::makeReadyFuture(refused);
    }
    const RsaPublicKey contactKey = start.contactKey;
    const RsaPublicKey selfKey = start.account->publicKey;
    // Everything the worker needs is captured by value and this object is not, so a later change
    // of encoder or account does not reach a running job.
    return QtConcurrent::run([encoder = _encoder, bytes, name, mimeType, contactKey, selfKey]() {
        return encoder(bytes, name, mimeType, contactKey, selfKey);
    });
}

SendOutcome MessageService::sendEncodedAttachment(const ContactModel& contact, const EncodedAttachment& cipher,
                                                  qint64 copyStamp)
{
    if (_sending)
        return SendFailure{SendRefusal::busy};
    SendingScope scope([this](bool on) { _setSending(on); });
    // An error from the first half is passed on as the refusal, before the account is looked at or
    // a record chosen.
    if (cipher.error)
        return cipher.error;
    const std::optional<AccountModel> account = _security.currentAccount();
    if (!account)
        return SendFailure{SendRefusal::noAccount};
    return _queueAttachment(*account, contact, cipher, copyStamp);
}

qint64 MessageService::queueAgain(const QByteArray& packet)
{
    DartItem item;
    // Only the outbox item gets a new time. The packet goes in unchanged, so the transaction keeps
    // its id, and a copyId noted for the first upload still finds it.
    item.stamp = _nowMs();
    item.content = packet;
    QList<QByteArray> inputs;
    // The inputs are read back from the packet itself, so the caller need not remember them. A
    // packet that cannot be walked is still queued, but reserves nothing.
    if (const auto record = TxRecord::walk(item.transaction())) {
        for (qsizetype i = 0; i < record->inputRecords.size(); ++i)
            if (const auto in = record->input(i))
                inputs.append(in->prevOutputId);
    }
    DbTransaction transaction(_db, DbTransaction::Durability::full);
    // _lastBuilt is left as it was: it describes the last send built here, so callers must use the
    // returned uid.
    const qint64 dartUid = _db.dartDao().insert(item);
    const QString note = QStringLiteral("\n# used=") + QString::number(reservationCount);
    for (const QByteArray& id : std::as_const(inputs))
        _db.recordDao().reserveUnlessSpent(id, reservationCount, note);
    transaction.commit();
    Q_EMIT queued();
    return dartUid;
}

// ---------------------------------------------------------------- payment

SendOutcome MessageService::sendPayment(qint64 amount, const ContactModel& contact, int count)
{
    if (_sending)
        return SendFailure{SendRefusal::busy};
    SendingScope scope([this](bool on) { _setSending(on); });

    const qint64 slices = count < 1 ? 1 : count;
    // Whole division, and the remainder is not sent: 100,000,000 in 3 slices gives 33,333,333 each
    // and pays 99,999,999. The check below also turns away a zero or negative amount.
    const qint64 slice = amount / slices;
    if (slice <= minSliceExclusive)
        return SendFailure{SendRefusal::sliceTooSmall};
    const std::optional<AccountModel> account = _security.currentAccount();
    if (!account)
        return SendFailure{SendRefusal::noAccount};

    // slices * slice <= amount, so only the reserve can overflow.
    const qint64 paid = slices * slice;
    Recipe recipe;
    // For those 99,999,999 the need is 119,999,999. Near the top of the range the sum stops at the
    // largest value; a wrapped, negative need would be met by any balance.
    recipe.need = saturatingAdd(paid, paymentReserve);
    recipe.largestFirst = true;
    // The slices take positions 0 to slices - 1, so the change, which is the own copy here, sits
    // at position slices: 3 for three slices.
    recipe.copyIndex = quint32(qMin<qint64>(slices, std::numeric_limits<quint32>::max()));
    recipe.insufficient = SendRefusal::paymentInsufficient;
    recipe.tooLarge = SendRefusal::paymentTooLarge;
    // Every output is at least a head and a 4-byte note length.
    recipe.outputsLowerBound = (slices + 1) * (TxOut::headSize + 4);
    const QByteArray sliceNote = MessageCodec::paymentSliceNote(slice);
    const QByteArray changeNote = MessageCodec::paymentChangeNote(paid);
    recipe.outputs = [&](qint64 total, qint64 t) {
        QList<TxOut> outs;
        // Reached only after the size check in _runRecipe, which keeps a huge count from reserving
        // memory here.
        outs.reserve(slices + 1);
        for (qint64 j = 0; j < slices; ++j) {
            TxOut out;
            out.recipient = contact.address;
            out.sender = account->addressHash;
            out.value = slice;
            // Each slice gets its own millisecond and the change the one after the last: t, t + 1
            // and t + 2 for three slices, then t + 3.
            out.stamp = t + j;
            out.direction = TxOut::directionPay;
            out.text = sliceNote;
            outs.append(out);
        }
        TxOut change;
        change.recipient = account->addressHash;
        change.sender = contact.address;
        // Cannot go negative, as the reserve in the need is twice the fee: with inputs of exactly
        // 119,999,999 the change is 119,999,999 - 99,999,999 - 10,000,000 = 10,000,000.
        change.value = total - paid - paymentFee;
        change.stamp = t + slices;
        change.direction = TxOut::directionChange;
        change.text = changeNote;
        outs.append(change);
        return outs;
    };
    return _runRecipe(*account, recipe);
}
