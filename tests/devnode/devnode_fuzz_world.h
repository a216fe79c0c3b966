#pragma once
// The ledger every fuzz input starts from: account A's key known and two outputs of A in floor 1,
// made the same way each time so committed seeds can spend them.

#include "devnode/devnode_ledger.h"
#include "support/fixture_keys.h"

namespace devnode_fuzz {

inline const AccountModel& accountA()
{
    static const AccountModel a = fixtures::accountA();
    return a;
}

// Gives the money put in.
inline qint64 fund(DevnodeLedger& ledger)
{
    ledger.storeKey(accountA().publicKeyX509);
    ledger.mint(accountA().addressHash, 1'000'000'000, 1000);
    ledger.mint(accountA().addressHash, 500'000'000, 2000);
    ledger.makeFloor(1700000000);
    return 1'500'000'000;
}

} // namespace devnode_fuzz
