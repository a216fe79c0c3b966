/*
 * Puts the text on the clipboard, then has the Notices singleton of this object's QML engine
 * confirm it; without an engine only the copy happens.
 */
#include "share.h"

#include "core/constants/app_strings.h"
#include "core/state/language.h"
#include "notices.h"
#include "core/state/app_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

void Share::text(const QString& body, const QString&)
{
    QGuiApplication::clipboard()->setText(body);
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return;
    // Looked up once: type ids belong to the process, not to an engine.
    static const int noticesType = qmlTypeId("Ostrel", 1, 0, "Notices");
    if (auto* notices = engine->singletonInstance<Notices*>(noticesType))
        notices->showShort(copiedText());
}

QString Share::copiedText() const
{
    const QString key = QStringLiteral("copied_to_clipboard");
    AppContext* context = AppContext::published();
    // English stands in while no context is published.
    return context ? context->language().tr(key) : AppStrings::get(key, QStringLiteral("en"));
}
