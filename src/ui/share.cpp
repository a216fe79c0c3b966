#include "share.h"

#include "core/state/app_state.h"
#include "notices.h"
#include "state_holders.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

void Share::text(const QString& body, const QString&)
{
    QGuiApplication::clipboard()->setText(body);
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return;
    static const int noticesType = qmlTypeId("Ostrel", 1, 0, "Notices");
    if (auto* notices = engine->singletonInstance<Notices*>(noticesType))
        notices->showShort(copiedText());
}

QString Share::copiedText() const
{
    // The string table has no key of its own for this notice yet; until it has, English is shown.
    const QString key = QStringLiteral("copied_to_clipboard");
    StateHolders* holders = StateHolders::published();
    const QString text = holders ? holders->appState().tr(key) : key;
    return text == key ? QStringLiteral("Copied to clipboard") : text;
}
