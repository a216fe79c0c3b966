/*
 * Finds the wallet provider belonging to a set of state holders, or builds it and connects it to
 * their sync engine and status.
 */
#include "wallet_provider_singleton.h"

#include "core/state/app_state.h"
#include "state_holders.h"
#include "log_ui.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {
}

WalletProvider* WalletProviderSingleton::forHolders(StateHolders* holders)
{
    if (!holders)
        return nullptr;
    // One provider per set of state holders, whichever engine asks.
    if (auto* existing = holders->findChild<WalletProvider*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // Parented to the holders, it is found by the search above next time and deleted by their
    // destructor.
    auto* provider = new WalletProvider(holders->database(), holders);
    provider->follow(holders->syncEngine(), holders->syncStatus());
    return provider;
}

WalletProvider* WalletProviderSingleton::create(QQmlEngine*, QJSEngine*)
{
    WalletProvider* provider = forHolders(StateHolders::published());
    if (!provider) {
        qCCritical(lcUi, "QML asked for WalletProvider before start-up published the state holders");
        return nullptr;
    }
    // Keeps the JavaScript garbage collector from deleting an object the holders own.
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}
