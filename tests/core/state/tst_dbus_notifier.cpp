// Notifications through the desktop's notification service, against a fake server on a private
// bus: what the server is told for each importance (title, text without any message content,
// icon, urgency, sound), that nothing is sent where there is no server and that a refusal comes
// back for the tray, that only a click on one of our own notifications opens a chat, that a burst
// of messages of one sender ends as one notification, and that a server the bus starts on demand
// counts as there.

#include "core/state/dbus_notifier.h"
#include "core/state/notification_center.h"
#include "core/platform/preferences.h"
#include "support/fake_notification_service.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

const QByteArray alice(32, '\x11');
const QByteArray bob(32, '\x22');
const QString appName = QStringLiteral("Ostrel");

QString iconUri(int index) { return QStringLiteral("file:///icons/%1.png").arg(index); }

// What the program hands over for a message of `senderName`: the same path the desktop takes.
DesktopNotification notificationOf(const QString& senderName, std::optional<QString> text, qint64 importance = 2,
                                   qint64 icon = 0, const QByteArray& sender = alice)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
    struct : Notifier
    {
        void show(const DesktopNotification&) override {}
    } nowhere;
    NotificationCenter center(prefs, nowhere);
    NewMessageNotification event;
    event.senderName = senderName;
    event.notifyText = std::move(text);
    event.importance = importance;
    event.icon = icon;
    return center.notificationFor(event, sender).value();
}

// The notification server a private bus starts on demand: it writes the title and icon of
// each notification to `record`, one line each, and ends shortly after.
int serveNotifications(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString record = QString::fromLocal8Bit(argv[2]);
    QDBusConnection bus =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"), QStringLiteral("starter"));
    FakeNotificationService fake;
    if (!fake.registerOn(bus))
        return 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (fake.calls.isEmpty())
            return;
        QFile file(record);
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (const auto& call : std::as_const(fake.calls))
            file.write((call.summary + QLatin1Char('\t') + call.appIcon + QLatin1Char('\n')).toUtf8());
        file.close();
        poll.stop();
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
    });
    poll.start(20);
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    return app.exec();
}
} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestDBusNotifier : public QObject
{
    Q_OBJECT

    PrivateBus bus;
    QDBusConnection serverConnection{QString()};
    QDBusConnection programConnection{QString()};
    std::unique_ptr<FakeNotificationService> server;
    std::unique_ptr<DBusNotifier> notifier;

    // Sends `n` and waits until the server has answered it.
    bool deliver(const DesktopNotification& n)
    {
        QSignalSpy delivered(notifier.get(), &DBusNotifier::delivered);
        return notifier->notify(n) && delivered.wait(5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(bus.start(&error), qPrintable(error));
        serverConnection = bus.connect(QStringLiteral("server"));
        programConnection = bus.connect(QStringLiteral("program"));
        QVERIFY(serverConnection.isConnected());
        QVERIFY(programConnection.isConnected());
    }
    void init()
    {
        server = std::make_unique<FakeNotificationService>();
        QVERIFY(server->registerOn(serverConnection));
        notifier = std::make_unique<DBusNotifier>(programConnection, appName);
        notifier->setIconSource(iconUri);
    }
    void cleanup()
    {
        notifier.reset();
        server->unregister();
        server.reset();
    }
    void cleanupTestCase()
    {
        const qint64 pid = bus.processId();
        bus.stop();
        QVERIFY(pid > 0);
        QCOMPARE(bus.processId(), 0);
    }

    void whatTheServerIsTold_data()
    {
        QTest::addColumn<qint64>("importance");
        QTest::addColumn<qint64>("icon");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("urgency");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<int>("iconShown");
        const std::optional<QString> none;
        QTest::newRow("medium: silent, low") << qint64(1) << qint64(3) << std::optional<QString>(QStringLiteral("Work"))
                                             << true << QStringLiteral("Work") << 0 << false << 3;
        QTest::newRow("high, no own text")
            << qint64(2) << qint64(0) << none << true << QStringLiteral("New message arrived") << 1 << true << 0;
        QTest::newRow("urgent: critical") << qint64(3) << qint64(8) << std::optional<QString>(QStringLiteral("Boss"))
                                          << true << QStringLiteral("Boss") << 2 << true << 8;
        QTest::newRow("unknown importance counts as high")
            << qint64(7) << qint64(42) << none << false << QStringLiteral("New message arrived") << 1 << true << 0;
        const std::optional<QString> tagged(QStringLiteral("<b>R&D</b>"));
        QTest::newRow("markup server: escaped") << qint64(2) << qint64(1) << tagged << true
                                                << QStringLiteral("&lt;b&gt;R&amp;D&lt;/b&gt;") << 1 << true << 1;
        QTest::newRow("plain server: as typed")
            << qint64(2) << qint64(1) << tagged << false << QStringLiteral("<b>R&D</b>") << 1 << true << 1;
    }
    void whatTheServerIsTold()
    {
        QFETCH(qint64, importance);
        QFETCH(qint64, icon);
        QFETCH(std::optional<QString>, text);
        QFETCH(bool, markup);
        QFETCH(QString, body);
        QFETCH(int, urgency);
        QFETCH(bool, sound);
        QFETCH(int, iconShown);
        if (!markup)
            server->capabilities.removeAll(QStringLiteral("body-markup"));
        // The title is plain text to every server: it arrives as it is.
        const QString sender = QStringLiteral("Tom & <Jerry>");
        QVERIFY(deliver(notificationOf(sender, text, importance, icon)));

        QCOMPARE(server->calls.size(), 1);
        const FakeNotificationService::Call& call = server->calls.first();
        QCOMPARE(call.appName, appName);
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, sender);
        QCOMPARE(call.body, body);
        QCOMPARE(call.appIcon, iconUri(iconShown));
        QCOMPARE(call.expireTimeout, -1);
        QVERIFY(call.actions.size() % 2 == 0);
        QCOMPARE(call.actions.value(0), QStringLiteral("default"));

        // The protocol wants the urgency as a byte; servers drop a hint of another type.
        const QVariant u = call.hints.value(QStringLiteral("urgency"));
        QCOMPARE(u.metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(int(u.value<uchar>()), urgency);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.ostrel.Ostrel"));
        QCOMPARE(call.hints.contains(QStringLiteral("sound-name")), sound);
        QCOMPARE(call.hints.value(QStringLiteral("suppress-sound")).toBool(), !sound);
        if (sound)
            QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    }

    // Without a server nothing is sent and nothing waits: the caller shows it in the tray at once.
    void noServerMeansNotSent()
    {
        server->unregister();
        const DesktopNotification n = notificationOf(QStringLiteral("Alice"), std::nullopt);
        QSignalSpy failed(notifier.get(), &DBusNotifier::failed);
        QVERIFY(!notifier->available());
        QVERIFY(!notifier->notify(n));

        DBusNotifier nowhere(QDBusConnection(QStringLiteral("never connected")), appName);
        QVERIFY(!nowhere.available());
        QVERIFY(!nowhere.notify(n));

        // Back on the bus, the same notifier finds it again.
        QVERIFY(server->registerOn(serverConnection));
        QVERIFY(notifier->available());
        QVERIFY(deliver(n));
        QCOMPARE(server->calls.size(), 1);
        QCOMPARE(failed.size(), 0);
    }

    // A server that refuses gives the notification back; the next one is tried afresh.
    void refusalGivesTheNotificationBack_data()
    {
        QTest::addColumn<bool>("refuseCapabilities");
        QTest::newRow("notification refused") << false;
        QTest::newRow("capabilities refused") << true;
    }
    void refusalGivesTheNotificationBack()
    {
        QFETCH(bool, refuseCapabilities);
        server->refuseNotify = !refuseCapabilities;
        server->refuseCapabilities = refuseCapabilities;
        QSignalSpy failed(notifier.get(), &DBusNotifier::failed);
        QSignalSpy delivered(notifier.get(), &DBusNotifier::delivered);
        QVERIFY(notifier->notify(notificationOf(QStringLiteral("Alice"), QStringLiteral("Work"))));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.size(), 1);
        const auto back = failed.at(0).at(0).value<DesktopNotification>();
        QCOMPARE(back.title, QStringLiteral("Alice"));
        QCOMPARE(back.text, QStringLiteral("Work"));
        QCOMPARE(back.senderAddress, alice);
        QVERIFY(server->calls.isEmpty());

        server->refuseNotify = false;
        server->refuseCapabilities = false;
        QVERIFY(deliver(notificationOf(QStringLiteral("Bob"), std::nullopt, 2, 0, bob)));
        QCOMPARE(server->calls.size(), 1);
        QCOMPARE(server->calls.first().summary, QStringLiteral("Bob"));
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(failed.size(), 1);
    }

    // The server tells every program of every click: only a click on the body of one of our own
    // notifications, sent by the server itself, names a sender.
    void onlyOurOwnClicksCount()
    {
        QVERIFY(deliver(notificationOf(QStringLiteral("Alice"), std::nullopt, 2, 0, alice)));
        QVERIFY(deliver(notificationOf(QStringLiteral("Bob"), std::nullopt, 2, 0, bob)));
        const uint aliceId = server->calls.at(0).id;
        const uint bobId = server->calls.at(1).id;
        QSignalSpy clicked(notifier.get(), &DBusNotifier::clicked);

        // Another program on the bus claims a click of ours; it arrives before the real ones.
        QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
        QDBusMessage forged = QDBusMessage::createSignal(
            FakeNotificationService::path, FakeNotificationService::service, QStringLiteral("ActionInvoked"));
        forged << aliceId << QStringLiteral("default");
        QVERIFY(impostor.send(forged));
        QVERIFY(impostor.interface()->isServiceRegistered(FakeNotificationService::service).value());

        server->click(aliceId + bobId + 100);            // another program's notification
        server->click(aliceId, QStringLiteral("reply")); // not the notification itself
        server->click(bobId);
        QVERIFY(clicked.wait(5000));
        // A pause, not a wait: the other clicks must not be taken for ours.
        QTest::qWait(50);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toByteArray(), bob);

        // Closed by the user: its id is gone, and the sender's next notification is a new one.
        server->closeByUser(aliceId);
        server->click(aliceId);
        server->click(bobId);
        QTRY_COMPARE(clicked.size(), 2);
        QCOMPARE(clicked.at(1).at(0).toByteArray(), bob);
        QVERIFY(deliver(notificationOf(QStringLiteral("Alice"), std::nullopt, 2, 0, alice)));
        QCOMPARE(server->calls.last().replacesId, 0u);
        server->click(server->calls.last().id);
        QTRY_COMPARE(clicked.size(), 3);
        QCOMPARE(clicked.at(2).at(0).toByteArray(), alice);
    }

    // Messages of one sender replace that sender's notification, also when they come faster than
    // the server answers; other senders keep their own.
    void oneNotificationPerSender()
    {
        notifier->notify(notificationOf(QStringLiteral("Alice"), QStringLiteral("first")));
        notifier->notify(notificationOf(QStringLiteral("Alice"), QStringLiteral("second")));
        notifier->notify(notificationOf(QStringLiteral("Alice"), QStringLiteral("third")));
        notifier->notify(notificationOf(QStringLiteral("Bob"), QStringLiteral("hello"), 2, 0, bob));
        QTRY_VERIFY(!server->calls.isEmpty() && server->calls.last().body == QStringLiteral("third"));
        // A pause, not a wait: no fourth call may follow.
        QTest::qWait(50);

        QStringList bodies;
        for (const auto& call : std::as_const(server->calls))
            bodies << call.body;
        QCOMPARE(bodies, (QStringList{QStringLiteral("first"), QStringLiteral("hello"), QStringLiteral("third")}));
        QCOMPARE(server->calls.at(2).replacesId, server->calls.at(0).id);
        QCOMPARE(server->open.size(), 2);

        QVERIFY(deliver(notificationOf(QStringLiteral("Bob"), QStringLiteral("again"), 2, 0, bob)));
        QCOMPARE(server->calls.last().replacesId, server->calls.at(1).id);
        QCOMPARE(server->open.size(), 2);
    }

    // Several desktops start their notification server with the first notification: a server the
    // bus can start counts as there, and the notification reaches it. Without an icon source the
    // program's own icon is named.
    void serverStartedOnDemand()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("calls.txt"));
        PrivateBus onDemand;
        QVERIFY(onDemand.addStartableService(FakeNotificationService::service, QCoreApplication::applicationFilePath(),
                                             {QStringLiteral("--serve-notifications"), record}));
        QString error;
        QVERIFY2(onDemand.start(&error), qPrintable(error));
        QDBusConnection connection = onDemand.connect(QStringLiteral("on-demand program"));
        QVERIFY(!connection.interface()->isServiceRegistered(FakeNotificationService::service).value());

        DBusNotifier started(connection, appName);
        QVERIFY(started.available());
        QSignalSpy delivered(&started, &DBusNotifier::delivered);
        QSignalSpy failed(&started, &DBusNotifier::failed);
        QVERIFY(started.notify(notificationOf(QStringLiteral("Alice"), std::nullopt)));
        QVERIFY(delivered.wait(10000));
        QCOMPARE(failed.size(), 0);
        QFile file(record);
        QTRY_VERIFY_WITH_TIMEOUT(file.exists() && file.size() > 0, 5000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("Alice\texample.ostrel.Ostrel\n"));
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--serve-notifications") == 0)
        return serveNotifications(argc, argv);
    QCoreApplication app(argc, argv);
    TestDBusNotifier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbus_notifier.moc"
