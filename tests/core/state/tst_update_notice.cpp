// The update banner's state: shown only for a version code above the program's own, kept hidden
// once dismissed, and opening only http and https links.

#include "core/state/update_notice.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Offers hand-built announcements to an UpdateNotice and checks what it shows, which signals it
// sends and which links it lets through. The helper's defaults make a complete announcement; a
// test passes std::nullopt for a field the server left out. The number given to the constructor is
// the program's own version code, which offer() measures the announced code against. A link is
// never really opened here: openLink() reports its result and sends openUrlRequested, and a spy
// catches that signal.
RemoteAppInfo info(qint64 code, std::optional<QString> link = QStringLiteral("https://example.org/get"),
                   std::optional<QString> name = QStringLiteral("2.0"),
                   std::optional<QString> desc = QStringLiteral("Faster sync"))
{
    RemoteAppInfo i;
    i.verCode = code;
    i.verName = std::move(name);
    i.verDesc = std::move(desc);
    i.verLink = std::move(link);
    return i;
}
} // namespace

class TestUpdateNotice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyAHigherCodeShows_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("visible");
        QTest::newRow("older") << qint64(4) << false;
        QTest::newRow("same") << qint64(5) << false;
        QTest::newRow("next") << qint64(6) << true;
        // Needs 64 bits: cut down to a signed 32-bit number it would be -727379968, below 5, and
        // the banner would stay hidden.
        QTest::newRow("far ahead") << qint64(1'000'000'000'000) << true;
        // Compared by size without the sign, 6 would beat 5 and show the banner.
        QTest::newRow("negative") << qint64(-6) << false;
    }
    void onlyAHigherCodeShows()
    {
        QFETCH(qint64, code);
        QFETCH(bool, visible);
        UpdateNotice notice(5);
        QSignalSpy changed(&notice, &UpdateNotice::changed);
        notice.offer(info(code));
        QCOMPARE(notice.visible(), visible);
        // An offer that shows nothing must not send changed() either.
        QCOMPARE(changed.size(), visible ? 1 : 0);
        if (visible) {
            QCOMPARE(notice.versionCode(), code);
            QCOMPARE(notice.versionName(), QStringLiteral("2.0"));
            QCOMPARE(notice.description(), QStringLiteral("Faster sync"));
        }
    }

    void theProgramsOwnCodeIsTheBuildsCode()
    {
        // Without an argument the notice uses the build's own code, so both sides of the limit are
        // taken from ownVersionCode() and hold whatever that number is.
        UpdateNotice notice;
        notice.offer(info(UpdateNotice::ownVersionCode()));
        QVERIFY(!notice.visible());
        notice.offer(info(UpdateNotice::ownVersionCode() + 1));
        QVERIFY(notice.visible());
    }

    // Servers announce on every connection: a dismissed version stays dismissed.
    void dismissedStaysHiddenUntilANewerOne()
    {
        UpdateNotice notice(1);
        notice.offer(info(3));
        notice.dismiss();
        QVERIFY(!notice.visible());
        // Dismissing 3 moves the limit up from 1 to 3: a repeated 3 stays hidden, and so does 2,
        // although it is newer than the program. Only 4 shows again.
        notice.offer(info(3));
        notice.offer(info(2));
        QVERIFY(!notice.visible());
        notice.offer(info(4, std::nullopt, QStringLiteral("4.0")));
        QVERIFY(notice.visible());
        QCOMPARE(notice.versionName(), QStringLiteral("4.0"));
        // An older announcement from another server does not replace the newer one shown.
        notice.offer(info(3, std::nullopt, QStringLiteral("3.0")));
        QCOMPARE(notice.versionName(), QStringLiteral("4.0"));
    }

    void onlyHttpLinksOpen_data()
    {
        QTest::addColumn<std::optional<QString>>("link");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::newRow("https") << std::optional<QString>(QStringLiteral("https://example.org/get?v=2"))
                               << QStringLiteral("https://example.org/get?v=2");
        QTest::newRow("http") << std::optional<QString>(QStringLiteral("http://example.org"))
                              << QStringLiteral("http://example.org");
        // The expected text is the trimmed link in QUrl's normal form, with scheme and host in
        // lower case.
        QTest::newRow("upper-case scheme, blanks around")
            << std::optional<QString>(QStringLiteral("  HTTPS://Example.org/x  "))
            << QStringLiteral("https://example.org/x");
        QTest::newRow("javascript") << std::optional<QString>(QStringLiteral("javascript:alert(1)")) << QString();
        QTest::newRow("javascript disguised")
            << std::optional<QString>(QStringLiteral(" JaVaScRiPt:fetch('//x')")) << QString();
        QTest::newRow("file") << std::optional<QString>(QStringLiteral("file:///C:/Windows/System32/calc.exe"))
                              << QString();
        QTest::newRow("UNC path") << std::optional<QString>(QStringLiteral("\\\\server\\share\\setup.exe"))
                                  << QString();
        QTest::newRow("data") << std::optional<QString>(QStringLiteral("data:text/html,<script>1</script>"))
                              << QString();
        QTest::newRow("ftp") << std::optional<QString>(QStringLiteral("ftp://example.org/setup.exe")) << QString();
        // Without a scheme QUrl reads this as a relative path, so no http is assumed for it.
        QTest::newRow("no scheme") << std::optional<QString>(QStringLiteral("example.org/get")) << QString();
        // The scheme is allowed, but three slashes leave the host empty, and that alone is enough
        // to refuse the link.
        QTest::newRow("no host") << std::optional<QString>(QStringLiteral("https:///path")) << QString();
        // An empty link and an absent one are separate inputs with the same result.
        QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
        QTest::newRow("none") << std::optional<QString>() << QString();
    }
    void onlyHttpLinksOpen()
    {
        QFETCH(std::optional<QString>, link);
        QFETCH(QString, opened);
        UpdateNotice notice(1);
        notice.offer(info(2, link));
        // A refused link does not hide the news: the banner shows in every row, only without
        // something to open.
        QVERIFY(notice.visible());
        QCOMPARE(notice.canOpenLink(), !opened.isEmpty());
        QSignalSpy open(&notice, &UpdateNotice::openUrlRequested);
        // canOpenLink() and openLink() have to agree, and a refusal must send no signal, not one
        // with an empty URL.
        QCOMPARE(notice.openLink(), !opened.isEmpty());
        QCOMPARE(open.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(open.at(0).at(0).toUrl().toString(), opened);
    }

    void nothingOpensWhileHidden()
    {
        UpdateNotice notice(9);
        // The link itself would pass; code 9 equals the program's own, so being hidden is the one
        // reason for the refusal.
        notice.offer(info(9, QStringLiteral("https://example.org")));
        QSignalSpy open(&notice, &UpdateNotice::openUrlRequested);
        QVERIFY(!notice.openLink());
        QCOMPARE(open.size(), 0);
    }

    // Bad input from the server: the banner gets one line of plain text of a bounded size.
    void serverTextsAreOneBoundedLine()
    {
        UpdateNotice notice(1);
        notice.offer(info(2, std::nullopt, QStringLiteral("<h1>9.9</h1>\n\u202Eevil"),
                          QString(5000, QLatin1Char('d')) + QStringLiteral("\nend")));
        // The line break and U+202E, which would turn the reading direction around, each become
        // one space, hence two blanks before the last word. The tags stay as literal characters.
        QCOMPARE(notice.versionName(), QStringLiteral("<h1>9.9</h1>  evil"));
        // 5004 characters go in, 5000 letters and then a line break with three more, and exactly
        // the maximum length comes out.
        QCOMPARE(notice.description().size(), UpdateNotice::maxDescriptionLength);
        QVERIFY(!notice.description().contains(QLatin1Char('\n')));
        // Code 3 replaces the shown 2, and its missing texts must empty the old ones; otherwise
        // the banner would describe version 3 with the words for 2.
        notice.offer(info(3, std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(notice.visible());
        QVERIFY(notice.versionName().isEmpty());
        QVERIFY(notice.description().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdateNotice)
#include "tst_update_notice.moc"
