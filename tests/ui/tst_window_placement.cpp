// The window's first size fits the screen's free area at any size and scale, and a restart
// brings it back as it was left: size, place, maximised.
#include "core/platform/preferences.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitsTheScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // A first start: the preferred size where it fits, centred.
        QTest::newRow("first start, 1920x1080") << QRect() << QRect(0, 0, 1920, 1040) << QRect(320, 160, 1280, 720);
        // 1280x800 with a panel: narrower and lower than the screen, nothing cut off.
        QTest::newRow("first start, 1280x800") << QRect() << QRect(0, 27, 1280, 773) << QRect(32, 54, 1216, 720);
        // A 2560-pixel screen at scale 2 is 1280x720 logical pixels.
        QTest::newRow("first start, scale 2") << QRect() << QRect(0, 0, 1280, 720) << QRect(32, 18, 1216, 684);
        // Never below the window's minimum, even on a tiny screen.
        QTest::newRow("first start, tiny") << QRect() << QRect(0, 0, 320, 480) << QRect(-20, -60, 360, 600);
        // As it was left.
        QTest::newRow("saved, fits") << QRect(100, 80, 900, 700) << QRect(0, 0, 1920, 1040) << QRect(100, 80, 900, 700);
        // Half off the right edge (a smaller monitor now): moved back whole.
        QTest::newRow("saved, half off") << QRect(1500, 500, 900, 700) << QRect(0, 0, 1920, 1040)
                                         << QRect(1020, 340, 900, 700);
        // Larger than the screen is now: shrunk to fit and moved in.
        QTest::newRow("saved, too big") << QRect(0, 0, 2400, 1400) << QRect(0, 0, 1280, 773) << QRect(0, 0, 1216, 734);
        // On a monitor no longer there: its size, centred on this one.
        QTest::newRow("saved, off every screen")
            << QRect(4000, 0, 800, 700) << QRect(0, 0, 1920, 1040) << QRect(560, 170, 800, 700);
    }
    void fitsTheScreen()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::fit(saved, available, QSize(360, 600)), expected);
    }

    // A real window: moved and resized, closed, and a new one (the next start) comes back the
    // same; maximised comes back maximised, with the size it had before.
    void restartsAsLeft()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Preferences prefs(dir.filePath(QStringLiteral("preferences.ini")));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect chosen(available.x() + 40, available.y() + 30, 700, 620);
        {
            QQuickWindow window;
            window.setMinimumSize(QSize(360, 600));
            WindowPlacement placement(window, prefs);
            QVERIFY(!placement.restore());
            QVERIFY(available.contains(window.geometry()));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(chosen);
            QTRY_COMPARE(window.geometry(), chosen);
            window.close();
        }
        QRect normal;
        {
            QQuickWindow window;
            window.setMinimumSize(QSize(360, 600));
            WindowPlacement placement(window, prefs);
            QVERIFY(!placement.restore());
            QCOMPARE(window.geometry(), chosen);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            normal = window.geometry();
            window.showMaximized();
            QTRY_VERIFY(window.windowStates() & Qt::WindowMaximized);
            window.close();
        }
        QCOMPARE(prefs.getInt(WindowPlacement::prefMaximized), 1);
        QQuickWindow window;
        window.setMinimumSize(QSize(360, 600));
        WindowPlacement placement(window, prefs);
        QVERIFY(placement.restore());
        // The size to come back to when it is no longer maximised.
        QCOMPARE(window.geometry(), normal);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"
