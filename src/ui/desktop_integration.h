#pragma once
// The program's place on the desktop outside its window: message notifications, the tray icon
// with the unread total and its menu, the unread total in the window title, closing to the tray,
// and the update banner's state. QML singleton `DesktopIntegration` of module Ostrel.
//
// On Linux notifications go to the desktop's notification service on the session bus; elsewhere,
// and where that service is missing or refuses, to the tray. The tray needs a QApplication (its
// menu is a widget) and a desktop that has a tray (taken when it comes up later). Without either, closing the window quits as
// before, and notifications fall back to raising the window for urgent contacts only.
//
// Hooks the screens use: a chat page calls chatOpened(address) / chatClosed(address); the main
// screen shows UpdateBanner and opens the chat that openChatRequested() names; the account tab's
// settings card holds NotificationSettings. Lives on the UI thread.
//
// Built by start-up from the app context's objects (its notification centre, update notice,
// unread total and contacts list), and named the context's notifier while it lives.

#include "core/state/notification_center.h"
#include "core/state/notifier.h"
#include "core/state/update_notice.h"

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqml.h>
#include <functional>
#include <memory>

class AppContext;
class Language;
class ContactsProvider;
class DBusNotifier;
class Preferences;
class QAction;
class QMenu;
class QSystemTrayIcon;
class UnreadTotal;
struct ContactItemView;

class DesktopIntegration
    : public QObject
    , public Notifier
{
    Q_OBJECT
    QML_NAMED_ELEMENT(DesktopIntegration)
    QML_SINGLETON
    Q_PROPERTY(NotificationCenter* notifications READ notifications CONSTANT)
    Q_PROPERTY(UpdateNotice* updateNotice READ updateNotice CONSTANT)
    Q_PROPERTY(qint64 unreadTotal READ unreadTotal NOTIFY unreadTotalChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)

public:
    // How often, without a tray, the program looks whether one has come up.
    static constexpr int trayWatchMs = 2000;
    // Set once the tray notice ("still running in the tray") has been shown.
    static inline const QString prefTrayNoticeShown = QStringLiteral("tray_notice_shown");
    // The desktop notifications still on screen (DBusNotifier::shownState), so that a chat
    // read after a restart still takes its notification away.
    static inline const QString prefShownNotifications = QStringLiteral("shown_notifications");

    // Becomes the context's notifier, or makes `notifier` it: null means this object shows the
    // notifications itself (desktop service or tray); tests pass a recorder. The context must
    // outlive this.
    explicit DesktopIntegration(AppContext& context, Notifier* notifier = nullptr, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Makes this the object the QML singleton hands out; it unpublishes itself when it goes.
    void publish();
    static DesktopIntegration* published();
    // Hands out the published object; never makes one.
    static DesktopIntegration* create(QQmlEngine*, QJSEngine* engine);

    NotificationCenter* notifications() const { return &_notifications; }
    UpdateNotice* updateNotice() const { return &_updateNotice; }
    qint64 unreadTotal() const;
    bool trayAvailable() const { return _tray != nullptr; }

    // Follows this window: its title shows the unread total, its focus decides the open-chat
    // rule, closing it hides it in the tray when there is one. The title it has now is the base.
    Q_INVOKABLE void attachWindow(QWindow* window);
    QWindow* window() const { return _window; }

    // The chat page of `address` (the 32 bytes, or the address text) came to the front / left
    // it. Anything that is not an address counts as no chat.
    Q_INVOKABLE void chatOpened(const QVariant& address);
    Q_INVOKABLE void chatClosed(const QVariant& address);
    // The 32 address bytes of `address` (bytes or Base58Check text), or empty.
    static QByteArray addressBytes(const QVariant& address);

    // Brings the window to the front (tray menu, notification click, urgent messages).
    Q_INVOKABLE void showWindow();
    // Ends the program (the tray menu's Quit).
    Q_INVOKABLE void quit();

    // The last notification shown in the tray was clicked: brings the window up and asks for its
    // sender's chat.
    Q_INVOKABLE void openNotifiedChat();

    // The tray's menu (null without a QApplication) and icon (null without a tray).
    QMenu* trayMenu() const { return _menu.get(); }
    QSystemTrayIcon* trayIcon() const { return _tray.get(); }
    // The tray icon for `total` unread messages: the program's icon with a count badge.
    static QIcon badgeIcon(qint64 total, int size = 64);
    // The notification icon for index 0..8, drawn from the icon font.
    static QIcon notificationIcon(int index, int size = 64);
    // The row of the contacts list as QML's ContactsProvider.get() gives it.
    static QVariantMap contactMap(const ContactItemView& row);

    // Notifier: shows one notification through the desktop's notification service or the tray
    // (or raises the window without either).
    void show(const DesktopNotification& notification) override;

    // The image file of notification icon `index` that a notification service can load, written
    // into `folder` when missing or different; empty when it cannot be written.
    static QString notificationIconFile(int index, const QString& folder);

    // Sends the opening of a URL somewhere else than the system's browser (tests).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { _openUrl = std::move(opener); }

Q_SIGNALS:
    void unreadTotalChanged();
    void trayAvailableChanged();
    // A notification of this contact was clicked: the main screen opens its chat. Only contacts
    // of the current group are named, so a click never opens a hidden chat.
    void openChatRequested(const QVariantMap& contact);
    // Closing went to the tray for the first time: the notice to show.
    void keptInTray(const QString& notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _showInTray(const DesktopNotification& notification);
    // Makes and shows the tray icon when the desktop has a tray; true when there is one.
    bool _makeTray();
    void _openChatOf(const QByteArray& address);
    DBusNotifier* _desktopNotifier();
    void _updateTitleAndTray();
    void _retranslate();
    void _followFocus();
    // The chat open in the focused window has been read: its notification goes.
    void _withdrawReadChat();

    AppContext& _context;
    Language& _language;
    Preferences& _prefs;
    QPointer<ContactsProvider> _contacts;
    Notifier* _notifier;
    NotificationCenter& _notifications;
    UpdateNotice& _updateNotice;
    UnreadTotal& _unread;
    std::unique_ptr<QMenu> _menu;
    std::unique_ptr<QSystemTrayIcon> _tray;
    QTimer _trayWatch;
    QAction* _showAction = nullptr;
    QAction* _quitAction = nullptr;
    QPointer<QWindow> _window;
    QString _baseTitle = QStringLiteral("ostrel");
    QByteArray _lastNotified;
#ifdef OSTREL_DBUS_NOTIFICATIONS
    std::unique_ptr<DBusNotifier> _dbus;
#endif
    std::function<bool(const QUrl&)> _openUrl;
};
