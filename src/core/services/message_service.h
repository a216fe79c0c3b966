#pragma once
// Builds, signs and queues the transactions that carry a text, an attachment or a payment to a
// contact. Each one spends some of the user's payable records, pays the contact, returns the
// change to the user (the user's own copy of the content rides on it) and leaves the fee to the
// server; the framed packet goes into the outbox (Dart) for the sync client to upload.
//
// A send that was not queued gives its refusal (SendOutcome; none means "queued"). Every check
// comes before the first write, so after a refusal the database is unchanged.
// Database failures are not caught: they reach the caller as SQLite::Exception.
//
// Lives on the sync engine's thread, beside the ledger writes, so a send's selection and marking
// never interleave with a floor's spends (tests and tools may keep it on their own thread). Only
// one send is built at a time: a send asked for from inside a running send (code it calls out
// to) is refused as busy, so two queued transactions never spend the same records. Records are
// chosen only once an attachment is encrypted, so sends built meanwhile take others.

#include "core/crypto/account_model.h"
#include "core/models/contact_model.h"
#include "core/models/payment.h"
#include "core/models/tx_in.h"
#include "core/models/tx_out.h"

#include "core/database/record_dao.h"
#include "core/services/message_codec.h"
#include "core/services/send_refusal.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

class AppDatabase;
class SecurityService;

class MessageService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    // Amounts (units; 1,000,000,000 per dollar) and limits.
    static constexpr qsizetype maxTextBytes = 1500;
    static constexpr qint64 textNeed = 30'000'000;
    static constexpr qint64 textToContact = 10'000'000;
    static constexpr qint64 textCost = 20'000'000;        // contact + server
    static constexpr qsizetype maxFileBytes = 25'165'824; // 24 MiB
    static constexpr qint64 fileNeed = 300'000'000;
    static constexpr qint64 fileToContact = 100'000'000;
    static constexpr qint64 fileCost = 200'000'000;
    static constexpr qint64 fileCostToSelf = 100'000'000;
    static constexpr qint64 minSliceExclusive = 10'000'000; // a slice must be above $0.01
    static constexpr qint64 paymentFee = 10'000'000;
    static constexpr qint64 paymentReserve = 20'000'000;                     // what the need adds to the slices
    static constexpr qsizetype maxMessageBytes = 5'242'880;                  // whole transaction record
    static constexpr qint64 reservationCount = RecordDao::reservationFloors; // floors a spent record stays reserved

    // The current floor bounds the payable records. It is read from the floor source once one
    // is set (the program sets [&client] { return client.currentFloor(); }); until then from the
    // highest floor stored in the Hash table, which is the floor the sync client resumes from.
    MessageService(AppDatabase& db, SecurityService& security, QObject* parent = nullptr);
    ~MessageService() override;

    void setFloorSource(std::function<qint64()> floorSource);

    // The refusal, or none when the transaction was queued. `copyStamp` (ms since the
    // epoch) is the stamp the user's own copy carries, the output to the contact one less; 0
    // takes the time of building. The send queue passes the time the message was typed.
    SendOutcome sendTextMessage(const ContactModel& contact, const QString& text, qint64 copyStamp = 0);

    // An attachment is sent in two halves, so that its caller keeps its own order while the
    // file encrypts: the encryption on a worker thread (the checks that need none are made at
    // once, a failure is then the ready result's error), then selection, signing and queueing
    // on this object's thread. The second checks the account again: it may have changed.
    using EncodedAttachment = MessageCodec::EncodedAttachment;
    QFuture<EncodedAttachment> encryptAttachment(const ContactModel& contact, const QByteArray& bytes,
                                                 const QString& name, const QString& mimeType);
    SendOutcome sendEncodedAttachment(const ContactModel& contact, const EncodedAttachment& cipher,
                                      qint64 copyStamp = 0);
    // Replaces the attachment encryption (tests hold it to watch what happens meanwhile). It is
    // called on a worker thread.
    using AttachmentEncoder =
        std::function<EncodedAttachment(const QByteArray& bytes, const QString& name, const QString& mimeType,
                                        const RsaPublicKey& contactKey, const RsaPublicKey& selfKey)>;
    void setAttachmentEncoder(AttachmentEncoder encoder);

    // Puts a transaction built earlier (`packet` as it went into the outbox) into the outbox
    // again and reserves its inputs anew, in one synced transaction; gives its outbox uid.
    qint64 queueAgain(const QByteArray& packet);
    // `amount` units in `count` equal slices (a count below 1 counts as 1).
    SendOutcome sendPayment(qint64 amount, const ContactModel& contact, int count);

    // Records this service reserved were freed by someone else (a payment the ledger did not
    // take): the lists showing them must hear of it.
    void noteRecordsReleased() { Q_EMIT queued(); }

    // True while a send is being built.
    bool isSending() const { return _sending; }

    // What the last send that was queued made: its outbox item and the user's own copy (the
    // row the chat will show for it). Set by every queued send, before queued() is emitted.
    struct Built
    {
        qint64 dartUid = 0;
        QByteArray copyId;
        qint64 copyStamp = 0;
        QByteArray packet; // the framed upload as it went into the outbox
    };
    std::optional<Built> lastBuilt() const { return _lastBuilt; }

    // The checks a text or a file passes before anything is spent (empty, account, the
    // contact's key, sizes); none when it could be sent.
    SendOutcome checkText(const ContactModel& contact, const QString& text);
    SendOutcome checkFile(const ContactModel& contact, const QByteArray& bytes);

Q_SIGNALS:
    void isSendingChanged();
    // A transaction was put into the outbox.
    void queued();

private:
    // One transaction through the shared recipe: selection, assembly, queueing, marking.
    struct Recipe
    {
        qint64 need = 0;
        bool largestFirst = false; // payments take the 1000 largest records
        SendRefusal insufficient = SendRefusal::textInsufficient;
        SendRefusal tooLarge = SendRefusal::messageTooLarge;
        // Builds the outputs for the chosen total and the time t taken at assembly.
        std::function<QList<TxOut>(qint64 total, qint64 t)> outputs;
        std::optional<QByteArray> lastSeenAddress; // set the contact's lastseen after queueing
        // Index of the output that is the user's own copy.
        quint32 copyIndex = 0;
        // Bytes the outputs will take at least; a transaction that cannot fit is refused
        // without building it (a payment of a million slices would otherwise fill memory).
        qint64 outputsLowerBound = 0;
        qint64 copyStamp = 0; // the own copy's stamp, which sets the outputs' time; 0: assembly time
    };
    struct Selection
    {
        QList<Payment> chosen;
        QList<TxIn> inputs;
        qint64 total = 0;
    };
    using AttachmentCipher = MessageCodec::EncodedAttachment;
    struct AttachmentStart
    {
        SendOutcome error;
        std::optional<AccountModel> account;
        RsaPublicKey contactKey;
    };

    SendOutcome _runRecipe(const AccountModel& account, const Recipe& recipe);
    std::variant<Selection, SendFailure> _select(const AccountModel& account, const Recipe& recipe);
    qint64 _currentFloor();

    AttachmentStart _checkAttachment(const ContactModel& contact, const QByteArray& bytes);
    SendOutcome _queueAttachment(const AccountModel& account, const ContactModel& contact,
                                 const AttachmentCipher& cipher, qint64 copyStamp = 0);

    void _setSending(bool sending);
    static qint64 _nowMs();
    static bool _isSelf(const ContactModel& contact, const AccountModel& account);

    AppDatabase& _db;
    SecurityService& _security;
    std::function<qint64()> _floorSource;
    bool _sending = false;
    std::optional<Built> _lastBuilt;
    AttachmentEncoder _encoder;
};
