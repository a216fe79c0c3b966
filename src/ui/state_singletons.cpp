// The singletons' factories: each hands QML an object of the published app context.
#include "account_steps_singleton.h"
#include "connection_settings_singleton.h"
#include "contact_groups_singleton.h"
#include "contacts_provider_singleton.h"
#include "core/state/app_context.h"
#include "global_search_singleton.h"
#include "language_singleton.h"
#include "published_object.h"
#include "security_service_singleton.h"
#include "storage_guard_singleton.h"
#include "sync_status_singleton.h"
#include "theme_setting_singleton.h"
#include "wallet_provider_singleton.h"

// The pattern of the factories here: look up the published context at the moment QML asks for the
// singleton, then pass the address of the context's own object to handOutPublished(). Nothing is
// constructed here.
Language* LanguageSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    // The context is tested before its member is reached; with none published, a null pointer goes
    // on instead of a call through null.
    return handOutPublished(context ? &context->language() : nullptr, engine, "Language");
}

ThemeSetting* ThemeSettingSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    // The name repeats the QML_NAMED_ELEMENT of ThemeSettingSingleton, so a renaming has to touch
    // both.
    return handOutPublished(context ? &context->themeSetting() : nullptr, engine, "ThemeSetting");
}

ContactGroups* ContactGroupsSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->contactGroups() : nullptr, engine, "ContactGroups");
}

// An engine keeps the singleton it was given, so a context published later does not replace the
// object that a running engine already holds.
AccountSteps* AccountStepsSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->accountSteps() : nullptr, engine, "AccountSteps");
}

// QML's registration picks this factory by its signature: static, named create, taking the two
// engine pointers and returning a pointer to the QML_FOREIGN type.
SecurityService* SecurityServiceSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->securityService() : nullptr, engine, "SecurityService");
}

SyncStatus* SyncStatusSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    // Asked anew on each call rather than kept in a static, so an engine made after another
    // context was published gets that context's object.
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->syncStatus() : nullptr, engine, "SyncStatus");
}

ContactsProvider* ContactsProviderSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->contactsProvider() : nullptr, engine, "ContactsProvider");
}

WalletProvider* WalletProviderSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->walletProvider() : nullptr, engine, "WalletProvider");
}

StorageGuard* StorageGuardSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->storageGuard() : nullptr, engine, "StorageGuard");
}

ConnectionSettings* ConnectionSettingsSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    // Only the QJSEngine is passed on, which is why the QQmlEngine parameter has no name.
    return handOutPublished(context ? &context->connectionSettings() : nullptr, engine, "ConnectionSettings");
}

GlobalSearch* GlobalSearchSingleton::create(QQmlEngine*, QJSEngine* engine)
{
    AppContext* context = AppContext::published();
    return handOutPublished(context ? &context->globalSearch() : nullptr, engine, "GlobalSearch");
}
