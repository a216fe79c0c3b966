#include "test_support.h"

#include "core/state/app_context.h"
#include "core/state/contact_groups.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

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
