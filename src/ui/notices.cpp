/*
 * Turns failures signalled by ActionGuard into long notices, worded in the published context's
 * language at the moment of failure, or in English while no context is published.
 */
#include "notices.h"

#include "core/state/action_guard.h"
#include "core/state/language.h"
#include "core/state/app_context.h"

Notices::Notices(QObject* parent) : QObject(parent)
{
    connect(&ActionGuard::instance(), &ActionGuard::failed, this,
            [this](const QString& whatKey, const QString& detail) {
                AppContext* context = AppContext::published();
                const QString language = context ? context->language().locale() : QStringLiteral("en");
                show(ActionGuard::noticeText(whatKey, detail, language));
            });
}
