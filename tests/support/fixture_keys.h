#pragma once
// Ready identities for tests, from committed PKCS#8 files in tests/fixtures/ (made once), so no
// test has to generate an RSA-4096 key. Three different accounts: A, B and C.
//   A: the key of the shared identity vectors (its address text is
//      "MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXWu").
//   B, C: further keys for the other party in a conversation, a stranger, etc.
// createdAt of each is a fixed time (below) so tests can compare it.

#include "core/crypto/account_model.h"
#include "core/crypto/security_service.h"
#include "support/fixtures.h"

#include <QByteArray>
#include <stdexcept>

namespace fixtures {

constexpr qint64 fixtureCreatedAt = 1700000000000; // 2023-11-14T22:13:20Z

inline QByteArray accountAPkcs8() { return read(QStringLiteral("crypto_account_a.pkcs8.der")); }
inline QByteArray accountBPkcs8() { return read(QStringLiteral("crypto_account_b.pkcs8.der")); }
inline QByteArray accountCPkcs8() { return read(QStringLiteral("crypto_account_c.pkcs8.der")); }

// Throws std::runtime_error when the fixture is missing or broken (the test then fails loudly).
inline AccountModel accountFromFixture(const QByteArray& pkcs8)
{
    auto account = SecurityService::accountFromPkcs8(pkcs8, fixtureCreatedAt);
    if (!account)
        throw std::runtime_error("fixture key missing or unreadable");
    return *account;
}

inline AccountModel accountA() { return accountFromFixture(accountAPkcs8()); }
inline AccountModel accountB() { return accountFromFixture(accountBPkcs8()); }
inline AccountModel accountC() { return accountFromFixture(accountCPkcs8()); }

} // namespace fixtures
