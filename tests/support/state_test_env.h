#pragma once
// A throw-away world for the state holders' tests: a real database file and a preferences INI in
// a QTemporaryDir, and an account service on the plain key backend, optionally holding the
// fixture account (tests/fixtures/state_account.pkcs8.der).

#include "core/platform/plain_key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "core/models/contact_model.h"
#include "core/models/record_model.h"
#include "core/platform/preferences.h"
#include "support/fixtures.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <memory>

namespace state_test {

// The fixture account's address text and its 32 address bytes.
inline const QString accountAddressText = QStringLiteral("MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXWu");
inline QByteArray accountAddressHash()
{
    return QByteArray::fromHex("340a8d30ad3b551bf161fa94129d3a2d7dc7eec84bcd02aa868a9e1f6325fe5e");
}

struct Env
{
    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecurityService> security;

    // withAccount: the fixture key is stored (plain hex) so that SecurityService::init loads it.
    explicit Env(bool withAccount = false)
    {
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("ostrel_database.db")));
        prefs = std::make_unique<Preferences>(prefsPath());
        if (withAccount)
            storeFixtureAccount();
        security = std::make_unique<SecurityService>(*prefs, std::make_unique<PlainKeyProtection>());
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }

    void storeFixtureAccount()
    {
        const QByteArray der = fixtures::read(QStringLiteral("state_account.pkcs8.der"));
        prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(der.toHex()));
        prefs->setInt(SecurityService::prefCreatedAt, 1'700'000'000'000);
    }

    // A second, independent view of the preferences file: what a restart would read.
    Preferences reopenPrefs() const { return Preferences(prefsPath()); }

    qint64 count(const char* table)
    {
        SQLite::Statement q(db->database(), std::string("SELECT count(*) FROM ") + table);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }

    // Stores an output of 10 units paid to the fixture account by `sender` at `stamp` (a new
    // txid each call), as the sync client would; direction 1 marks the user's own change.
    void receive(const QByteArray& sender, qint64 stamp, qint64 direction = 0)
    {
        RecordModel r;
        r.txid = QByteArray(36, char(++_received));
        r.recipient = accountAddressHash();
        r.sender = sender;
        r.stamp = stamp;
        r.value = 10;
        r.direction = direction;
        db->recordDao().insert(r);
    }

private:
    int _received = 0;
};

// A contact row as the contacts list reads it.
inline ContactModel contactRow(const QByteArray& address, const QString& tag, qint64 group, qint64 lasttime = 1,
                               qint64 lastseen = 0)
{
    ContactModel c;
    c.address = address;
    c.stamp = 1;
    c.tag = tag;
    c.groupid = group;
    c.lasttime = lasttime;
    c.lastseen = lastseen;
    return c;
}

} // namespace state_test
