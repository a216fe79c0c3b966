#pragma once
// The state holders every screen reaches, made and wired once: the account service, the app
// state with its sync engine and the status the screens read, over one database and one
// preferences store. Start-up makes one for the program; QML tests make one over a test
// database. publish() makes its objects the instances that the module's singletons (AppState,
// SecurityService, SyncStatus) return.

#include "core/platform/key_protection.h"

#include <QObject>
#include <memory>

class AppDatabase;
class AppState;
class Preferences;
class SecurityService;
class SyncEngine;
class SyncStatus;

class StateHolders : public QObject
{
    Q_OBJECT

public:
    // `protection` null means the platform's key protection. db and prefs must outlive this.
    StateHolders(AppDatabase& db, Preferences& prefs, std::unique_ptr<KeyProtection> protection = {},
                 QObject* parent = nullptr);
    ~StateHolders() override;

    // AppState::init(): opens the database, reads the settings, loads the account and, with one,
    // starts the sync engine. Throws what the database throws.
    void init();

    AppDatabase& database() const { return _db; }
    Preferences& preferences() const { return _prefs; }
    SecurityService& securityService() const { return *_security; }
    AppState& appState() const { return *_appState; }
    SyncEngine& syncEngine() const;
    SyncStatus& syncStatus() const;

    // Makes these the objects QML's singletons return; one set is published at a time.
    void publish();
    // The published set, or null.
    static StateHolders* published();

private:
    AppDatabase& _db;
    Preferences& _prefs;
    std::unique_ptr<SecurityService> _security;
    std::unique_ptr<AppState> _appState;
};
