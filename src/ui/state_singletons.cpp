// The singletons' factories: each hands QML the published object and keeps it C++-owned, so an
// engine going away never deletes a state holder.
#include "app_state_singleton.h"
#include "security_service_singleton.h"
#include "state_holders.h"
#include "sync_status_singleton.h"
#include "log_ui.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {

template <typename T>
T* handOut(T* object, const char* name)
{
    if (!object) {
        qCCritical(lcUi, "QML asked for %s before start-up published the state holders", name);
        return nullptr;
    }
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace

AppState* AppStateSingleton::create(QQmlEngine*, QJSEngine*)
{
    StateHolders* holders = StateHolders::published();
    return handOut(holders ? &holders->appState() : nullptr, "AppState");
}

SecurityService* SecurityServiceSingleton::create(QQmlEngine*, QJSEngine*)
{
    StateHolders* holders = StateHolders::published();
    return handOut(holders ? &holders->securityService() : nullptr, "SecurityService");
}

SyncStatus* SyncStatusSingleton::create(QQmlEngine*, QJSEngine*)
{
    StateHolders* holders = StateHolders::published();
    return handOut(holders ? &holders->syncStatus() : nullptr, "SyncStatus");
}
