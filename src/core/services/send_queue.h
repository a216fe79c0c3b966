#pragma once
// The texts and files the user sends, kept from the moment they are typed until their
// transaction is in a floor, and the payments, followed from their building until the ledger
// shows what became of them. An item is built (records chosen, signed, put into the outbox)
// only while the client is connected, level with the announced floor and not in the middle of
// a bundle, and the payable balance covers it; until then it waits and says why. Items are
// built by themselves as soon as they can, in the order typed.
//
// Only the ledger settles a send. A server's answer names no upload and proves nothing: it
// moves an item from sending to answered (accepted, refused or invalid) and never ends it. An
// item is delivered when its transaction comes back (pending or in a floor), and not delivered
// for good only when a floor shows one of its records spent by another transaction. One that
// does not come back within the delivery period says so but is still followed: a late landing
// is its delivery. Retry sends the same transaction again unless a floor shows it can never
// land; only then is it built anew from other records. The records a followed send spends stay
// reserved until then. A confirmed item stays a little while for the chat and is then removed;
// a look at the queue reads only the items that still need work.
//
// Lives where the message service lives (the sync engine's thread), so building never
// interleaves with a floor's spends; a file is encrypted on the thread pool meanwhile, and the
// items behind it wait for it. Database failures are not caught.

#include "core/models/contact_model.h"
#include "core/models/send_item.h"
#include "core/services/message_codec.h"
#include "core/services/send_refusal.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppDatabase;
class MessageService;
class QTimer;

class SendQueue : public QObject
{
    Q_OBJECT

public:
    // What the connection looks like to the queue right now.
    struct Conditions
    {
        bool connected = false;
        qint64 currentFloor = 0;
        qint64 announcedFloor = 0;
        bool applyingBundle = false; // the floors stored so far are part of a bundle
    };
    // What may happen to a send now, given what it needs and what the wallet and the connection
    // are like: refuse is for a new send only (nothing is stored), a stored one waits for funds.
    enum class Admission { build, waitFunds, waitConnection, catchingUp, refuse };
    static Admission admit(qint64 need, qint64 payable, qint64 whole, const Conditions& now);

    // The records a spent record stays reserved for come back within about this long; a
    // transaction not seen by then will not be.
    static constexpr qint64 defaultDeliveryPeriodMs = 3'600'000;
    // Confirmed items kept for the chat (it shows their state); older ones are removed.
    static constexpr int keptConfirmed = 32;
    // A server's answers name no upload, so on a slow connection an answer can be taken for the
    // wrong one. An answered item whose own copy has not come back (pending or in a floor) this
    // long after the answer is put into the outbox again as the same transaction (after a
    // refusal once, by itself): a server that has it answers it as known, one that never had it
    // gives its real answer.
    static constexpr qint64 acceptedUnseenMs = 30'000;

    // db and sender must outlive the queue; `conditions` is asked whenever the queue looks.
    SendQueue(AppDatabase& db, MessageService& sender, std::function<Conditions()> conditions,
              QObject* parent = nullptr);
    ~SendQueue() override;

    void setDeliveryPeriod(qint64 ms);
    // Replaces where the queue reads the connection's state (tests without a server).
    void setConditions(std::function<Conditions()> conditions) { _conditions = std::move(conditions); }
    // The wall clock (ms since the epoch); tests move it.
    void setClock(std::function<qint64()> clock);

    // Stores the send (synced to disk) and builds it when it can; the refusal when it was
    // refused and nothing was stored.
    SendOutcome enqueueText(const ContactModel& contact, const QString& text);
    SendOutcome enqueueFile(const ContactModel& contact, const QByteArray& bytes, const QString& name,
                            const QString& mimeType);

    // Builds what can be built now and follows what was built: call when the connection, the
    // floors or the records changed.
    void pump();
    // The server answered outbox item `uid` with `command`.
    void uploadAnswered(qint64 uid, int command);
    // The server refused the upload `packet`: when it is a watched payment, the answer is kept
    // for what the user is told should the payment never land.
    void noteRefusedUpload(const QByteArray& packet, int command);
    // A not-delivered item goes out again: as the same transaction unless a floor showed it can
    // never land (it is put into the outbox again at once), else it waits to be built with fresh
    // records. While a bundle is applied this happens once it is stored. False when the item is
    // not there or not in that state.
    bool retry(qint64 id);
    // Builds a payment of `amount` units in `count` slices and follows it; `done` gets the
    // refusal, or none when it was queued. While a bundle is applied it is built once the
    // bundle is stored.
    using PaymentDone = std::function<void(const SendOutcome& outcome)>;
    void pay(qint64 amount, const ContactModel& contact, int count, PaymentDone done);
    // Drops an item that is not yet on the ledger (and its upload, if still queued). Should a
    // timed-out one land after all, the chat shows its stored row like any other.
    bool discard(qint64 id);

Q_SIGNALS:
    // Items of this contact were added, changed state or were removed.
    void changed(const QByteArray& contact);
    // A payment is known not to have been made: a floor shows its records spent by another
    // transaction (spentElsewhere), or it never came back within the delivery period
    // (timedOut; `answer` is the server's last answer to it, 0 for none). Its records are
    // payable again.
    void paymentNotMade(const QByteArray& contact, qint64 amount, SendItem::Reason why, int answer);

private:
    using EncodedAttachment = MessageCodec::EncodedAttachment;
    enum class Step {
        done,       // built, or finished as not delivered: the next item may go
        wait,       // waits for money, the connection or the catch-up; `reason` says which
        encrypting, // a file is being encrypted; the items behind it keep their place
    };

    SendOutcome _enqueue(const ContactModel& contact, SendItem item, qint64 need, SendRefusal insufficient);
    bool _applyingBundle() const;
    void _follow(qint64 now);
    void _followPayments(qint64 now);
    // How long a payment past its delivery period is still given to show up.
    qint64 lastChanceMs() const;
    bool _retryNow(qint64 id);
    void _payNow(qint64 amount, const ContactModel& contact, int count, const PaymentDone& done);
    // How many floors until the user's change not yet deep enough covers `need` with what is
    // payable, when it does; none when waiting for it would not help.
    std::optional<qint64> _floorsUntilCovered(qint64 need, qint64 currentFloor);
    Step _build(SendItem& item, qint64 now);
    ContactModel _contactFor(const SendItem& item) const;
    void _startEncryption(const SendItem& item, const ContactModel& contact);
    qint64 _buildStamp(qint64 now);
    struct Spends
    {
        QByteArray txId;
        QList<QByteArray> inputs; // the output ids it spends
    };
    static std::optional<Spends> _spendsOf(const QByteArray& packet);
    bool _spentByAnother(const Spends& spends);
    // True once a floor (not a pending sighting, which anyone can forge) shows one of the
    // inputs of `packet` spent by another transaction: it can then never land.
    bool _cannotLand(const QByteArray& packet);
    // The same for an item, from its kept upload; false when nothing is kept.
    bool _cannotLand(const SendItem& item);
    void _endSpentElsewhere(SendItem& item);
    void _releaseInputs(const QByteArray& packet);
    // The same transaction once more, for an accepted item whose copy did not come back.
    void _uploadAgain(SendItem& item);
    void _store(const SendItem& item);
    void _forgetUpload(const SendItem& item);
    void _pumpLater();
    void _armTimer();
    static qint64 _need(const SendItem& item);

    AppDatabase& _db;
    MessageService& _sender;
    std::function<Conditions()> _conditions;
    std::function<qint64()> _clock;
    qint64 _deliveryPeriodMs = defaultDeliveryPeriodMs;
    QTimer* _timer = nullptr;
    bool _pumping = false;
    QHash<qint64, ContactModel> _contacts;     // as typed, until built
    std::optional<qint64> _encrypting;         // the file item whose encryption runs now
    QHash<qint64, EncodedAttachment> _ciphers; // encrypted files not built yet
    QHash<qint64, qint64> _acceptedAt;         // when an item still accepted was last answered so
    QHash<qint64, qint64> _refusedAt;          // refused items that will go out once more by themselves
    QSet<qint64> _resentAfterRefusal;          // those that did (in this run)
    // Payments past their delivery period, with no copy left to go out: since when. Told as
    // not made once the last copy has had time to land.
    QHash<qint64, qint64> _paymentLastChance;
    qint64 _lastTyped = 0;          // the stamp of the item typed last
    qint64 _lastBuildStamp = 0;     // the own copy's stamp of the transaction built last
    QHash<qint64, Spends> _spends;  // each followed item's, read once from its kept upload
    QSet<qint64> _retryAfterBundle; // asked for while a bundle was applied
    struct PaymentAsked
    {
        qint64 amount = 0;
        ContactModel contact;
        int count = 1;
        PaymentDone done;
    };
    QList<PaymentAsked> _paymentsAfterBundle;
};
