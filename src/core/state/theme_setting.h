#pragma once
// The theme the user chose: the system's, light or dark, kept in the preferences store. Which
// colours that gives is the interface's business (AppTheme); this holds only the choice.
//
// Lives on the UI thread. load() passes a failing store to its caller; setThemeMode(), which
// QML calls, reports a store that cannot be written as a notice (ActionGuard) instead. The mode
// has changed in memory by then.

#include <QObject>
#include <QString>

class Preferences;

class ThemeSetting : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    static inline const QString prefTheme = QStringLiteral("pref_theme");

    // The system's theme until load(); prefs must outlive the setting.
    explicit ThemeSetting(Preferences& prefs, QObject* parent = nullptr);

    // Reads the stored choice and notifies.
    void load();

    ThemeMode themeMode() const { return _themeMode; }
    // Assigns, stores, then notifies (also when the mode did not change).
    void setThemeMode(ThemeMode mode);

    // "dark" and "light" (exactly, case-sensitive) name those themes; any other text is system.
    static ThemeMode themeModeFromText(const QString& text);
    static QString themeModeText(ThemeMode mode);

Q_SIGNALS:
    void themeModeChanged();

private:
    Preferences& _preferences;
    ThemeMode _themeMode = ThemeMode::System;
};
