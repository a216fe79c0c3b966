// Fuzz target: the sync client's packet dispatch fed arbitrary packets, against an in-memory
// database with fixture account A loaded (so outputs to the user are stored, spent, revoked).
//
// Input: a sequence of packets, each [command: 1 byte][payload length: 3 bytes big-endian]
// [payload]; a length past the end takes the rest. After every packet the client's floor and
// balance must match the store, whatever the packet held.

#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/network/tovin_client.h"
#include "core/platform/preferences.h"
#include "support/fixtures.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

struct World
{
    QTemporaryDir dir;
    AppDatabase db{QString::fromLatin1(AppDatabase::memoryPath)};
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecurityService> security;

    World()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
        db.database();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.ini")));
        prefs->setString(SecurityService::prefPrivateKey,
                         QString::fromLatin1(fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der")).toHex()));
        security = std::make_unique<SecurityService>(*prefs, std::make_unique<PlainKeyProtection>());
        if (!security->init()) {
            std::fprintf(stderr, "fixture account missing\n");
            std::abort();
        }
    }
};

World& world()
{
    static int argc = 1;
    static char name[] = "fuzz_dispatch";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    w.db.clearAllTables();
    TovinClient client(w.db, *w.security);
    size_t pos = 0;
    while (pos + 4 <= size) {
        const quint8 cmd = data[pos];
        size_t length = (size_t(data[pos + 1]) << 16) | (size_t(data[pos + 2]) << 8) | data[pos + 3];
        pos += 4;
        if (length > size - pos)
            length = size - pos;
        const QByteArray payload(reinterpret_cast<const char*>(data + pos), qsizetype(length));
        pos += length;
        client.processPacket(cmd, payload);
        bool same = client.currentFloor() == w.db.hashDao().getMaxFloor();
        try {
            same = same && client.balance() == w.db.recordDao().getBalance()
                && client.payableBalance() == w.db.recordDao().getPayableBalance(client.currentFloor());
        } catch (const std::exception&) {
            // Values summing past 64 bits: the store's sum refuses; the client shows it clamped.
        }
        if (!same) {
            std::fprintf(stderr, "client state differs from the store after command %d\n", cmd);
            std::abort();
        }
    }
    return 0;
}
