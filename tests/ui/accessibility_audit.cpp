#include "accessibility_audit.h"

#include <QAccessible>
#include <QFileInfo>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// The roles a screen reader announces as something to act on or to read as an entry.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::Dialog:
    case QAccessible::ProgressBar:
    case QAccessible::PopupMenu:
        return true;
    default:
        return false;
    }
}

QString roleName(QAccessible::Role role)
{
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(int(role));
}

QAccessibleInterface* windowInterfaceOf(QObject* object)
{
    QQuickWindow* window = qobject_cast<QQuickWindow*>(object);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        window = item->window();
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

QString described(QAccessibleInterface* iface)
{
    QObject* object = iface->object();
    const QRect r = iface->rect();
    return QStringLiteral("%1 %2 '%3' @%4,%5")
        .arg(roleName(iface->role()),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString())
        .arg(r.x())
        .arg(r.y());
}

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

} // namespace

ScreenReaderSession::~ScreenReaderSession()
{
    if (_launcher.state() != QProcess::NotRunning) {
        _launcher.terminate(); // it stops the accessibility bus it started
        if (!_launcher.waitForFinished(5000)) {
            _launcher.kill();
            _launcher.waitForFinished(5000);
        }
    }
    _bus.stop();
}

bool ScreenReaderSession::start(QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QFileInfo(launcherPath).isExecutable())
        return fail(QStringLiteral("no accessibility bus launcher (Debian package at-spi2-core)"));
    if (!_bus.start(error))
        return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", _bus.address().toUtf8());
    // The toolkit's own switch, as on a desktop whose screen reader does not say it runs.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    _launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _launcher.start(launcherPath, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1"),
                                   QStringLiteral("--screen-reader=1")});
    if (!_launcher.waitForStarted(5000))
        return fail(QStringLiteral("the accessibility bus launcher did not start: ") + _launcher.errorString());
    return true;
}

void startScreenReaderIfAsked(ScreenReaderSession& session)
{
    if (qEnvironmentVariable("OSTREL_TEST_SCREEN_READER") != QLatin1String("1"))
        return;
    QString error;
    if (!session.start(&error))
        qWarning("no screen reader session: %s", qPrintable(error));
}

bool AccessibilityAudit::isActive() const
{
    return QAccessible::isActive();
}

void AccessibilityAudit::install()
{
    qmlRegisterSingletonType<AccessibilityAudit>("OstrelAudit", 1, 0, "AccessibilityAudit",
                                                 [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                                                     return new AccessibilityAudit(engine);
                                                 });
}

QStringList AccessibilityAudit::unnamedControls(QObject* item) const
{
    // Without it the controls keep their roles and names to themselves.
    if (!QAccessible::isActive())
        return {QStringLiteral("accessibility is off (OSTREL_TEST_SCREEN_READER=1 starts a session for it)")};
    QStringList out;
    QAccessibleInterface* root = windowInterfaceOf(item);
    if (!root)
        return {QStringLiteral("no window")};
    int controls = 0;
    _walk(root, out, controls, 0);
    // A tree with no control at all is a tree the audit could not read.
    if (controls == 0)
        out.append(QStringLiteral("no control found under the window"));
    return out;
}

void AccessibilityAudit::_walk(QAccessibleInterface* iface, QStringList& out, int& controls, int depth)
{
    if (!iface || !iface->isValid() || depth > 200)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    // Qt 6.4 gives no name at all for a field that hides what is typed, whatever the program
    // sets: such a field cannot pass, and is left to its dialog's name.
    if (!state.offscreen && isControl(iface->role()) && !state.passwordEdit) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            out.append(described(iface));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        _walk(iface->child(i), out, controls, depth + 1);
}

QString AccessibilityAudit::describe(QObject* item) const
{
    QAccessibleInterface* iface = (item ? QAccessible::queryAccessibleInterface(item) : nullptr);
    if (!iface)
        return {};
    return roleName(iface->role()) + QStringLiteral(": ") + iface->text(QAccessible::Name);
}

bool AccessibilityAudit::isChecked(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface && iface->state().checkable && iface->state().checked;
}

QStringList AccessibilityAudit::entryNames(QObject* item) const
{
    QStringList out;
    _entries(windowInterfaceOf(item), qobject_cast<QQuickItem*>(item), out, 0);
    return out;
}

void AccessibilityAudit::_entries(QAccessibleInterface* iface, QQuickItem* under, QStringList& out, int depth)
{
    if (!iface || !iface->isValid() || depth > 200 || iface->state().invisible)
        return;
    auto* item = qobject_cast<QQuickItem*>(iface->object());
    if (iface->role() == QAccessible::ListItem && item && under && under->isAncestorOf(item)) {
        out.append(iface->text(QAccessible::Name));
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        _entries(iface->child(i), under, out, depth + 1);
}
