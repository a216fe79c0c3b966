#include "test_support.h"

#include "core/state/app_context.h"
#include "core/state/contact_groups.h"

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace {

// Whether every colour property of `theme` equals the one of the same name in its `current`.
bool coloursReached(const QObject* theme)
{
    const QVariant current = theme->property("current");
    const QObject* target = current.canConvert<QObject*>() ? current.value<QObject*>()
                                                           : current.value<QJSValue>().toQObject();
    if (!target)
        return false;
    const QMetaObject* meta = theme->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::QColor)
            continue;
        const QVariant wanted = target->property(property.name());
        if (wanted.isValid() && property.read(theme).value<QColor>().rgba() != wanted.value<QColor>().rgba())
            return false;
    }
    return true;
}

bool popupsAtRest(QQuickWindow* window)
{
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* popupItem : layer->childItems()) {
            QObject* popup = popupItem->parent();
            if (popupItem->isVisible() && popup && popup->inherits("QQuickPopup")
                && !popup->property("opened").toBool())
                return false;
        }
    }
    return true;
}

} // namespace

TestSupport::TestSupport(AppContext& context, QString homeDir, QObject* parent)
    : QObject(parent), _context(context), _homeDir(std::move(homeDir))
{
}

QString TestSupport::screenshotDir() const
{
    return QStringLiteral(OSTREL_SCREENSHOT_DIR);
}

double TestSupport::lastActivityTime() const
{
    return double(_context.contactGroups().lastActivityTime());
}

bool TestSupport::ensureScreenshotDir() const
{
    return QDir().mkpath(screenshotDir());
}

bool TestSupport::fileExists(const QString& path) const
{
    return QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
}

QString TestSupport::clipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

bool TestSupport::settled(QQuickItem* item, QObject* theme) const
{
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window || QQuickTest::qIsPolishScheduled(window))
        return false;
    if (theme && !coloursReached(theme))
        return false;
    if (!popupsAtRest(window))
        return false;
    const auto strips = window->contentItem()->findChildren<QQuickItem*>(QStringLiteral("noticeStrip"));
    for (const QQuickItem* strip : strips) {
        if (strip->opacity() > 0 && strip->opacity() < 1)
            return false;
    }
    return true;
}
