// The string table's lookup rules and completeness, and amount formatting.

#include "core/constants/app_constants.h"
#include "core/constants/app_strings.h"

#include <QRegularExpression>
#include <QTest>

// Table-driven checks: each _data() method fills rows that the method of the same name fetches,
// once per row. The rows state the expected text literally, so a change to the table or to the
// rounding shows up under the row's name.
class TestAppStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("en") << "pay" << "en" << "Pay";
        QTest::newRow("zh") << "myself" << "zh" << QStringLiteral("我自己");
        QTest::newRow("zh fixed theme_mode") << "theme_mode" << "zh" << QStringLiteral("主题");
        QTest::newRow("zh fixed theme_dark") << "theme_dark" << "zh" << QStringLiteral("深色");
        QTest::newRow("zh fixed limit") << "exceed_the_limit" << "zh" << QStringLiteral("超过限制(24000000字节)");
        QTest::newRow("app name same in zh") << "app_name" << "zh" << "Ostrel";
        // A language the table does not know falls back to English for a known key. The empty code
        // and "ZH" below take the same path, since codes are compared exactly.
        QTest::newRow("unknown language gives English") << "pay" << "fr" << "Pay";
        QTest::newRow("empty language gives English") << "wrong_account" << "" << "Wrong Account";
        QTest::newRow("language code is case-sensitive") << "pay" << "ZH" << "Pay";
        // A missing key is returned unchanged, whatever the language, so a caller gets visible
        // text and no error.
        QTest::newRow("unknown key comes back") << "no_such_key" << "zh" << "no_such_key";
        QTest::newRow("unknown key, unknown language") << "no_such_key" << "xx" << "no_such_key";
        QTest::newRow("key is case-sensitive") << "PAY" << "en" << "PAY";
        QTest::newRow("escaped quotes kept")
            << "help_account" << "en"
            << "1. You do not have an account yet, you can choose to create a new account, and a random "
               "account will be created.\n\n2. After creating an account, please enter a number to "
               "protect the account and prevent others from operating the phone to steal the account."
               "\n\n3. Press the back button, there will be a \"MYSELF\" contact in the contact list."
               "\n\n4. Click to enter the \"MYSELF\" chat interface, and click \"Share Account\" in "
               "the menu to send your account to others.\n\n5. After someone adds your account, they "
               "can chat with you privately.";
        // clang-format on
    }
    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::get(key, language), expected);
    }

    // Both languages hold every key with a non-empty text of their own, so no Chinese screen ever
    // falls back to English, and no key is listed twice.
    void everyKeyInBothLanguages()
    {
        const QStringList keys = AppStrings::keys();
        // The screens add their own keys over time; the table never has fewer than its 88 originals.
        QVERIFY(keys.size() >= 88);
        // The set drops duplicates, so the sizes differ as soon as one key is listed twice.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        static const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString& key : keys) {
            for (const QString& lang : AppStrings::languages()) {
                QVERIFY2(AppStrings::contains(key, lang), qPrintable(lang + ':' + key));
                QVERIFY2(!AppStrings::get(key, lang).trimmed().isEmpty(), qPrintable(lang + ':' + key));
            }
            const QString zh = AppStrings::get(key, QStringLiteral("zh"));
            const QString en = AppStrings::get(key, QStringLiteral("en"));
            // Only the program's name is the same in both; every other Chinese text is Chinese and
            // keeps the English text's paragraph structure.
            if (key != QLatin1String("app_name"))
                QVERIFY2(zh.contains(han), qPrintable(key));
            // Equal counts of line breaks stand for equal paragraphs; a translation that joins two
            // of them fails here.
            QCOMPARE(zh.count(QLatin1Char('\n')), en.count(QLatin1Char('\n')));
        }
    }

    void formatAmount_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("expected");

        // A whole coin is 1'000'000'000 units, so 10'000'000 units make 0.01. From there upwards
        // two decimals are used, below it four.
        QTest::newRow("zero") << qint64(0) << "0.00";
        QTest::newRow("one cent") << qint64(10'000'000) << "0.01";
        // The number of places is chosen from the unrounded amount: 0.009999999 is under a cent,
        // gets four places and only then rounds up to 0.0100.
        QTest::newRow("just below a cent uses four places") << qint64(9'999'999) << "0.0100";
        QTest::newRow("half a cent") << qint64(5'000'000) << "0.0050";
        QTest::newRow("rounded to cents") << qint64(1'234'567'890) << "1.23";
        // Any negative amount lies below the one cent limit, so it gets four places however large
        // it is, as the -5.0000 row shows too.
        QTest::newRow("negative uses four places") << qint64(-30'000'000) << "-0.0300";
        QTest::newRow("one unit") << qint64(1) << "0.0000";
        QTest::newRow("no thousands separators") << qint64(1'234'567'000'000'000) << "1234567.00";
        // 9223372036854775807 units are 9223372036.854775807, which rounds to .85; the row guards
        // against overflow at the top of the range.
        QTest::newRow("largest amount") << std::numeric_limits<qint64>::max() << "9223372036.85";
        QTest::newRow("large negative") << qint64(-5'000'000'000) << "-5.0000";
    }
    void formatAmount()
    {
        QFETCH(qint64, units);
        QFETCH(QString, expected);
        QCOMPARE(AppConstants::formatAmount(units), expected);
    }

    // The user's locale must not turn "." into "," or add grouping.
    void formatAmountIgnoresLocale()
    {
        // Copies the current default, because setDefault() changes it for the whole process and
        // later tests would inherit it.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // 1234.56789 rounds to 1234.57; formatted by German rules it would have a decimal comma.
        const QString text = AppConstants::formatAmount(1'234'567'890'000);
        // Restored before the comparison, since a failing QCOMPARE returns from the method at
        // once.
        QLocale::setDefault(before);
        QCOMPARE(text, QStringLiteral("1234.57"));
    }
};

QTEST_GUILESS_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
