/*
 * Maps the theme choice between an enum in memory and a word in the preferences store. The two
 * converters undo each other for all three modes, so a stored choice reads back as the mode that
 * was set.
 */
#include "core/state/theme_setting.h"

#include "core/platform/preferences.h"
#include "core/state/action_guard.h"

ThemeSetting::ThemeSetting(Preferences& prefs, QObject* parent) : QObject(parent), _preferences(prefs) {}

void ThemeSetting::load()
{
    _themeMode = themeModeFromText(_preferences.getString(prefTheme));
    Q_EMIT themeModeChanged();
}

void ThemeSetting::setThemeMode(ThemeMode mode)
{
    _themeMode = mode;
    ActionGuard::run("failure_store_theme", [&] { _preferences.setString(prefTheme, themeModeText(mode)); });
    Q_EMIT themeModeChanged();
}

ThemeSetting::ThemeMode ThemeSetting::themeModeFromText(const QString& text)
{
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    return ThemeMode::System;
}

QString ThemeSetting::themeModeText(ThemeMode mode)
{
    switch (mode) {
    // Leaving System to the return after the switch lets a value outside the enum end as "system"
    // too.
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}
