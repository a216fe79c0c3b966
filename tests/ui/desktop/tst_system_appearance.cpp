// The desktop's light or dark preference, followed live: the portal's colour scheme on a real
// session bus (a private dbus-daemon with a stand-in portal on it), else the palette.
#include "support/private_bus.h"
#include "system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

// The portal's settings interface as a desktop serves it, with one setting.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }
};

QPalette paletteOf(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x10, 0x10, 0x10));
    return palette;
}

void changeSetting(QDBusConnection& portal, uint scheme)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                   QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    QVERIFY(portal.send(signal));
}

} // namespace

class TestSystemAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_bus.start(&error), qPrintable(error));
    }

    // What the program starts with: the portal's stated preference wins over the palette; with
    // no preference, or no portal at all, the palette decides.
    void startsWithThePreference_data()
    {
        QTest::addColumn<int>("portal"); // -1: no portal on the bus
        QTest::addColumn<bool>("darkPalette");
        QTest::addColumn<bool>("expected");
        QTest::newRow("prefers dark, light palette") << 1 << false << true;
        QTest::newRow("prefers light, dark palette") << 2 << true << false;
        QTest::newRow("no preference, dark palette (GTK theme)") << 0 << true << true;
        QTest::newRow("no preference, light palette") << 0 << false << false;
        QTest::newRow("no portal, dark palette") << -1 << true << true;
        QTest::newRow("no portal, light palette") << -1 << false << false;
    }
    void startsWithThePreference()
    {
        QFETCH(int, portal);
        QFETCH(bool, darkPalette);
        QFETCH(bool, expected);
        QGuiApplication::setPalette(paletteOf(darkPalette));
        FakePortal fake;
        QDBusConnection service =
            _bus.connect(QStringLiteral("portal-") + QString::fromLatin1(QTest::currentDataTag()));
        if (portal >= 0) {
            fake.scheme = uint(portal);
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        }
        QDBusConnection client = _bus.connect(QStringLiteral("client-") + QString::fromLatin1(QTest::currentDataTag()));
        SystemAppearance appearance(client);
        // The portal answers later than the palette is read: wait for its answer to count.
        if (portal >= 0 && expected != darkPalette)
            QTRY_COMPARE_WITH_TIMEOUT(appearance.dark(), expected, 5000);
        else
            QCOMPARE(appearance.dark(), expected);
        if (portal >= 0) {
            service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            service.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        }
    }

    // Switched on the desktop while the program runs: the portal's signal, and the palette
    // where the portal states nothing.
    void followsChangesLive()
    {
        QGuiApplication::setPalette(paletteOf(false));
        FakePortal fake;
        QDBusConnection service = _bus.connect(QStringLiteral("portal-live"));
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QDBusConnection client = _bus.connect(QStringLiteral("client-live"));
        SystemAppearance appearance(client);
        QSignalSpy changed(&appearance, &SystemAppearance::darkChanged);
        QVERIFY(!appearance.dark());

        changeSetting(service, 1);
        QTRY_VERIFY_WITH_TIMEOUT(appearance.dark(), 5000);
        changeSetting(service, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!appearance.dark(), 5000);
        QCOMPARE(changed.count(), 2);
        // A stated light preference holds against a dark palette...
        QGuiApplication::setPalette(paletteOf(true));
        QCoreApplication::processEvents();
        QVERIFY(!appearance.dark());
        // ...and with no preference the palette decides, at once.
        changeSetting(service, 0);
        QTRY_VERIFY_WITH_TIMEOUT(appearance.dark(), 5000);
        QGuiApplication::setPalette(paletteOf(false));
        QTRY_VERIFY_WITH_TIMEOUT(!appearance.dark(), 5000);
    }

    // The platform theme's own palette, as the process got it at start (ctest runs this under the
    // GTK platform theme with a dark GTK theme): dark with no portal on the bus.
    void platformThemeDecides()
    {
        const QByteArray expected = qgetenv("OSTREL_EXPECT_DARK_PLATFORM");
        if (expected.isEmpty())
            QSKIP("run by tst_system_appearance_gtk under a chosen platform theme");
        QDBusConnection client = _bus.connect(QStringLiteral("client-platform"));
        SystemAppearance appearance(client);
        QCOMPARE(appearance.dark(), expected == "1");
    }

private:
    PrivateBus _bus;
};

QTEST_MAIN(TestSystemAppearance)
#include "tst_system_appearance.moc"
