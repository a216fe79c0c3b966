#pragma once
// A throw-away world for sync client tests: a database file and a preferences INI in a
// QTemporaryDir, an account service on the plain key backend (optionally holding fixture
// account A), a scripted loopback server and a client with short periods.

#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/host_dao.h"
#include "core/database/record_dao.h"
#include "core/network/tovin_client.h"
#include "core/platform/preferences.h"
#include "support/fake_server.h"
#include "support/fixture_keys.h"
#include "support/sync_chain.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <memory>

// Lets QCOMPARE print a status.
inline char* toString(ConnectionStatus status) { return qstrdup(connectionStatusText(status).toUtf8().constData()); }

namespace sync_test {

// Periods short enough for tests, in the same proportions as the program's.
inline TovinClient::Config fastConfig(const QString& seed)
{
    TovinClient::Config c;
    c.transmitPeriodMs = 40;
    c.reconnectPauseMs = 150;
    c.connectTimeoutMs = 1000;
    c.keyRequestCycles = 16;
    c.seedEndpoint = seed;
    c.publishIntervalMs = 0; // every packet's effect visible at once; the rate limit has its own test
    return c;
}

struct Env
{
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecurityService> security;
    std::optional<AccountModel> account;
    FakeServer server;
    std::unique_ptr<TovinClient> client;

    explicit Env(bool withAccount = true, const QString& dbPath = {})
    {
        db = std::make_unique<AppDatabase>(dbPath.isEmpty() ? dir.filePath("ostrel_database.db") : dbPath);
        db->database();
        prefs = std::make_unique<Preferences>(dir.filePath("preferences.ini"));
        if (withAccount) {
            prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
            prefs->setInt(SecurityService::prefCreatedAt, fixtures::fixtureCreatedAt);
        }
        security = std::make_unique<SecurityService>(*prefs, std::make_unique<PlainKeyProtection>());
        account = security->init();
        server.listen();
    }

    TovinClient& makeClient(std::optional<TovinClient::Config> config = std::nullopt)
    {
        client = std::make_unique<TovinClient>(*db, *security, config.value_or(fastConfig(server.endpoint())));
        return *client;
    }

    QByteArray me() const { return account ? account->addressHash : QByteArray(); }

    // Number of rows of a table (or of a condition over it).
    qint64 count(const char* sql)
    {
        SQLite::Statement q(db->database(), sql);
        return q.executeStep() ? q.getColumn(0).getInt64() : -1;
    }
};

} // namespace sync_test
