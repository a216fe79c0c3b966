#include "contacts_provider_singleton.h"

#include "core/services/sync_engine.h"
#include "state_holders.h"
#include "log_ui.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {
}

ContactsProvider* ContactsProviderSingleton::forHolders(StateHolders* holders)
{
    if (!holders)
        return nullptr;
    // One provider per set of state holders, whichever engine asks: every screen and test engine
    // shares the one list and its search text.
    if (auto* existing = holders->findChild<ContactsProvider*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* provider = new ContactsProvider(holders->appState(), holders->database(), holders);
    SyncEngine* engine = &holders->syncEngine();
    QObject::connect(engine, &SyncEngine::onDataChanged, provider, &ContactsProvider::scheduleReload);
    // The engine forwards the request to its own thread.
    QObject::connect(provider, &ContactsProvider::publicKeyRequested, engine, &SyncEngine::requestPublicKey);
    return provider;
}

ContactsProvider* ContactsProviderSingleton::create(QQmlEngine*, QJSEngine*)
{
    ContactsProvider* provider = forHolders(StateHolders::published());
    if (!provider) {
        qCCritical(lcUi, "QML asked for ContactsProvider before start-up published the state holders");
        return nullptr;
    }
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}
