// The program's notifications on a Linux desktop, against a fake notification server on a private
// session bus that this test starts (and stops by its process id): a message from the sync client
// reaches the server with the sender's name, the contact's text and never the message, the
// contact's icon as an image file the server can load, and the urgency of the contact's
// importance; a click on it opens that chat; without a server, or when it refuses, the
// notification goes the tray's way. A message is one notification however often the ledger
// shows it, and reading its chat takes the notification away, also one of an earlier run.

#include "core/database/contact_dao.h"
#include "core/network/packet_protocol.h"
#include "core/platform/plain_key_protection.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/contacts_provider.h"
#include "core/state/language.h"
#include "core/state/notification_center.h"
#include "desktop_integration.h"
#include "support/fake_notification_service.h"
#include "support/private_bus.h"
#include "support/state_test_env.h"
#include "support/sync_chain.h"
#include "support/sync_test_env.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <memory>

using state_test::Env;

namespace {

const QByteArray alice(32, '\x11');
const QByteArray hidden(32, '\x33');
const QByteArray bob(32, '\x22');
const QString noTray = QStringLiteral("no tray to show a notification in");

QStringList logged;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    logged.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

NewMessageNotification messageFrom(const QByteArray& sender, const QString& name, qint64 importance = 2,
                                   qint64 icon = 0, std::optional<QString> text = std::nullopt)
{
    NewMessageNotification n;
    n.senderAddress = sender;
    n.senderName = name;
    n.importance = importance;
    n.icon = icon;
    n.notifyText = std::move(text);
    return n;
}

QImage rgba(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

PrivateBus* sessionBus = nullptr;
QTemporaryDir* cacheHome = nullptr;

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestDesktopDBus : public QObject
{
    Q_OBJECT

    QDBusConnection serverConnection{QString()};
    std::unique_ptr<Env> env;
    std::unique_ptr<AppContext> context;
    Language* language = nullptr;
    ContactsProvider* contacts = nullptr;
    std::unique_ptr<FakeNotificationService> server;

private Q_SLOTS:
    void initTestCase()
    {
        serverConnection = sessionBus->connect(QStringLiteral("notification server"));
        QVERIFY(serverConnection.isConnected());
        // The program's own connection is the session bus, and that is ours.
        QCOMPARE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), sessionBus->address());
        previousHandler = qInstallMessageHandler(recordMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        logged.clear();
        env = std::make_unique<Env>();
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        context = std::make_unique<AppContext>(*env->db, *env->prefs, std::move(options));
        language = &context->language();
        context->init();
        language->setLocale(QStringLiteral("en"));
        env->db->contactDao().insertOrReplace(state_test::contactRow(alice, QStringLiteral("Alice"), 0));
        env->db->contactDao().insertOrReplace(state_test::contactRow(hidden, QStringLiteral("Hidden"), 4));
        contacts = &context->contactsProvider();
        QSignalSpy loaded(contacts, &ContactsProvider::contactsChanged);
        QVERIFY(loaded.wait(1000));
        server = std::make_unique<FakeNotificationService>();
        QVERIFY(server->registerOn(serverConnection));
    }
    void cleanup()
    {
        server->unregister();
        server.reset();
        contacts = nullptr;
        language = nullptr;
        context.reset();
        env.reset();
    }

    void messageReachesTheNotificationServer_data()
    {
        QTest::addColumn<qint64>("importance");
        QTest::addColumn<qint64>("icon");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("urgency");
        QTest::newRow("medium") << qint64(1) << qint64(4) << std::optional<QString>(QStringLiteral("Family"))
                                << QStringLiteral("Family") << 0;
        QTest::newRow("high") << qint64(2) << qint64(0) << std::optional<QString>()
                              << QStringLiteral("New message arrived") << 1;
        QTest::newRow("urgent") << qint64(3) << qint64(8) << std::optional<QString>(QStringLiteral("A & B"))
                                << QStringLiteral("A &amp; B") << 2;
    }
    void messageReachesTheNotificationServer()
    {
        QFETCH(qint64, importance);
        QFETCH(qint64, icon);
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, body);
        QFETCH(int, urgency);
        SyncEngine& client = context->syncEngine();
        DesktopIntegration desktop(*context);
        Q_EMIT client.onNewMessage(messageFrom(alice, QStringLiteral("Alice"), importance, icon, text));
        QTRY_COMPARE(server->calls.size(), 1);

        const FakeNotificationService::Call& call = server->calls.first();
        QCOMPARE(call.appName, QStringLiteral("Ostrel"));
        QCOMPARE(call.summary, QStringLiteral("Alice"));
        QCOMPARE(call.body, body);
        QCOMPARE(int(call.hints.value(QStringLiteral("urgency")).value<uchar>()), urgency);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.ostrel.Ostrel"));

        // The contact's icon, as a file the server can read: the picture the tray shows.
        const QUrl iconUrl(call.appIcon);
        QVERIFY2(iconUrl.isLocalFile(), qPrintable(call.appIcon));
        QVERIFY(iconUrl.toLocalFile().startsWith(cacheHome->path() + QLatin1Char('/')));
        const QImage shown(iconUrl.toLocalFile());
        QVERIFY(!shown.isNull());
        const QImage expected =
            DesktopIntegration::notificationIcon(int(icon), shown.width()).pixmap(shown.size(), 1.0).toImage();
        QCOMPARE(rgba(shown), rgba(expected));
        QVERIFY(rgba(shown)
                != rgba(DesktopIntegration::notificationIcon(int(icon) == 0 ? 1 : 0, shown.width())
                            .pixmap(shown.size(), 1.0)
                            .toImage()));
        QVERIFY(!logged.contains(noTray));
    }

    // One delivery with messages from 2,000 senders never seen before reaches the server as a
    // few notifications and one summary that counts the rest, and nothing more comes after it;
    // a single message later is exactly one notification.
    void burstOfSendersIsBounded()
    {
        SyncEngine& client = context->syncEngine();
        DesktopIntegration desktop(*context);
        NotificationCenter* center = desktop.notifications();
        for (int i = 0; i < 2000; ++i) {
            QByteArray sender(32, '\x55');
            sender.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
            Q_EMIT client.onNewMessage(messageFrom(sender, QStringLiteral("Sender %1").arg(i)));
        }
        const int bound = NotificationCenter::maxSingleNotifications + 1;
        QTRY_COMPARE(server->calls.size(), bound);
        QTRY_VERIFY_WITH_TIMEOUT(!center->burstOpen(), NotificationCenter::burstWindowMs * 3);
        QCOMPARE(server->calls.size(), bound);
        for (int i = 0; i < NotificationCenter::maxSingleNotifications; ++i)
            QCOMPARE(server->calls.at(i).summary, QStringLiteral("Sender %1").arg(i));
        const FakeNotificationService::Call& summary = server->calls.last();
        QCOMPARE(summary.summary, QStringLiteral("Ostrel"));
        QCOMPARE(summary.body, QStringLiteral("1997 new messages from 1997 contacts"));
        QCOMPARE(server->open.size(), bound);

        Q_EMIT client.onNewMessage(messageFrom(alice, QStringLiteral("Alice")));
        QTRY_COMPARE(server->calls.size(), bound + 1);
        QCOMPARE(server->calls.last().summary, QStringLiteral("Alice"));
        QTRY_VERIFY_WITH_TIMEOUT(!center->burstOpen(), NotificationCenter::burstWindowMs * 3);
        QCOMPARE(server->calls.size(), bound + 1);
    }

    // A message is seen twice by the ledger, pending and then in its floor: the user is told
    // once. The next message of the same sender replaces that notification.
    void oneNotificationPerMessage()
    {
        sync_test::Env ledger;
        TovinClient& client = ledger.makeClient();
        DesktopIntegration desktop(*context);
        NotificationCenter* center = desktop.notifications();
        // What the program wires through its engine thread, here on one thread.
        connect(&client, &TovinClient::onNewMessage, center, &NotificationCenter::onNewMessage);

        sync_chain::Chain chain;
        const QByteArray first = sync_chain::txRecord({sync_chain::txOut(ledger.me(), alice, 100, 77)});
        QVERIFY(client.processPacket(Protocol::cmdTransaction, first));
        QTRY_COMPARE(server->calls.size(), 1);
        chain.addFloor(first);
        QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(1, 1)));
        QTRY_VERIFY_WITH_TIMEOUT(!center->burstOpen(), NotificationCenter::burstWindowMs * 3);
        QCOMPARE(server->calls.size(), 1);

        const QByteArray second = sync_chain::txRecord({sync_chain::txOut(ledger.me(), alice, 100, 78)});
        chain.addFloor(second);
        // Straight into a floor, never seen pending.
        QVERIFY(client.processPacket(Protocol::cmdBlockBundle, chain.bundle(2, 2)));
        QTRY_COMPARE(server->calls.size(), 2);
        QCOMPARE(server->calls.at(1).replacesId, server->calls.at(0).id);
        QTRY_VERIFY_WITH_TIMEOUT(!center->burstOpen(), NotificationCenter::burstWindowMs * 3);
        QCOMPARE(server->calls.size(), 2);
        QCOMPARE(server->open.size(), 1);
    }

    // Reading the chat (open in the focused window) takes its notification off the screen, in
    // the same run and after a restart; ids a replaced service gave are never closed, as they
    // may be another program's now. A chat read while the window is hidden is not read.
    void readingTheChatWithdrawsItsNotification_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("closes");
        QTest::newRow("same run") << QString() << true;
        QTest::newRow("after a restart") << QStringLiteral("restart") << true;
        QTest::newRow("another service since") << QStringLiteral("new service") << false;
    }
    void readingTheChatWithdrawsItsNotification()
    {
        QFETCH(QString, between);
        QFETCH(bool, closes);
        QWindow window;
        auto desktop = std::make_unique<DesktopIntegration>(*context);
        desktop->attachWindow(&window);
        QVERIFY(desktop->notifications()->handle(messageFrom(alice, QStringLiteral("Alice")), alice));
        QVERIFY(desktop->notifications()->handle(messageFrom(hidden, QStringLiteral("Hidden")), hidden));
        QTRY_COMPARE(server->calls.size(), 2);
        QTRY_VERIFY(env->prefs->contains(DesktopIntegration::prefShownNotifications));
        const uint aliceId = server->calls.at(0).id;

        if (between == QLatin1String("restart")) {
            desktop.reset();
            desktop = std::make_unique<DesktopIntegration>(*context);
            desktop->attachWindow(&window);
        } else if (between == QLatin1String("new service")) {
            desktop.reset();
            server->unregister();
            server = std::make_unique<FakeNotificationService>();
            // A service of its own connection: another unique name on the bus.
            const QDBusConnection other =
                sessionBus->connect(QStringLiteral("second server %1").arg(QTest::currentDataTag()));
            QVERIFY(server->registerOn(other));
            server->open.insert(aliceId); // somebody else's notification with the same number
            desktop = std::make_unique<DesktopIntegration>(*context);
            desktop->attachWindow(&window);
        }

        // A notification after a call comes after it on the bus: what the server has when the
        // notification is there is all it will get of the calls before.
        const auto roundTrip = [&] {
            const qsizetype before = server->calls.size();
            return desktop->notifications()->handle(messageFrom(bob, QStringLiteral("Bob")), bob)
                && QTest::qWaitFor([&] { return server->calls.size() > before; }, 5000);
        };
        // Open but not seen: the window is hidden.
        desktop->chatOpened(QVariant(alice));
        QVERIFY(roundTrip());
        QVERIFY(server->closeCalls.isEmpty());
        window.show();
        window.requestActivate();
        if (!QTest::qWaitForWindowActive(&window))
            QSKIP("the window manager gives no focus here");
        if (closes) {
            QTRY_COMPARE(server->closeCalls, QList<uint>{aliceId});
            QVERIFY(!server->open.contains(aliceId));
            QVERIFY(server->open.contains(server->calls.at(1).id)); // the other chat's stays
        } else {
            QVERIFY(roundTrip());
            QVERIFY(server->closeCalls.isEmpty());
            QVERIFY(server->open.contains(aliceId));
        }
        window.hide();
    }

    // A click on the notification brings the window up and opens the sender's chat, but never
    // a chat the current group hides.
    void clickOpensTheChat()
    {
        DesktopIntegration desktop(*context);
        QWindow window;
        desktop.attachWindow(&window);
        QSignalSpy open(&desktop, &DesktopIntegration::openChatRequested);
        QVERIFY(desktop.notifications()->handle(messageFrom(alice, QStringLiteral("Alice"), 1), alice));
        QVERIFY(desktop.notifications()->handle(messageFrom(hidden, QStringLiteral("Hidden"), 1), hidden));
        QTRY_COMPARE(server->calls.size(), 2);
        QVERIFY(!window.isVisible());

        server->click(server->calls.at(0).id);
        QTRY_COMPARE(open.size(), 1);
        QCOMPARE(open.at(0).at(0).toMap().value(QStringLiteral("address")).toByteArray(), alice);
        QVERIFY(window.isVisible());

        server->click(server->calls.at(1).id);
        server->click(server->calls.at(0).id);
        QTRY_COMPARE(open.size(), 2);
        QCOMPARE(open.at(1).at(0).toMap().value(QStringLiteral("address")).toByteArray(), alice);
    }

    // No server on the bus, or one that refuses: the notification takes the tray's way, which
    // on this display (no tray) says so in the log; a tray click then opens the chat.
    void withoutAServerTheTrayTakesIt_data()
    {
        QTest::addColumn<bool>("refuses");
        QTest::newRow("no server") << false;
        QTest::newRow("server refuses") << true;
    }
    void withoutAServerTheTrayTakesIt()
    {
        QFETCH(bool, refuses);
        if (refuses)
            server->refuseNotify = true;
        else
            server->unregister();
        DesktopIntegration desktop(*context);
        if (desktop.trayAvailable())
            QSKIP("this display has a tray");
        QSignalSpy open(&desktop, &DesktopIntegration::openChatRequested);
        QVERIFY(desktop.notifications()->handle(messageFrom(alice, QStringLiteral("Alice")), alice));
        QTRY_VERIFY(logged.contains(noTray));
        QVERIFY(server->calls.isEmpty());
        desktop.openNotifiedChat();
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.at(0).at(0).toMap().value(QStringLiteral("address")).toByteArray(), alice);
    }
};

int main(int argc, char** argv)
{
    // The bus and the cache folder come before the application: whatever Qt itself opens on the
    // session bus must be this one too, never the desktop's.
    PrivateBus bus;
    QString error;
    if (!bus.start(&error)) {
        qCritical("cannot start a private session bus: %s", qPrintable(error));
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    sessionBus = &bus;
    cacheHome = &cache;
    int result = 0;
    {
        QApplication app(argc, argv);
        TestDesktopDBus test;
        result = QTest::qExec(&test, argc, argv);
    }
    bus.stop();
    return result;
}

#include "tst_desktop_dbus.moc"
