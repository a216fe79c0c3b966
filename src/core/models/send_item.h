#pragma once
// One text or file the user sent, as the send queue keeps it from the moment it is typed until
// its transaction is in a floor (table SendQueue): what to send, to whom, and how far it got.

#include <QByteArray>
#include <QString>
#include <optional>

struct SendItem
{
    enum class Kind { text = 0, file = 1 };
    // How far the item got. The numbers are stored.
    enum class State {
        waiting = 0,      // not built yet; `reason` says what it waits for
        sending = 1,      // built and in the outbox, no answer yet
        accepted = 2,     // the server answered the upload
        onLedger = 3,     // its transaction came back as pending
        confirmed = 4,    // its transaction is in a floor
        notDelivered = 5, // refused or never came back; `reason` says which
    };
    // Why an item waits or did not arrive. The numbers are stored. Only `spentElsewhere` and
    // `failed` are final: after any other the ledger may still take the transaction, so the
    // queue keeps following it and a landing is its delivery.
    enum class Reason {
        none = 0,
        funds = 1,          // the payable balance is short, the whole balance is not
        connection = 2,     // no connection to a server
        catchingUp = 3,     // the client's floor is below the announced one, or a bundle is applied
        refused = 4,        // the server answered that its records cannot be spent there
        timedOut = 5,       // its transaction did not come back within the delivery period
        failed = 6,         // building it failed; `note` holds the text
        invalid = 7,        // the server answered that it is no valid transaction
        spentElsewhere = 8, // a floor shows one of its records spent by another transaction
        settling = 9,       // the payable balance is short until the change of an earlier send is
                            // deep enough in the chain
    };
    qint64 id = 0;      // 0 until stored; the order typed
    QByteArray contact; // the contact's 32-byte address
    qint64 stamp = 0;   // when it was typed, ms since the epoch: where the user's own chat shows it
                        // (its transaction carries the time it was built)
    Kind kind = Kind::text;
    QByteArray body;  // the text as UTF-8, or the file's bytes
    QString name;     // file name (files only)
    QString mimeType; // media type (files only)
    State state = State::waiting;
    Reason reason = Reason::none;
    QString note;                  // the message service's text when building failed
    std::optional<qint64> dartUid; // its outbox item while it is built
    QByteArray copyId;             // output id of the user's own copy once built (the chat row that replaces it)
    qint64 copyStamp = 0;          // where the user's chat shows that copy: the time typed (the copy's
                                   // transaction carries the time it was built)
    qint64 builtAt = 0;            // when it was built (ms since the epoch)

    bool finished() const { return state == State::confirmed; }
    // Not delivered for good: nothing the ledger can still show makes it arrive.
    bool ended() const
    {
        return state == State::confirmed
            || (state == State::notDelivered
                && (reason == Reason::spentElsewhere || reason == Reason::failed || copyId.isEmpty()));
    }
};
