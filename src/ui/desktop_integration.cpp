/*
 * Ties one window, an optional tray icon and the notification paths to the state objects of the
 * app context. Unread and language changes both end in _updateTitleAndTray(), which rewrites
 * title, badge and tooltip; focus and open-chat changes both end in _withdrawReadChat(). A
 * notification enters through show(), goes to the bus service if that is built in and takes it,
 * otherwise to the tray, and a click on it comes back through _openChatOf(). The tray may appear
 * long after construction and the window is attached separately, so code that needs either tests
 * for it first.
 */
#include "desktop_integration.h"

#include "core/crypto/base58.h"
#include "core/state/action_guard.h"
#include "core/state/app_context.h"
#include "core/state/language.h"
#include "core/state/contacts_provider.h"
#ifdef OSTREL_DBUS_NOTIFICATIONS
#include "core/state/dbus_notifier.h"
#endif
#include "core/state/notification_center.h"
#include "core/platform/preferences.h"
#include "core/state/unread_total.h"
#include "core/state/update_notice.h"
#include "published_object.h"
#include "contacts_provider_singleton.h"
#include "icon_font.h"
#include "log_ui.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWindow>
#include <limits>

namespace {

// A QPointer turns null by itself when the object is destroyed, so published() cannot return a
// dangling pointer.
QPointer<DesktopIntegration> g_published;

const QString kAppIcon = QStringLiteral(":/qt/qml/Ostrel/assets/images/app_icon.png");
// Notification servers show the image at up to about this size.
constexpr int kServiceIconSize = 128;

// The notification icons by index, the same glyphs the contact options offer: message bubble,
// star, heart, briefcase, house, group of people, person, ringing bell, verified badge.
constexpr char16_t kNotifyGlyphs[NotificationCenter::iconCount] = {0xe0ca, 0xe838, 0xe87d, 0xe8f9, 0xe88a,
                                                                   0xe7ef, 0xe7fd, 0xe7f7, 0xef76};

// Freedesktop notification servers read a subset of HTML in the text; the Windows balloon and the
// macOS centre show text as it is. The contact's text must read exactly as typed everywhere.
QString forNotificationServer(const QString& plain)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return plain;
#else
    // A typed "a < b" goes out as "a &lt; b", which a server that reads markup shows as "a < b"
    // again.
    return plain.toHtmlEscaped();
#endif
}
} // namespace

DesktopIntegration::DesktopIntegration(AppContext& context, Notifier* notifier, QObject* parent)
    : QObject(parent),
      _context(context),
      _language(context.language()),
      _prefs(context.preferences()),
      _contacts(&context.contactsProvider()),
      _notifier(notifier ? notifier : this),
      _notifications(context.notifications()),
      _updateNotice(context.updateNotice()),
      _unread(context.unreadTotal())
{
    context.setNotifier(_notifier);
    connect(&_updateNotice, &UpdateNotice::openUrlRequested, this, [this](const QUrl& url) {
        // Looked up at each request, so an opener set after construction still takes effect.
        if (_openUrl)
            _openUrl(url);
        else
            QDesktopServices::openUrl(url);
    });
    connect(&_unread, &UnreadTotal::totalChanged, this, [this] {
        _updateTitleAndTray();
        Q_EMIT unreadTotalChanged();
    });
    connect(&_language, &Language::localeChanged, this, &DesktopIntegration::_retranslate);

    // The menu is a widget: without a QApplication (QML tests, a host that made a
    // QGuiApplication) there is neither menu nor tray, and closing the window quits.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        _menu = std::make_unique<QMenu>();
        // Both actions start without text; _retranslate() fills them in, at start and again after
        // each locale change.
        _showAction = _menu->addAction(QString(), this, &DesktopIntegration::showWindow);
        _menu->addSeparator();
        _quitAction = _menu->addAction(QString(), this, &DesktopIntegration::quit);
        _retranslate();
        if (!_makeTray()) {
            // A panel started after the program (a session still coming up, a tray host
            // restarted) is taken as soon as it is there.
            _trayWatch.setInterval(trayWatchMs);
            connect(&_trayWatch, &QTimer::timeout, this, [this] {
                if (_makeTray())
                    _trayWatch.stop();
            });
            _trayWatch.start();
        }
    }
}

bool DesktopIntegration::_makeTray()
{
    // Repeat calls are harmless: an existing tray gives true here, while a missing menu or a
    // desktop without a tray gives false and leaves everything as it was.
    if (_tray || !_menu || !QSystemTrayIcon::isSystemTrayAvailable())
        return _tray != nullptr;
    _tray = std::make_unique<QSystemTrayIcon>();
    // The tray icon does not own its menu. _menu is declared before _tray, so on destruction the
    // icon goes first and never holds a deleted menu.
    _tray->setContextMenu(_menu.get());
    connect(_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    // messageClicked carries no argument, which is why _showInTray() has to remember the sender in
    // _lastNotified.
    connect(_tray.get(), &QSystemTrayIcon::messageClicked, this, &DesktopIntegration::openNotifiedChat);
    // Gives the new icon its picture and tooltip before show(); until then it has no image to
    // display.
    _updateTitleAndTray();
    // The hidden window must not end the program; Quit in the menu does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    _tray->show();
    Q_EMIT trayAvailableChanged();
    return true;
}

DesktopIntegration::~DesktopIntegration()
{
    // Cleared only while it still names this object, so an instance published later keeps its
    // place.
    if (g_published == this)
        g_published = nullptr;
    // The context may outlive this: its notifications must not reach a notifier that is gone.
    if (_context.notifier() == _notifier)
        _context.setNotifier(nullptr);
    if (_window)
        _window->removeEventFilter(this);
}

void DesktopIntegration::publish() { g_published = this; }

DesktopIntegration* DesktopIntegration::published() { return g_published.data(); }

DesktopIntegration* DesktopIntegration::create(QQmlEngine*, QJSEngine* engine)
{
    return handOutPublished(published(), engine, "DesktopIntegration");
}

qint64 DesktopIntegration::unreadTotal() const { return _unread.total(); }

void DesktopIntegration::attachWindow(QWindow* window)
{
    // Attaching the same window again must do nothing: its title may already carry the unread
    // count and would be taken for the base title.
    if (!window || window == _window)
        return;
    if (_window) {
        _window->removeEventFilter(this);
        // Cuts only the old window's connections to this object; those to other receivers stay.
        disconnect(_window, nullptr, this, nullptr);
    }
    _window = window;
    // Read before _updateTitleAndTray() overwrites it. A window without a title leaves the earlier
    // base in place.
    if (!window->title().isEmpty())
        _baseTitle = window->title();
    window->installEventFilter(this);
    connect(window, &QWindow::activeChanged, this, &DesktopIntegration::_followFocus);
    connect(window, &QWindow::visibleChanged, this, &DesktopIntegration::_followFocus);
    // The signals report changes only, so the state the window is already in is passed on once by
    // hand.
    _followFocus();
    _updateTitleAndTray();
}

QByteArray DesktopIntegration::addressBytes(const QVariant& address)
{
    QByteArray bytes;
    // The exact type is compared instead of asking whether the value converts, because a QVariant
    // would also turn a number into text.
    if (address.metaType() == QMetaType::fromType<QByteArray>())
        bytes = address.toByteArray();
    else if (address.metaType() == QMetaType::fromType<QString>())
        bytes = Base58::decodeWithCheck(address.toString().trimmed()).value_or(QByteArray());
    // One length test covers every failure: text that does not decode, another type, and a byte
    // array of, say, 31 bytes all come out empty.
    return bytes.size() == 32 ? bytes : QByteArray();
}

void DesktopIntegration::chatOpened(const QVariant& address)
{
    const QByteArray bytes = addressBytes(address);
    if (bytes.isEmpty())
        return;
    // Stored first, because _withdrawReadChat() reads the open chat back from the notification
    // centre.
    _notifications.setOpenChat(bytes);
    _withdrawReadChat();
}

void DesktopIntegration::chatClosed(const QVariant& address)
{
    const QByteArray bytes = addressBytes(address);
    // An unreadable address is dropped here, so it does not touch whichever chat is open.
    if (!bytes.isEmpty())
        _notifications.clearOpenChat(bytes);
}

void DesktopIntegration::showWindow()
{
    if (!_window)
        return;
    // Only a minimised or hidden window is restored; showNormal() on a visible maximised one would
    // shrink it.
    if (_window->visibility() == QWindow::Minimized || !_window->isVisible())
        _window->showNormal();
    // Raising changes the stacking order and activation asks for the keyboard focus; the window
    // system may refuse the latter.
    _window->raise();
    _window->requestActivate();
}

void DesktopIntegration::quit()
{
    // Closing for real: the close event must not be turned into hiding.
    if (_window)
        _window->removeEventFilter(this);
    if (_tray)
        _tray->hide();
    QCoreApplication::quit();
}

QIcon DesktopIntegration::badgeIcon(qint64 total, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pixmap.rect(), QPixmap(kAppIcon));
    if (total > 0) {
        // 99 is written out, 100 becomes "99+", so the label never exceeds three characters.
        const QString label = total > 99 ? QStringLiteral("99+") : QString::number(total);
        // At size 64 the badge is 33.28 high. One digit gets the same width, which makes a circle;
        // longer labels get 46.08, a pill that starts at x = 17.92 and ends at the right edge.
        const qreal h = size * 0.52;
        const qreal w = label.size() > 1 ? size * 0.72 : h;
        const QRectF badge(size - w, 0, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
        painter.drawRoundedRect(badge, h / 2, h / 2);
        QFont font;
        font.setBold(true);
        // At size 64 one or two characters are 23 pixels high, and "99+" drops to 16 to fit the
        // pill.
        font.setPixelSize(static_cast<int>(h * (label.size() > 2 ? 0.5 : 0.7)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, label);
    }
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon DesktopIntegration::notificationIcon(int index, int size)
{
    // This result indexes kNotifyGlyphs below without another check, so it must lie in
    // 0..iconCount-1.
    const int i = NotificationCenter::iconFor(index);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3f, 0x51, 0xb5));
    painter.drawEllipse(pixmap.rect());
    QFont font(IconFont::family());
    // Integer arithmetic: size 64 gives a glyph of 40 pixels, size 128 one of 80.
    font.setPixelSize(size * 5 / 8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(QChar(kNotifyGlyphs[i])));
    painter.end();
    return QIcon(pixmap);
}

QVariantMap DesktopIntegration::contactMap(const ContactItemView& row)
{
    const ContactModel& c = row.contact;
    // The keys are what QML reads, so renaming one breaks screens without a build error. An unset
    // notifyText arrives as empty text, and the public key itself is not passed on, only whether a
    // non-empty one exists.
    return {
        {QStringLiteral("address"), c.address},
        {QStringLiteral("addressText"), row.addressText},
        {QStringLiteral("displayName"), row.displayName},
        {QStringLiteral("tag"), c.tag},
        {QStringLiteral("unreadCount"), row.unreadCount},
        {QStringLiteral("avatarIndex"), row.avatarIndex},
        {QStringLiteral("lastTime"), c.lasttime},
        {QStringLiteral("lastSeen"), c.lastseen},
        {QStringLiteral("stamp"), c.stamp},
        {QStringLiteral("groupId"), c.groupid},
        {QStringLiteral("importance"), c.importance},
        {QStringLiteral("icon"), c.icon},
        {QStringLiteral("notifyText"), c.notifyText.value_or(QString())},
        {QStringLiteral("hasPublicKey"), c.publickey.has_value() && !c.publickey->isEmpty()},
    };
}

void DesktopIntegration::show(const DesktopNotification& n)
{
    DBusNotifier* service = _desktopNotifier();
    // A false result falls back to the tray at once; a failure reported later takes the same way
    // through the failed signal.
    if (!service || !service->notify(n))
        _showInTray(n);
    // Raising is kept for the one kind that asks for it. Other kinds only mark an inactive window
    // as wanting attention; a duration of 0 keeps the mark until the window becomes active.
    if (n.kind == NotificationKind::SoundAndRaise)
        showWindow();
    else if (_window && !_window->isActive())
        _window->alert(0);
}

void DesktopIntegration::_showInTray(const DesktopNotification& n)
{
    // Only the newest sender is kept: after messages from A and then B, a click opens B.
    _lastNotified = n.senderAddress;
    if (_tray) {
        _tray->showMessage(forNotificationServer(n.title), forNotificationServer(n.text), notificationIcon(n.icon),
                           8000);
    } else {
        qCInfo(lcUi, "no tray to show a notification in");
    }
    // Outside the tray branch, so a notification with sound is heard even when there is nowhere to
    // show it.
    if (n.kind == NotificationKind::Sound || n.kind == NotificationKind::SoundAndRaise)
        QApplication::beep();
}

DBusNotifier* DesktopIntegration::_desktopNotifier()
{
#ifdef OSTREL_DBUS_NOTIFICATIONS
    // Made with the first notification: a program that never notifies never talks to the bus.
    if (!_dbus) {
        _dbus = std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(), _language.tr(QStringLiteral("app_name")));
        // Hands the service a file URL, or empty text when the image could not be written.
        _dbus->setIconSource([](int index) {
            const QString folder =
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/notification-icons");
            const QString file = notificationIconFile(index, folder);
            return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
        });
        connect(_dbus.get(), &DBusNotifier::failed, this, &DesktopIntegration::_showInTray);
        connect(_dbus.get(), &DBusNotifier::delivered, this, [](const DesktopNotification& n, bool serverPlaysSound) {
            // The beep stands in for the server's own sound; without the second test a server that
            // plays one would be doubled.
            const bool sound = n.kind == NotificationKind::Sound || n.kind == NotificationKind::SoundAndRaise;
            if (sound && !serverPlaysSound)
                QApplication::beep();
        });
        connect(_dbus.get(), &DBusNotifier::clicked, this, &DesktopIntegration::_openChatOf);
        // Restored before shownChanged is connected, so loading the state cannot trigger saving it
        // again.
        _dbus->restoreShownState(_prefs.getString(prefShownNotifications));
        connect(_dbus.get(), &DBusNotifier::shownChanged, this, [this] {
            // An empty state removes the key instead of storing empty text: _withdrawReadChat()
            // takes the key's presence as the sign that an earlier run left notifications.
            const QString state = _dbus->shownState();
            ActionGuard::run("failure_store_setting", [&] {
                if (state.isEmpty())
                    _prefs.remove(prefShownNotifications);
                else
                    _prefs.setString(prefShownNotifications, state);
            });
        });
    }
    // Set on every call, not just at creation, so a changed language reaches the next
    // notification.
    _dbus->setOpenLabel(_language.tr(QStringLiteral("show_window")));
    return _dbus.get();
#else
    return nullptr;
#endif
}

QString DesktopIntegration::notificationIconFile(int index, const QString& folder)
{
    // The mapped index also names the file, so indexes that map to the same icon share one image.
    const int i = NotificationCenter::iconFor(index);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The ratio of 1.0 keeps the image at 128 by 128 pixels whatever the screen's scaling.
    const QPixmap pixmap = notificationIcon(i, kServiceIconSize).pixmap(QSize(kServiceIconSize, kServiceIconSize), 1.0);
    if (!pixmap.save(&buffer, "PNG") || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(QStringLiteral("notification_icon_%1.png").arg(i));
    QFile existing(path);
    // Comparing contents rather than mere existence replaces an outdated image and spares a
    // rewrite of an equal one.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == png)
        return path;
    existing.close();
    // Whole or not at all: the server may read it while another instance writes it.
    QSaveFile file(path);
    // After a short write commit() is not reached; QSaveFile then discards its temporary file and
    // an earlier image stays intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return {};
    return path;
}

bool DesktopIntegration::eventFilter(QObject* watched, QEvent* event)
{
    // Without a visible tray icon the close goes through as usual, since a hidden window could not
    // be brought back from there.
    if (watched == _window && event->type() == QEvent::Close && _tray && _tray->isVisible()) {
        // Kept running in the tray, where messages still arrive and notify.
        event->ignore();
        _window->hide();
        if (_prefs.getInt(prefTrayNoticeShown, 0) == 0) {
            // An event filter must not throw: a store that fails only means the notice comes again.
            ActionGuard::run("failure_store_setting", [this] { _prefs.setInt(prefTrayNoticeShown, 1); });
            const QString notice = _language.tr(QStringLiteral("still_running_in_tray"));
            _tray->showMessage(_language.tr(QStringLiteral("app_name")), notice, QIcon(kAppIcon), 8000);
            Q_EMIT keptInTray(notice);
        }
        // True ends delivery here, so the window never handles the close; the ignored event tells
        // the sender that it was refused.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DesktopIntegration::_updateTitleAndTray()
{
    const qint64 total = _unread.total();
    // Built from the base title each time, not from the current one, so counts do not pile up.
    const QString title = UnreadTotal::windowTitle(_baseTitle, total);
    if (_window)
        _window->setTitle(title);
    if (_tray) {
        _tray->setIcon(badgeIcon(total));
        QString tip = _language.tr(QStringLiteral("app_name"));
        if (total > 0)
            tip += QLatin1Char('\n') + _language.tr(QStringLiteral("unread_messages")).arg(total);
        _tray->setToolTip(tip);
    }
}

void DesktopIntegration::_retranslate()
{
    // Both actions are null without a QApplication; the window title still needs its update then.
    if (_showAction)
        _showAction->setText(_language.tr(QStringLiteral("show_window")));
    if (_quitAction)
        _quitAction->setText(_language.tr(QStringLiteral("quit")));
    _updateTitleAndTray();
}

void DesktopIntegration::openNotifiedChat() { _openChatOf(_lastNotified); }

void DesktopIntegration::_openChatOf(const QByteArray& address)
{
    // Comes before the lookup, so a click brings the window up even when the sender is unknown or
    // no longer listed.
    showWindow();
    if (address.isEmpty() || !_contacts)
        return;
    for (const ContactItemView& row : _contacts->allContacts()) {
        if (row.contact.address == address) {
            Q_EMIT openChatRequested(contactMap(row));
            return;
        }
    }
}

void DesktopIntegration::_followFocus()
{
    // No window, a hidden one and an inactive one all count as unfocused.
    _notifications.setWindowFocused(_window && _window->isVisible() && _window->isActive());
    _withdrawReadChat();
}

void DesktopIntegration::_withdrawReadChat()
{
    const QByteArray open = _notifications.openChat();
    // An open chat counts as read only while the window has the focus; chatOpened() and
    // _followFocus() both call here, so either may come first.
    if (open.isEmpty() || !_notifications.windowFocused())
        return;
#ifdef OSTREL_DBUS_NOTIFICATIONS
    // Only a program that has notified, in this run or an earlier one, talks to the bus.
    if (!_dbus && !_prefs.contains(prefShownNotifications))
        return;
    // This may create the notifier, which restores the saved state and so can withdraw a
    // notification from an earlier run.
    if (DBusNotifier* service = _desktopNotifier())
        service->withdraw(open);
#endif
}
