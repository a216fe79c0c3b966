#pragma once
// A stand-in for the servers in messaging tests: one chain of floors fed, as command-196
// bundles, to the real block processing of several clients. What a client's user sends is
// taken from that user's outbox (the framed upload packets) and put into the next floor.

#include "core/network/tovin_client.h"
#include "support/messaging_party.h"
#include "support/sync_chain.h"

#include <QList>
#include <memory>

namespace messaging {

class Ledger
{
public:
    // A client over the party's database and account (never started: no socket).
    TovinClient& addClient(Party& party);

    // Appends one floor holding `records` (transaction records) and feeds it to every client;
    // gives false when a client's processing failed.
    bool mine(const QList<QByteArray>& records = {});
    // Empty floors, so that outputs become payable (5 floors deep).
    bool mineEmpty(int floors);
    // The records of the outbox packets of `party` queued since the last call for that party
    // (headers checked and stripped), in queue order.
    QList<QByteArray> takeUploads(Party& party);

    int top() const { return _chain.top(); }

private:
    sync_chain::Chain _chain{"messaging"};
    QList<std::shared_ptr<TovinClient>> _clients;
    QHash<Party*, int> _taken;
};

} // namespace messaging
