#include "notices.h"

#include "core/state/action_guard.h"
#include "core/state/app_state.h"
#include "state_holders.h"

Notices::Notices(QObject* parent)
    : QObject(parent)
{
    connect(&ActionGuard::instance(), &ActionGuard::failed, this,
            [this](const QString& whatKey, const QString& detail) {
                StateHolders* holders = StateHolders::published();
                const QString language = holders ? holders->appState().locale() : QStringLiteral("en");
                show(ActionGuard::noticeText(whatKey, detail, language));
            });
}
