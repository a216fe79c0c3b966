// The theme the user chose: exactly "dark" and "light" name those themes and anything else is the
// system's, and the setter stores the text a restart reads back.

#include "core/state/theme_setting.h"
#include "support/state_test_env.h"

#include <QSignalSpy>
#include <QTest>

using state_test::Env;
using Mode = ThemeSetting::ThemeMode;

// Checks both directions between the stored theme text and the mode in memory. One table feeds raw
// texts to load() and expects a mode; the other sets a mode and expects the text, then loads it
// into a second ThemeSetting. A new object takes up the stored value through load(), so each test
// calls that before looking at the mode.
class TestThemeSetting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadReadsTheStoredTheme_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Mode>("mode");
        QTest::newRow("nothing stored") << QString() << Mode::System;
        QTest::newRow("dark") << "dark" << Mode::Dark;
        QTest::newRow("light") << "light" << Mode::Light;
        QTest::newRow("system") << "system" << Mode::System;
        QTest::newRow("Dark in another case is system") << "Dark" << Mode::System;
        QTest::newRow("LIGHT is system") << "LIGHT" << Mode::System;
        QTest::newRow("empty is system") << "" << Mode::System;
        QTest::newRow("padded is system") << " dark" << Mode::System;
    }
    void loadReadsTheStoredTheme()
    {
        QFETCH(QString, stored);
        QFETCH(Mode, mode);
        Env env;
        // Only a null QString skips the write, leaving the key absent. The "" row is empty but not
        // null, so it does store an empty text.
        if (!stored.isNull())
            env.prefs->setString(ThemeSetting::prefTheme, stored);
        ThemeSetting theme(*env.prefs);
        QSignalSpy changed(&theme, &ThemeSetting::themeModeChanged);
        theme.load();
        QCOMPARE(theme.themeMode(), mode);
        // One signal is expected from every load, also in the rows that end at System.
        QCOMPARE(changed.size(), 1);
    }

    void setterStoresWhatARestartReads_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("light") << Mode::Light << "light";
        QTest::newRow("dark") << Mode::Dark << "dark";
        QTest::newRow("system") << Mode::System << "system";
    }
    void setterStoresWhatARestartReads()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, text);
        Env env;
        // The stored start differs from the target, light before dark and dark before the other
        // two, so each row makes a real change.
        env.prefs->setString(ThemeSetting::prefTheme, mode == Mode::Dark ? "light" : "dark");
        ThemeSetting theme(*env.prefs);
        theme.load();
        // Created after load(), so that the signal load() sends is not counted with the setter's.
        QSignalSpy changed(&theme, &ThemeSetting::themeModeChanged);
        theme.setThemeMode(mode);
        QCOMPARE(theme.themeMode(), mode);
        QCOMPARE(changed.size(), 1);
        // Checking the text matters most for System: load() would also give that mode for a
        // missing or misspelt value.
        QCOMPARE(env.reopenPrefs().getString(ThemeSetting::prefTheme), text);

        ThemeSetting restarted(*env.prefs);
        restarted.load();
        QCOMPARE(restarted.themeMode(), mode);
    }
};

QTEST_GUILESS_MAIN(TestThemeSetting)
#include "tst_theme_setting.moc"
