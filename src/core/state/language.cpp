/*
 * Holds the current language code in memory and passes it to the string table at each lookup, so
 * no text is cached here and localeChanged() only has to make bindings read again.
 */
#include "core/state/language.h"

#include "core/constants/app_strings.h"
#include "core/platform/preferences.h"
#include "core/state/action_guard.h"

Language::Language(Preferences& prefs, QObject* parent) : QObject(parent), _preferences(prefs) {}

void Language::load()
{
    _locale = _preferences.getString(prefLocale, defaultLocale);
    Q_EMIT localeChanged();
}

void Language::setLocale(const QString& code)
{
    // Assigned before the write, so handlers of both signals already read the new code, and a
    // failed write still switches the texts but skips localeChosen().
    _locale = code;
    if (ActionGuard::run("failure_apply_language", [&] { _preferences.setString(prefLocale, code); }))
        Q_EMIT localeChosen();
    Q_EMIT localeChanged();
}

QString Language::tr(const QString& key) const { return AppStrings::get(key, _locale); }

QVariantMap Language::strings() const
{
    // Built anew on each read, with one lookup per key; for a single text tr() costs far less.
    QVariantMap map;
    for (const QString& key : AppStrings::keys())
        map.insert(key, AppStrings::get(key, _locale));
    return map;
}
