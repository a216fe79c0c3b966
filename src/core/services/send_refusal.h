#pragma once
// Why a text, an attachment or a payment was not queued. The services decide by these values
// alone; refusalText gives the words the user is shown for one, and is called where the outcome
// leaves for the screen (and where a failed send's note is stored).

#include <QString>
#include <optional>
#include <utility>

enum class SendRefusal {
    emptyText,            // a text with nothing in it
    textTooLong,          // more than the text limit in UTF-8
    noAccount,            // no account is open (or it changed while a file was encrypting)
    waitingForKey,        // the contact's public key has not arrived yet
    invalidKey,           // the contact's public key does not parse
    encryptionFailed,     // the text could not be encrypted for the contact
    selfEncryptionFailed, // ... or for the user's own copy
    fileEncryptionFailed,
    metadataEncryptionFailed,
    encryptionAborted,   // the file's encryption threw; the detail is its text
    textInsufficient,    // the balance does not cover a text
    fileInsufficient,    // ... a file
    paymentInsufficient, // ... a payment
    sliceTooSmall,       // a payment slice at or below the smallest one
    busy,                // another send is still being built
    fileEmpty,
    fileTooBig,
    messageTooLarge, // a text's or a file's transaction exceeds the record limit
    paymentTooLarge, // a payment's transaction does
    signingFailed,
    messageNotStored, // the database failed while a text or a file was stored; detail says how
    paymentNotStored, // the same for a payment
};

struct SendFailure
{
    SendFailure() = default;
    explicit SendFailure(SendRefusal refusal, QString detail = QString()) : refusal(refusal), detail(std::move(detail))
    {}

    SendRefusal refusal = SendRefusal::busy;
    QString detail; // the failure's own text, for encryptionAborted and the two not-stored ones

    bool operator==(const SendFailure&) const = default;
};

// None when the send was queued.
using SendOutcome = std::optional<SendFailure>;

// The English text the user sees for a refusal.
QString refusalText(SendRefusal refusal, const QString& detail = QString());
inline QString refusalText(const SendFailure& failure) { return refusalText(failure.refusal, failure.detail); }
