/*
 * Hands each new floor to every client as a block bundle and checks that the client reached it.
 * Tests collect a party's queued records with takeUploads and pass them to mine.
 */
#include "support/messaging_ledger.h"

#include "core/network/packet_protocol.h"

namespace messaging {

TovinClient& Ledger::addClient(Party& party)
{
    TovinClient::Config config;
    config.seedEndpoint = QStringLiteral("127.0.0.1:9"); // never contacted: the client is not started
    auto client = std::make_shared<TovinClient>(party.db(), party.security(), config);
    _clients.append(client);
    return *client;
}

bool Ledger::mine(const QList<QByteArray>& records)
{
    QByteArray data;
    for (const QByteArray& r : records)
        data.append(r);
    const int floor = _chain.addFloor(data);
    bool ok = true;
    for (const auto& client : _clients) {
        // The call stands before "&& ok" so that one client's failure does not keep the floor from
        // the next.
        ok = client->processPacket(Protocol::cmdBlockBundle, _chain.bundle(floor, floor)) && ok;
        ok = ok && client->currentFloor() == floor;
    }
    return ok;
}

bool Ledger::mineEmpty(int floors)
{
    bool ok = true;
    for (int i = 0; i < floors; ++i)
        ok = mine() && ok;
    return ok;
}

QList<QByteArray> Ledger::takeUploads(Party& party)
{
    const QList<QByteArray> packets = party.outbox();
    QList<QByteArray> records;
    // With 1 packet taken before and 3 queued now, this reads indexes 1 and 2; undecodable packets
    // are skipped but count as taken.
    for (int i = _taken.value(&party); i < packets.size(); ++i) {
        const Upload up = decodeUpload(packets[i]);
        if (up.ok)
            records.append(up.record);
    }
    _taken[&party] = int(packets.size());
    return records;
}

} // namespace messaging
