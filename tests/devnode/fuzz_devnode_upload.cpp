// Uploads as any client may send them, against a funded ledger: the node must refuse or take each
// one without crashing, and never let more money out than was put in.

#include "devnode/devnode_ledger.h"
#include "devnode_fuzz_world.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DevnodeLedger ledger;
    const qint64 minted = devnode_fuzz::fund(ledger);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The input may hold several records one after another (a chain of spends): each is cut by
    // its own head; whatever is left after the last whole one is submitted as it stands.
    qsizetype pos = 0;
    int rounds = 0;
    while (pos < bytes.size() && rounds++ < 8) {
        qsizetype len = bytes.size() - pos;
        if (len >= 5) {
            const qint64 body = (qint64(quint8(bytes[pos + 1])) << 24) | (quint8(bytes[pos + 2]) << 16)
                | (quint8(bytes[pos + 3]) << 8) | quint8(bytes[pos + 4]);
            if (body + 5 < len)
                len = qsizetype(body + 5);
        }
        ledger.submit(bytes.mid(pos, len));
        pos += len;
    }
    ledger.makeFloor(1700000100);
    qint64 total = 0;
    for (qint64 v : ledger.balances(true))
        total += v;
    if (total > minted || total < 0)
        std::abort(); // money was created by an upload
    return 0;
}
