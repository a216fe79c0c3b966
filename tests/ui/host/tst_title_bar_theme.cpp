/*
 * Checks how an optional theme value becomes a choice for the title bar, with each row of
 * rule_data passed through TitleBarTheme::immersiveDarkMode by rule.
 */
#include "host/title_bar_theme.h"

#include <QtTest>

class TstTitleBarTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("expected"); // -1 unchanged, 0 light, 1 dark

        QTest::newRow("apps use dark theme") << true << 0u << 1;
        QTest::newRow("apps use light theme") << true << 1u << 0;
        QTest::newRow("any other value is not dark") << true << 2u << 0;
        QTest::newRow("value missing leaves the title bar") << false << 0u << -1;
    }

    void rule()
    {
        QFETCH(bool, present);
        QFETCH(quint32, value);
        QFETCH(int, expected);
        // The value column counts only when present is true: the last row's 0 becomes nullopt and
        // must give no answer, while the first row's 0 must give dark.
        const std::optional<std::uint32_t> setting = present ? std::optional<std::uint32_t>(value) : std::nullopt;
        const std::optional<bool> dark = TitleBarTheme::immersiveDarkMode(setting);
        if (expected < 0) {
            QVERIFY(!dark.has_value());
        } else {
            QVERIFY(dark.has_value());
            QCOMPARE(*dark, expected == 1);
        }
    }
};

QTEST_GUILESS_MAIN(TstTitleBarTheme)
#include "tst_title_bar_theme.moc"
