/*
 * Reads what assistive technology would find in a Qt Quick window, in two ways. The in-process way
 * takes the window's QAccessible interface and walks its children recursively, collecting unnamed
 * controls or list entries. The other way asks the session bus for the accessibility bus, finds
 * this process in the registry there and walks the same application through D-Bus calls. Both need
 * accessibility switched on, which ScreenReaderSession arranges by starting a private session bus,
 * pointing the environment at it and then running the launcher. That has to happen before the
 * application object is made.
 */
#include "accessibility_audit.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <optional>

namespace {

// The roles a screen reader announces as something to act on or to read as an entry.
bool isControl(QAccessible::Role role)
{
    // Roles outside this list, such as static text or groupings, are still walked through for
    // their children but are not required to have a name.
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
    // valueToKey gives null for a number the enum does not have, so such a role is shown as its
    // number.
    const char* key = roles.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(int(role));
}

QAccessibleInterface* windowInterfaceOf(QObject* object)
{
    // Takes a window or an item; an item counts by the window it is in. Null comes back for a null
    // object, for one of another type and for an item not yet in a window.
    QQuickWindow* window = qobject_cast<QQuickWindow*>(object);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        window = item->window();
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
}

QString described(QAccessibleInterface* iface)
{
    QObject* object = iface->object();
    // The rectangle is in screen coordinates, so the position in a report depends on where the
    // window stands.
    const QRect r = iface->rect();
    return QStringLiteral("%1 %2 '%3' @%4,%5")
        .arg(roleName(iface->role()),
             object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString())
        .arg(r.x())
        .arg(r.y());
}

// Qt 6.4 gives no name at all for a field that hides what is typed, whatever the program sets:
// a screen reader announces the named group that holds it.
QString spokenName(QAccessibleInterface* iface, const QAccessible::State& state)
{
    if (!state.passwordEdit)
        return iface->text(QAccessible::Name);
    QAccessibleInterface* group = iface->parent();
    // Without a grouping directly above it the field has no spoken name, and _walk reports it.
    return group && group->role() == QAccessible::Grouping ? group->text(QAccessible::Name) : QString();
}

const QString launcherPath = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// A reader of the accessibility bus. The calls go out and come back to this process's own
// bridge, which answers on this thread: each call waits with the event loop running.
class BusReader
{
public:
    explicit BusReader(QDBusConnection connection) : _bus(std::move(connection)) {}

    struct Node
    {
        QString service;
        QString path;
    };

    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        // BlockWithGui keeps the event loop running while waiting. With a plain Block this thread
        // could not answer its own call, and each one would run into the 5-second timeout.
        return _bus.call(message, QDBus::BlockWithGui, 5000);
    }
    QList<Node> children(const Node& node) const
    {
        QList<Node> out;
        const QDBusMessage reply = call(node, atspi, QStringLiteral("GetChildren"));
        // A failed call looks the same as an object without children, so a walk goes on with the
        // siblings.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        // The reply is one array of structures, each a service name and an object path; the begin
        // and end calls must follow that nesting.
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            out.append({service, path.path()});
        }
        list.endArray();
        return out;
    }
    QString text(const Node& node, const QString& property) const
    {
        const QDBusMessage reply =
            call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {atspi, property});
        // Properties.Get wraps its value in a D-Bus variant, which has to be opened before the
        // string can be read.
        return reply.arguments().isEmpty() ? QString()
                                           : reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }
    QString roleName(const Node& node) const
    {
        const QDBusMessage reply = call(node, atspi, QStringLiteral("GetRoleName"));
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    }
    // The role number (its name, GetRoleName, says "text" for a password field too).
    uint role(const Node& node) const
    {
        const QDBusMessage reply = call(node, atspi, QStringLiteral("GetRole"));
        return reply.arguments().isEmpty() ? 0 : reply.arguments().constFirst().toUInt();
    }
    bool showing(const Node& node) const
    {
        const QDBusMessage reply = call(node, atspi, QStringLiteral("GetState"));
        if (reply.arguments().isEmpty())
            return false;
        const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
        constexpr int stateShowing = 25; // the bus's SHOWING state
        // The states come as a bit set in 32-bit words, lowest first: state 25 is bit 25 of the
        // first word, mask 0x02000000.
        return !words.isEmpty() && (words.constFirst() & (1u << stateShowing));
    }
    // The root of this process's own tree, found among the registry's applications by its
    // process id.
    std::optional<Node> ownApplication() const
    {
        const Node registry{QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/accessible/root")};
        // Every application's root is a child of the registry's root. The bus daemon itself tells
        // which process owns each service, so another program on the bus is not taken for this
        // one.
        for (const Node& app : children(registry)) {
            const QDBusReply<uint> pid = _bus.interface()->servicePid(app.service);
            if (pid.isValid() && qint64(pid.value()) == QCoreApplication::applicationPid())
                return app;
        }
        return std::nullopt;
    }
    void collect(const Node& node, const Node& parent, uint wanted, QVariantList& out, int depth) const
    {
        // An object that is not showing hides its whole subtree from the result. The depth limit
        // ends the recursion should the tree refer back to itself.
        if (depth > 200 || !showing(node))
            return;
        // The texts are asked for just on a match, as each one is a separate round trip on the
        // bus.
        if (role(node) == wanted)
            out.append(QVariantMap{{QStringLiteral("name"), text(node, QStringLiteral("Name"))},
                                   {QStringLiteral("description"), text(node, QStringLiteral("Description"))},
                                   {QStringLiteral("parentName"), text(parent, QStringLiteral("Name"))},
                                   {QStringLiteral("parentRole"), roleName(parent)}});
        for (const Node& child : children(node))
            collect(child, node, wanted, out, depth + 1);
    }

    inline static const QString atspi = QStringLiteral("org.a11y.atspi.Accessible");

private:
    QDBusConnection _bus;
};

} // namespace

ScreenReaderSession::~ScreenReaderSession()
{
    // The launcher goes first, while the session bus it was started on is still there. It gets 5
    // seconds to end by itself before it is killed. After a start that failed early it is not
    // running, and just the bus is left to stop.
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
    // Checked before anything is started, so a missing launcher leaves the environment as it was.
    if (!QFileInfo(launcherPath).isExecutable())
        return fail(QStringLiteral("no accessibility bus launcher (Debian package at-spi2-core)"));
    // PrivateBus has already written its reason to `error`, so `fail` is not needed here.
    if (!_bus.start(error))
        return false;
    // Set before the launcher starts, because a child process inherits the environment as it is at
    // that moment; later it would look for the user's own session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _bus.address().toUtf8());
    // The toolkit's own switch, as on a desktop whose screen reader does not say it runs.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    _launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _launcher.start(
        launcherPath,
        {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1"), QStringLiteral("--screen-reader=1")});
    if (!_launcher.waitForStarted(5000))
        return fail(QStringLiteral("the accessibility bus launcher did not start: ") + _launcher.errorString());
    // True means the launcher process runs, not that accessibility is on yet; isActive tells when
    // that has happened.
    return true;
}

void startScreenReaderIfAsked(ScreenReaderSession& session)
{
    // The value must be exactly 1; anything else, or no value, leaves the session unstarted and
    // the environment untouched.
    if (qEnvironmentVariable("OSTREL_TEST_SCREEN_READER") != QLatin1String("1"))
        return;
    QString error;
    if (!session.start(&error))
        qWarning("no screen reader session: %s", qPrintable(error));
}

bool AccessibilityAudit::isActive() const { return QAccessible::isActive(); }

void AccessibilityAudit::install()
{
    // The engine calls the function when QML first uses the singleton, and as the object's parent
    // it also deletes it. Register before loading QML that imports OstrelAudit.
    qmlRegisterSingletonType<AccessibilityAudit>(
        "OstrelAudit", 1, 0, "AccessibilityAudit",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new AccessibilityAudit(engine); });
}

// An audit that could not be made returns its reason as an entry. A test that expects an empty
// list therefore fails instead of passing on a tree nobody read.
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
    // An invisible object ends the walk of its branch, while an offscreen one below is merely not
    // judged itself: its children are still visited, as each has its own state.
    if (state.invisible)
        return;
    if (!state.offscreen && isControl(iface->role())) {
        ++controls;
        // A name of spaces alone counts as none. Named controls are counted too, which lets
        // unnamedControls tell a clean tree from an unreadable one.
        if (spokenName(iface, state).trimmed().isEmpty())
            out.append(described(iface));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        _walk(iface->child(i), out, controls, depth + 1);
}

QString AccessibilityAudit::describe(QObject* item) const
{
    // A null item, or one without an accessible object, gives an empty string; otherwise the
    // result reads like "Button: Send".
    QAccessibleInterface* iface = (item ? QAccessible::queryAccessibleInterface(item) : nullptr);
    if (!iface)
        return {};
    return roleName(iface->role()) + QStringLiteral(": ") + iface->text(QAccessible::Name);
}

bool AccessibilityAudit::isChecked(QObject* item) const
{
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    // Both flags are needed: an item that is checked but does not say it is checkable gives false.
    return iface && iface->state().checkable && iface->state().checked;
}

QStringList AccessibilityAudit::entryNames(QObject* item) const
{
    QStringList out;
    // The walk starts at the window, not at `item`, so the order is that of the whole tree; `item`
    // just filters what is kept. If it is not a QQuickItem, no entry passes the filter.
    _entries(windowInterfaceOf(item), qobject_cast<QQuickItem*>(item), out, 0);
    return out;
}

void AccessibilityAudit::_entries(QAccessibleInterface* iface, QQuickItem* under, QStringList& out, int depth)
{
    if (!iface || !iface->isValid() || depth > 200 || iface->state().invisible)
        return;
    auto* item = qobject_cast<QQuickItem*>(iface->object());
    // isAncestorOf leaves out `under` itself. A matching entry ends its branch, so entries nested
    // in it are not listed. Unlike _walk, this does not look at the offscreen state, so entries
    // scrolled out of view can be listed.
    if (iface->role() == QAccessible::ListItem && item && under && under->isAncestorOf(item)) {
        out.append(iface->text(QAccessible::Name));
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        _entries(iface->child(i), under, out, depth + 1);
}

QVariantList AccessibilityAudit::busObjects(BusRole role) const
{
    // The accessibility bus is separate from the session bus, which just hands out its address. A
    // plain Block is enough here, since the launcher answers from another process.
    const QDBusMessage addressReply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 5000);
    if (addressReply.type() != QDBusMessage::ReplyMessage || addressReply.arguments().isEmpty()) {
        qWarning("no accessibility bus: %s", qPrintable(addressReply.errorMessage()));
        return {};
    }
    // With one fixed name, a later call gets the connection that is already open under it.
    const QString connectionName = QStringLiteral("ostrel-audit-atspi");
    QDBusConnection bus =
        QDBusConnection::connectToBus(addressReply.arguments().constFirst().toString(), connectionName);
    if (!bus.isConnected()) {
        qWarning("the accessibility bus cannot be reached: %s", qPrintable(bus.lastError().message()));
        return {};
    }
    const BusReader reader(bus);
    QVariantList out;
    // The root has no holder, so it is passed as its own parent.
    if (const auto app = reader.ownApplication())
        reader.collect(*app, *app, uint(role), out, 0);
    else
        qWarning("this process is not among the accessibility registry's applications");
    return out;
}
