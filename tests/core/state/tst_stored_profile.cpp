// A profile an earlier build wrote (tests/fixtures/profile_settings.ini: language, theme, both
// groups and the backup stamp under their stored keys) opens with its settings, and what the
// program writes back goes under the same keys in the same form.

#include "core/database/app_database.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/state/account_steps.h"
#include "core/state/app_context.h"
#include "core/state/contact_groups.h"
#include "core/state/language.h"
#include "core/state/theme_setting.h"
#include "support/fixtures.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Takes a stored settings file through a full round: load it, change it, check the raw text on
// disk, load it again. The helper builds a context with plain key protection and leaves the other
// options at their defaults. Two contexts run one after the other over the same Preferences and
// AppDatabase, which are passed by reference and so have to outlive both. The first must report
// the values of the copied ini and then changes four of them through setters; the second must
// report the changed values.
std::unique_ptr<AppContext> contextOver(AppDatabase& db, Preferences& prefs)
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    return std::make_unique<AppContext>(db, prefs, std::move(options));
}

} // namespace

class TestStoredProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void earlierSettingsOpenAndStayUnderTheirKeys()
    {
        QTemporaryDir dir;
        const QString iniPath = dir.filePath(QStringLiteral("preferences.ini"));
        QVERIFY(QFile::copy(fixtures::path(QStringLiteral("profile_settings.ini")), iniPath));
        // QFile::copy carries the source's permissions over, so a read-only fixture would give a
        // copy the setters below could not write to.
        QVERIFY(QFile::setPermissions(iniPath, QFile::ReadOwner | QFile::WriteOwner));
        Preferences prefs(iniPath);
        AppDatabase db(dir.filePath(QStringLiteral("ostrel_database.db")));
        {
            // The inner block destroys this context before the ini is read raw and before a second
            // context takes the same database.
            const auto context = contextOver(db, prefs);
            context->init();
            QCOMPARE(context->language().locale(), QStringLiteral("en"));
            QCOMPARE(context->themeSetting().themeMode(), ThemeSetting::ThemeMode::Dark);
            QCOMPARE(context->contactGroups().groupId(), 7);
            QCOMPARE(context->contactGroups().backupGroupId(), 42);
            QVERIFY(context->accountSteps().backupMade());
            QCOMPARE(context->accountSteps().backupMadeAt(), qint64(1'766'232'000'000));

            context->language().setLocale(QStringLiteral("zh"));
            context->themeSetting().setThemeMode(ThemeSetting::ThemeMode::Light);
            context->contactGroups().setGroupId(3);
            context->contactGroups().setBackupGroupId(5);
        }

        // Read as plain INI, not through the program's classes: the keys and forms a profile has.
        QSettings raw(iniPath, QSettings::IniFormat);
        // The whole list is compared, in alphabetical order, so a key that starting or saving
        // adds, drops or renames fails here even if the values are right.
        QCOMPARE(raw.allKeys(),
                 (QStringList{"backup_made_at", "groupid", "groupid_backup", "pref_locale", "pref_theme"}));
        QCOMPARE(raw.value("pref_locale").toString(), QStringLiteral("zh"));
        QCOMPARE(raw.value("pref_theme").toString(), QStringLiteral("light"));
        QCOMPARE(raw.value("groupid").toString(), QStringLiteral("3"));
        QCOMPARE(raw.value("groupid_backup").toString(), QStringLiteral("5"));
        // No setter above touched this entry: it has to survive the rewriting of its neighbours,
        // still as plain decimal digits.
        QCOMPARE(raw.value("backup_made_at").toString(), QStringLiteral("1766232000000"));

        // And the next start reads them back.
        const auto restarted = contextOver(db, prefs);
        restarted->init();
        QCOMPARE(restarted->language().locale(), QStringLiteral("zh"));
        QCOMPARE(restarted->themeSetting().themeMode(), ThemeSetting::ThemeMode::Light);
        QCOMPARE(restarted->contactGroups().groupId(), 3);
        QCOMPARE(restarted->contactGroups().backupGroupId(), 5);
        QVERIFY(restarted->accountSteps().backupMade());
    }
};

QTEST_GUILESS_MAIN(TestStoredProfile)
#include "tst_stored_profile.moc"
