// The interface language: read from the store at start, stored by the setter, its texts by key,
// and the choice told apart from a load, since only a choice rewrites what is written in it.

#include "core/constants/app_strings.h"
#include "core/state/action_guard.h"
#include "core/state/language.h"
#include "support/state_test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using state_test::Env;

class TestLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadReadsTheStoredLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("locale");
        QTest::newRow("nothing stored") << QString() << "zh";
        QTest::newRow("English") << "en"
                                 << "en";
        QTest::newRow("Chinese") << "zh"
                                 << "zh";
    }
    void loadReadsTheStoredLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        Env env;
        if (!stored.isNull())
            env.prefs->setString(Language::prefLocale, stored);
        Language language(*env.prefs);
        QSignalSpy changed(&language, &Language::localeChanged);
        QSignalSpy chosen(&language, &Language::localeChosen);
        language.load();
        QCOMPARE(language.locale(), locale);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(chosen.size(), 0); // a load is no choice: nothing is rewritten at start
    }

    void trFollowsTheLanguage()
    {
        Env env;
        Language language(*env.prefs);
        language.load();
        QCOMPARE(language.tr(QStringLiteral("pay")), QStringLiteral("支付"));
        language.setLocale(QStringLiteral("en"));
        QCOMPARE(language.tr(QStringLiteral("pay")), QStringLiteral("Pay"));
        language.setLocale(QStringLiteral("de"));
        QCOMPARE(language.tr(QStringLiteral("pay")), QStringLiteral("Pay"));
        QCOMPARE(language.tr(QStringLiteral("nope")), QStringLiteral("nope"));

        QSignalSpy changed(&language, &Language::localeChanged);
        QSignalSpy chosen(&language, &Language::localeChosen);
        language.setLocale(QStringLiteral("zh"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(env.reopenPrefs().getString(Language::prefLocale), QStringLiteral("zh"));
        const QVariantMap strings = language.property("strings").toMap();
        QCOMPARE(strings.size(), AppStrings::keys().size());
        QCOMPARE(strings.value(QStringLiteral("theme_system")).toString(), QStringLiteral("跟随系统"));
    }

    // A store that cannot be written is reported; the language still changes in memory, and
    // nothing is rewritten in a language that was not kept.
    void storeFailureIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Preferences broken(dir.filePath(QStringLiteral("blocker/preferences.ini")));
        Language language(broken);
        language.load();
        QSignalSpy failed(&ActionGuard::instance(), &ActionGuard::failed);
        QSignalSpy changed(&language, &Language::localeChanged);
        QSignalSpy chosen(&language, &Language::localeChosen);

        language.setLocale(QStringLiteral("en"));
        QCOMPARE(language.locale(), QStringLiteral("en"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("failure_apply_language"));
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
