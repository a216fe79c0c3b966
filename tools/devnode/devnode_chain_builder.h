#pragma once
// Writes a long chain into a node's data file: one floor of minted money for a sender identity,
// then one floor per text that sender writes to a user. Every text is a signed, canonical
// transaction built as the program builds one (a 1,536-byte ciphertext to the user, the same text
// to the sender on the change), so a client catching up does the work a real catch-up asks of it.

#include "core/crypto/account_model.h"
#include "core/crypto/rsa_public_key.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

class DevnodeStore;
struct DevnodeOptions;

class DevnodeChainBuilder
{
public:
    struct Plan
    {
        int texts = 0;                            // floors holding one text each
        QByteArray recipient;                     // the user's 32-byte address
        std::optional<RsaPublicKey> recipientKey; // texts are encrypted to it; without, to the sender
        QByteArray senderPkcs8;                   // the sender's key; empty: a new one is made
        qint64 topTimeSeconds = 0;                // time of the last floor; floors are 2 s apart
        int threads = 4;                          // signing and encryption run on this many threads
    };
    struct Result
    {
        AccountModel sender;
        qint32 topFloor = 0;
    };

    static constexpr qint64 mintValue = 1'000'000'000; // one input per text, $1.00
    static constexpr int mintOutputsPerRecord = 1000;

    // The plan the node's options ask for (recipient from --pay-key or --pay-address, which
    // must agree when both are given), the top floor's time now. None with error set when the
    // key file cannot be read or the address is not one.
    static std::optional<Plan> planFor(const DevnodeOptions& options, QString* error);

    // Builds the chain into an empty store and keeps the sender's key (and the user's, when
    // given) among the node's known keys. None with error set when the store already holds
    // floors, the plan is unusable or a key operation fails.
    static std::optional<Result> build(DevnodeStore& store, const Plan& plan, QString* error);

    // The text carried in floor `floor` (from 2 up): 1,200 bytes, so it takes three RSA blocks.
    static QString textOf(qint32 floor);
};
