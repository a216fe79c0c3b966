// The address QR code: what the item draws, on screen and in the saved PNG, must decode back to
// the text with an independent decoder (zbarimg), at error correction L and the smallest version.
#include "qr_code_item.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

namespace {

const QString address = QStringLiteral("MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXWu");

// What zbarimg reads from the picture at `path`: every symbol's text, or empty when none.
QString decode(const QString& path)
{
    QProcess zbar;
    zbar.start(QStringLiteral(OSTREL_ZBARIMG), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(20000))
        return QStringLiteral("<zbarimg did not finish>");
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TstQrCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QStringLiteral(OSTREL_ZBARIMG)).isExecutable(), "zbarimg (zbar-tools) is needed");
        QVERIFY(_dir.isValid());
    }

    void savedPictureDecodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        // Byte mode at level L holds 17, 32, 53 bytes in versions 1 to 3: the address needs 3
        // (level M would need 4), so the version tells the level and the automatic choice apart.
        QTest::newRow("address") << address << 3;
        QTest::newRow("one character") << QStringLiteral("M") << 1;
        QTest::newRow("17 bytes fill version 1") << QString(17, QLatin1Char('a')) << 1;
        QTest::newRow("18 bytes need version 2") << QString(18, QLatin1Char('a')) << 2;
        QTest::newRow("300 bytes need version 11") << QString(QStringLiteral("3xYz9").repeated(60)) << 11;
    }
    void savedPictureDecodes()
    {
        QFETCH(QString, text);
        QFETCH(int, version);
        QrCodeItem item;
        item.setText(text);
        QCOMPARE(item.version(), version);
        QCOMPARE(item.moduleCount(), 17 + 4 * version);
        const QString path =
            _dir.filePath(QStringLiteral("saved_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(item.saveAsPng(QUrl::fromLocalFile(path)));
        QCOMPARE(decode(path), text);
    }

    // The on-screen drawing: the item in a real window, grabbed as the user sees it.
    void onScreenDrawingDecodes()
    {
        QQuickView view;
        view.setColor(Qt::white);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Ostrel\nItem { width: 240; height: 240\n"
                          "  QrCodeItem { objectName: \"qr\"; x: 20; y: 20 } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* rootItem = qobject_cast<QQuickItem*>(root.get());
        rootItem->setParentItem(view.contentItem());
        auto* qr = rootItem->findChild<QrCodeItem*>(QStringLiteral("qr"));
        QVERIFY(qr);
        QCOMPARE(qr->width(), 200.0);
        QCOMPARE(qr->height(), 200.0);
        QCOMPARE(qr->margin(), 10);
        qr->setText(address);
        view.resize(240, 240);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QImage grabbed;
        QTRY_VERIFY_WITH_TIMEOUT((grabbed = view.grabWindow(), !grabbed.isNull()), 5000);
        const QString path = _dir.filePath(QStringLiteral("screen.png"));
        QVERIFY(grabbed.save(path));
        QCOMPARE(decode(path), address);
    }

    // Black modules on a transparent ground inside a quiet zone of the margin's share.
    void drawingKeepsQuietZoneAndColours()
    {
        QrCodeItem item;
        item.setText(address);
        const QImage image = item.toImage(200);
        QCOMPARE(image.size(), QSize(200, 200));
        int dark = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QColor c = image.pixelColor(x, y);
                const bool inQuietZone = x < 10 || y < 10 || x >= 190 || y >= 190;
                if (inQuietZone)
                    QVERIFY2(c.alpha() == 0, qPrintable(QStringLiteral("quiet zone drawn at %1,%2").arg(x).arg(y)));
                if (c.alpha() != 0) {
                    QCOMPARE(c.rgb() & 0xFFFFFF, 0u);
                    ++dark;
                }
            }
        }
        // The finder patterns alone cover 3 x 49 modules' worth of area; a blank picture fails.
        QVERIFY(dark > 3 * 33 * 36);
    }

    void nothingToDrawOrSave()
    {
        QrCodeItem item;
        QCOMPARE(item.moduleCount(), 0);
        QVERIFY(!item.saveAsPng(QUrl::fromLocalFile(_dir.filePath(QStringLiteral("empty.png")))));
        QVERIFY(!QFileInfo::exists(_dir.filePath(QStringLiteral("empty.png"))));
        // Beyond what version 40 holds at level L (2953 bytes).
        item.setText(QString(3000, QLatin1Char('x')));
        QCOMPARE(item.moduleCount(), 0);
        QVERIFY(!item.saveAsPng(QUrl::fromLocalFile(_dir.filePath(QStringLiteral("too_long.png")))));
        item.setText(address);
        QVERIFY(!item.saveAsPng(QUrl::fromLocalFile(_dir.filePath(QStringLiteral("missing/folder/qr.png")))));
    }

private:
    QTemporaryDir _dir;
};

QTEST_MAIN(TstQrCode)
#include "tst_qr_code.moc"
