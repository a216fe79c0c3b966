/*
 * Builds the account service, then the app state that takes a reference to it. Teardown runs the
 * other way, with child objects going first. publish() sets a guarded global pointer through which
 * one set at a time can be reached.
 */
#include "state_holders.h"

#include "core/platform/key_protection.h"
#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/services/sync_engine.h"
#include "core/state/app_state.h"
#include "core/platform/preferences.h"

#include <QPointer>

namespace {

QPointer<StateHolders> g_published;

} // namespace

StateHolders::StateHolders(AppDatabase& db, Preferences& prefs, std::unique_ptr<KeyProtection> protection,
                           QObject* parent)
    : QObject(parent), _db(db), _prefs(prefs)
{
    _security = protection ? std::make_unique<SecurityService>(prefs, std::move(protection))
                           : std::make_unique<SecurityService>(prefs);
    _appState = std::make_unique<AppState>(db, *_security, prefs);
}

StateHolders::~StateHolders()
{
    // The guarded pointer would clear itself only in QObject's destructor, after the members are
    // gone.
    if (g_published == this)
        g_published = nullptr;
    // Providers made for these holders are children; they go while what they use still exists.
    const QObjectList made = children();
    // The loop runs over a copy, since each deleted child takes itself off the parent's list.
    qDeleteAll(made);
    _appState->dispose();
}

void StateHolders::init()
{
    _appState->init();
}

SyncEngine& StateHolders::syncEngine() const
{
    return _appState->syncEngine();
}

SyncStatus& StateHolders::syncStatus() const
{
    return _appState->syncStatus();
}

void StateHolders::publish()
{
    g_published = this;
}

StateHolders* StateHolders::published()
{
    return g_published.data();
}
