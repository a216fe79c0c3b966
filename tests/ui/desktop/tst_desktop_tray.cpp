// The desktop integration in a QApplication: the sync client's channels reach the notifier and
// the update banner, the window title carries the unread total, closing without a tray closes,
// a notification click names only a chat of the current group, the tray menu's screenshots, and
// a tray host that starts after the program is taken, closing the window then hiding it there.

#include "core/crypto/base58.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/platform/plain_key_protection.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/contacts_provider.h"
#include "core/state/language.h"
#include "core/state/notification_center.h"
#include "core/state/update_notice.h"
#include "desktop_integration.h"
#include "support/state_test_env.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <memory>

using state_test::Env;

namespace {

// Captures what would go to the desktop, so a test can check kind, icon and text without a real
// notification service. DesktopIntegration gets only its address, so each test declares the
// notifier first, and it is then destroyed after the integration.
class RecordingNotifier : public Notifier
{
public:
    QList<DesktopNotification> shown;
    void show(const DesktopNotification& n) override { shown.append(n); }
};

const QByteArray alice(32, '\x11');
// Stored with 4 where Alice has 0, which puts this contact outside the current group. The tests
// use it to check that such a contact is neither counted nor opened.
const QByteArray hidden(32, '\x33');

} // namespace

class TestDesktopTray : public QObject
{
    Q_OBJECT

    std::unique_ptr<Env> env;
    // Built on references to the database and preferences inside env, so it has to be destroyed
    // before env.
    std::unique_ptr<AppContext> context;
    // Borrowed from the context, like contacts below, and valid only between init() and cleanup().
    Language* language = nullptr;
    ContactsProvider* contacts = nullptr;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Env>();
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        context = std::make_unique<AppContext>(*env->db, *env->prefs, std::move(options));
        language = &context->language();
        context->init();
        // The rows go in through the DAO once the context is running, so the provider has to pick
        // them up as a later change.
        env->db->contactDao().insertOrReplace(state_test::contactRow(alice, QStringLiteral("Alice"), 0));
        env->db->contactDao().insertOrReplace(state_test::contactRow(hidden, QStringLiteral("Hidden"), 4));
        contacts = &context->contactsProvider();
        // The spy is made after the inserts, and wait() counts only a signal that arrives while it
        // runs. The test therefore relies on contactsChanged coming through the event loop, and
        // starts only once the contact list is filled.
        QSignalSpy loaded(contacts, &ContactsProvider::contactsChanged);
        QVERIFY(loaded.wait(1000));
    }
    void cleanup()
    {
        contacts = nullptr;
        language = nullptr;
        // The context goes before env, because it still refers to the database and preferences env
        // holds.
        context.reset();
        env.reset();
    }

    void clientEventsReachNotifierAndBanner()
    {
        RecordingNotifier notifier;
        SyncEngine& client = context->syncEngine();
        DesktopIntegration desktop(*context, &notifier);
        // Pins the language, as the expected text below is English and this environment does not
        // start in it.
        language->setLocale(QStringLiteral("en"));

        // No notifyText is set, so the notification falls back to the generic text in the
        // program's language.
        NewMessageNotification n;
        n.senderName = QStringLiteral("Alice");
        n.importance = 1;
        n.icon = 4;
        Q_EMIT client.onNewMessage(n);
        // Polls with the event loop running, so the check holds whether the signal is delivered
        // directly or queued.
        QTRY_COMPARE(notifier.shown.size(), 1);
        QCOMPARE(notifier.shown[0].kind, NotificationKind::Silent);
        QCOMPARE(notifier.shown[0].icon, 4);
        QCOMPARE(notifier.shown[0].text, QStringLiteral("New message arrived"));

        // The generic text follows the program's language.
        language->setLocale(QStringLiteral("zh"));
        Q_EMIT client.onNewMessage(n);
        QTRY_COMPARE(notifier.shown.size(), 2);
        QCOMPARE(notifier.shown[1].text, QStringLiteral("收到新消息"));

        RemoteAppInfo info;
        // One above the running version, so the info counts as an update and the banner shows.
        info.verCode = UpdateNotice::ownVersionCode() + 1;
        info.verName = QStringLiteral("9.0");
        info.verLink = QStringLiteral("javascript:alert(1)");
        Q_EMIT client.onAppInfo(info);
        QTRY_VERIFY(desktop.updateNotice()->visible());
        QList<QUrl> opened;
        // Records the link instead of starting a browser. Returning true stands for a successful
        // open.
        desktop.setUrlOpener([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // A link with the javascript scheme does not keep the banner from showing, but opening it
        // is refused.
        QVERIFY(!desktop.updateNotice()->openLink());
        // The banner is already visible, so visible() could not tell when the second info has
        // arrived. A new version number gives the wait below something to watch.
        info.verCode += 1;
        info.verLink = QStringLiteral("https://example.org/ostrel");
        Q_EMIT client.onAppInfo(info);
        QTRY_COMPARE(desktop.updateNotice()->versionCode(), info.verCode);
        QVERIFY(desktop.updateNotice()->openLink());
        // Exactly one entry also proves that the refused javascript link never reached the opener.
        QCOMPARE(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/ostrel"))}));
    }

    void titleFollowsTheUnreadTotal()
    {
        QWindow window;
        // Set before attachWindow(), which makes it the base title: the count is appended to it as
        // " (3)" and dropped again at zero.
        window.setTitle(QStringLiteral("ostrel"));
        DesktopIntegration desktop(*context);
        desktop.attachWindow(&window);
        QCOMPARE(window.title(), QStringLiteral("ostrel"));
        env->receive(alice, 1001);
        env->receive(alice, 1002);
        env->receive(alice, 1003);
        env->receive(hidden, 1004); // another group: not counted, not hinted at
        // Reloads from the rows just written. The total and the title are up to date when it
        // returns, so the checks below need no wait.
        QVERIFY(contacts->loadContacts());
        QCOMPARE(desktop.unreadTotal(), 3);
        QCOMPARE(window.title(), QStringLiteral("ostrel (3)"));
        // 5000 lies above 1001, 1002 and 1003, so all three messages count as seen and the total
        // falls from 3 to 0.
        env->db->contactDao().updateLastSeen(alice, 5000);
        QVERIFY(contacts->loadContacts());
        QCOMPARE(window.title(), QStringLiteral("ostrel"));
    }

    // Where no tray exists the close goes through: the program ends as it always did.
    void closingWithoutTrayCloses()
    {
        DesktopIntegration desktop(*context);
        if (desktop.trayAvailable())
            QSKIP("this desktop has a tray");
        QWindow window;
        desktop.attachWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        // The notice is recorded only when closing leaves the program in the tray, so a real close
        // must not set it.
        QVERIFY(!env->prefs->contains(DesktopIntegration::prefTrayNoticeShown));
    }

    // A click opens the sender's chat, only for a contact of the current group.
    void clickNamesOnlyChatsOfTheCurrentGroup()
    {
        DesktopIntegration desktop(*context);
        QSignalSpy open(&desktop, &DesktopIntegration::openChatRequested);
        NewMessageNotification n;
        n.senderName = QStringLiteral("Alice");
        // The sender's address is passed apart from the notification, and it is what
        // openNotifiedChat() later resolves to a contact.
        QVERIFY(desktop.notifications()->handle(n, alice));
        desktop.openNotifiedChat();
        QCOMPARE(open.size(), 1);
        const QVariantMap chat = open.at(0).at(0).toMap();
        QCOMPARE(chat.value(QStringLiteral("address")).toByteArray(), alice);
        QCOMPARE(chat.value(QStringLiteral("displayName")).toString(), QStringLiteral("Alice"));
        // The same keys as the contacts list gives a chat page.
        QCOMPARE(QStringList(chat.keys()), QStringList(contacts->get(0).keys()));

        n.senderName = QStringLiteral("Hidden");
        QVERIFY(desktop.notifications()->handle(n, hidden));
        desktop.openNotifiedChat();
        // The notification for the hidden contact was accepted, but the click on it emits nothing,
        // so the count stays at the 1 from Alice.
        QCOMPARE(open.size(), 1);
    }

    // The chat page reports its contact as bytes or as address text; the open chat then
    // suppresses that sender while the window has the focus.
    void chatPageReportsItsContact()
    {
        RecordingNotifier notifier;
        DesktopIntegration desktop(*context, &notifier);
        NotificationCenter& center = *desktop.notifications();
        desktop.chatOpened(QVariant(Base58::encodeWithCheck(alice)));
        QCOMPARE(center.openChat(), alice);
        desktop.chatClosed(QVariant(alice));
        QVERIFY(center.openChat().isEmpty());
        desktop.chatOpened(QVariant(alice));
        QCOMPARE(center.openChat(), alice);
        // Not an address: ignored, the open chat stays.
        desktop.chatOpened(QVariant(QStringLiteral("<b>no</b>")));
        // One byte short of the 32 an address has, so it is ignored just like the malformed text
        // above.
        desktop.chatOpened(QVariant(QByteArray(31, 'x')));
        // A close that names no contact must not clear the chat that is open.
        desktop.chatClosed(QVariant());
        QCOMPARE(center.openChat(), alice);

        QWindow window;
        desktop.attachWindow(&window);
        window.show();
        window.requestActivate();
        // Suppression needs the open chat and the window focus together, so without focus the next
        // check would prove nothing.
        if (!QTest::qWaitForWindowActive(&window))
            QSKIP("the window manager gives no focus here");
        NewMessageNotification n;
        n.senderName = QStringLiteral("Alice");
        // False means the notification was suppressed: Alice's chat is open in the active window.
        QVERIFY(!center.handle(n, alice));
        window.hide();
        // Losing the focus can take a few event loop rounds. The macro evaluates its expression
        // repeatedly, so handle() may run more than once here.
        QTRY_VERIFY(center.handle(n, alice));
    }

    // Urgent contacts bring the window back (also out of the tray); the others leave it alone.
    void urgentRaisesTheWindow_data()
    {
        QTest::addColumn<qint64>("importance");
        QTest::addColumn<bool>("raised");
        QTest::newRow("low") << qint64(0) << false;
        QTest::newRow("medium") << qint64(1) << false;
        QTest::newRow("high") << qint64(2) << false;
        // The only row that raises the window. The one at 2 pins the boundary just below it.
        QTest::newRow("urgent") << qint64(3) << true;
    }
    void urgentRaisesTheWindow()
    {
        QFETCH(qint64, importance);
        QFETCH(bool, raised);
        DesktopIntegration desktop(*context);
        QWindow window;
        desktop.attachWindow(&window);
        // The window is never shown by the test, so if it is visible at the end, handle() showed
        // it.
        QVERIFY(!window.isVisible());
        NewMessageNotification n;
        n.senderName = QStringLiteral("Alice");
        n.importance = importance;
        desktop.notifications()->handle(n, alice);
        QCOMPARE(window.isVisible(), raised);
    }

    void trayMenuAndBadge()
    {
        DesktopIntegration desktop(*context);
        // There is no check for a tray here: the menu has to exist whether or not the desktop has
        // one.
        QMenu* menu = desktop.trayMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        // No locale has been set in this test yet, so these are the labels the menu is built with.
        // The loop below then checks that it follows a change to English.
        QCOMPARE(texts, (QStringList{QStringLiteral("显示窗口"), QStringLiteral("退出")}));

        QVERIFY(QDir().mkpath(QStringLiteral(OSTREL_SCREENSHOT_DIR)));
        for (const QString& code : {QStringLiteral("en"), QStringLiteral("zh")}) {
            language->setLocale(code);
            // The new labels have other widths, so the menu is resized before it is grabbed.
            menu->adjustSize();
            const QString path = QStringLiteral(OSTREL_SCREENSHOT_DIR "/tray_menu_%1.png").arg(code);
            QVERIFY(menu->grab().save(path));
            if (code == QLatin1String("en"))
                QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show window"));
        }

        // The badge differs from the plain icon once there is something unread.
        const QImage plain = DesktopIntegration::badgeIcon(0).pixmap(64).toImage();
        const QImage three = DesktopIntegration::badgeIcon(3).pixmap(64).toImage();
        QVERIFY(!plain.isNull());
        QVERIFY(plain != three);
        QVERIFY(three.save(QStringLiteral(OSTREL_SCREENSHOT_DIR "/tray_icon_badge.png")));
        // A strip for nine 64 pixel icons side by side, 576 pixels wide. Icon i starts at x = i *
        // 64, so the last one, 8, starts at 512.
        QImage icons(9 * 64, 64, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, which would show through the transparent parts of
        // the icons.
        icons.fill(Qt::transparent);
        QPainter p(&icons);
        for (int i = 0; i < 9; ++i)
            p.drawPixmap(i * 64, 0, DesktopIntegration::notificationIcon(i).pixmap(64));
        // Ends painting before the image is saved.
        p.end();
        QVERIFY(icons.save(QStringLiteral(OSTREL_SCREENSHOT_DIR "/notification_icons.png")));
        QVERIFY(DesktopIntegration::notificationIcon(0).pixmap(64).toImage()
                != DesktopIntegration::notificationIcon(1).pixmap(64).toImage());
    }

    // A tray host (a real one: trayer, an XEmbed panel) started after the program: the tray is
    // taken, and closing the window then keeps the program running in it.
    void trayThatComesLaterIsTaken()
    {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs trayer on an X display");
        DesktopIntegration desktop(*context);
        if (desktop.trayAvailable())
            QSKIP("this desktop has a tray already");
        // Made before the host starts, so the change from no tray to tray cannot be missed.
        QSignalSpy came(&desktop, &DesktopIntegration::trayAvailableChanged);
        QProcess host;
        host.start(trayer,
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"),
                    QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("200")});
        QVERIFY(host.waitForStarted());
        // Runs on every way out from here, including a failed check. It also restores the
        // application-wide quit setting, which taking the tray switches off and which would
        // otherwise carry over to later tests.
        const auto stopHost = qScopeGuard([&] {
            host.kill(); // our own child, by its process
            host.waitForFinished();
            QGuiApplication::setQuitOnLastWindowClosed(true);
        });
        // The tray is looked for periodically, so the wait allows ten watch periods.
        QTRY_VERIFY_WITH_TIMEOUT(desktop.trayAvailable(), DesktopIntegration::trayWatchMs * 10);
        QCOMPARE(came.size(), 1);
        QVERIFY(desktop.trayIcon()->isVisible());
        // With this still on, hiding the only window could end the program instead of leaving it
        // in the tray.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        QWindow window;
        desktop.attachWindow(&window);
        QSignalSpy kept(&desktop, &DesktopIntegration::keptInTray);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QVERIFY(!window.isVisible());
        // One close gives one signal, and the notice is recorded in the preferences along with it.
        QCOMPARE(kept.size(), 1);
        QVERIFY(env->prefs->contains(DesktopIntegration::prefTrayNoticeShown));
    }
};

// With Qt Widgets in the build this creates a QApplication, which QMenu and the tray icon need.
QTEST_MAIN(TestDesktopTray)
#include "tst_desktop_tray.moc"
