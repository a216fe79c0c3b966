/*
 * Maps each refusal value to the one English sentence the user reads for it, taken from a literal
 * here or from the strings table, with the caller's detail used only where the failure brings
 * words of its own.
 */
#include "core/services/send_refusal.h"

#include "core/constants/app_strings.h"

namespace {

// The texts shown today are English whatever the language; those the strings table holds are
// read from its English column so that there is one copy of them.
QString english(const char* key) { return AppStrings::get(QLatin1String(key), QStringLiteral("en")); }

} // namespace

QString refusalText(SendRefusal refusal, const QString& detail)
{
    // There is no default label, so a compiler that checks enum switches can point out a refusal
    // added without a text.
    switch (refusal) {
    case SendRefusal::emptyText:
        return QStringLiteral("Message cannot be empty");
    case SendRefusal::textTooLong:
        // The limit is part of the wording, not read from the check that refuses, so the two have
        // to be changed together.
        return QStringLiteral("Message exceeds length limit (1500 bytes)");
    case SendRefusal::noAccount:
        return QStringLiteral("No active account found");
    case SendRefusal::waitingForKey:
        return QStringLiteral("Waiting for contact public key");
    case SendRefusal::invalidKey:
        return QStringLiteral("Invalid recipient public key");
    case SendRefusal::encryptionFailed:
        return QStringLiteral("Encryption failed");
    case SendRefusal::selfEncryptionFailed:
        return QStringLiteral("Encryption for sender failed");
    case SendRefusal::fileEncryptionFailed:
        return QStringLiteral("File encryption failed");
    case SendRefusal::metadataEncryptionFailed:
        return QStringLiteral("Metadata encryption failed");
    case SendRefusal::encryptionAborted:
        // Shown without a prefix: a caller that leaves detail at its default gets an empty string.
        return detail;
    case SendRefusal::textInsufficient:
        return QStringLiteral("Insufficient available balance (Need $0.03)");
    case SendRefusal::fileInsufficient:
        return QStringLiteral("Insufficient available balance (Need $0.30)");
    case SendRefusal::paymentInsufficient:
        return english("insufficient_available_balance");
    case SendRefusal::sliceTooSmall:
        // An amount equal to the smallest slice is refused too, hence "greater than".
        return QStringLiteral("Each payment slice must be greater than $0.01");
    case SendRefusal::busy:
        return english("send_busy");
    case SendRefusal::fileEmpty:
        return QStringLiteral("The file is empty");
    case SendRefusal::fileTooBig:
        return english("attachment_too_big");
    case SendRefusal::messageTooLarge:
        return QStringLiteral("Exceed transaction size limit (5MB)");
    case SendRefusal::paymentTooLarge:
        return QStringLiteral("Exceed transaction size limit");
    case SendRefusal::signingFailed:
        return QStringLiteral("Failed to sign transaction");
    case SendRefusal::messageNotStored:
        // Covers files as well as texts; an exception reading "disk I/O error" becomes "Could not
        // store the message: disk I/O error".
        return QStringLiteral("Could not store the message: ") + detail;
    case SendRefusal::paymentNotStored:
        return QStringLiteral("Could not store the payment: ") + detail;
    }
    // Reached only by a value that matches no case, such as a number cast to the enum.
    return detail;
}
