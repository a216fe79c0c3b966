#pragma once
// The interface language and its texts: the language code the user chose (kept in the
// preferences store) and every string-table text in it, for QML and for C++ callers.
//
// Lives on the UI thread. load() passes a failing store to its caller; setLocale(), which QML
// calls, reports a store that cannot be written as a notice (ActionGuard) instead, because an
// exception must not unwind through the QML engine. The code has changed in memory by then.

#include <QObject>
#include <QString>
#include <QVariantMap>

class Preferences;

class Language : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    // Every text of the current language by key, for QML bindings that must follow a language
    // change (a binding on tr() alone is not re-evaluated, as a method call has no NOTIFY).
    Q_PROPERTY(QVariantMap strings READ strings NOTIFY localeChanged)

public:
    static inline const QString prefLocale = QStringLiteral("pref_locale");
    static inline const QString defaultLocale = QStringLiteral("zh");

    // Chinese until load(); prefs must outlive the language.
    explicit Language(Preferences& prefs, QObject* parent = nullptr);

    // Reads the stored language (Chinese when none is stored) and notifies.
    void load();

    QString locale() const { return _locale; }
    // Assigns, stores, then notifies (also when the code did not change).
    void setLocale(const QString& code);

    // The text of `key` in the current language (English, then the key itself, as fallbacks).
    // From C++ pass a QString: a bare string literal selects QObject's static tr() instead.
    Q_INVOKABLE QString tr(const QString& key) const;
    QVariantMap strings() const;

Q_SIGNALS:
    void localeChanged();
    // The user's choice was stored (setLocale, not load): what is written in the language,
    // such as the own contact's remark, follows it. Emitted before localeChanged().
    void localeChosen();

private:
    Preferences& _preferences;
    QString _locale = defaultLocale;
};
