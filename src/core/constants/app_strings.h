#pragma once
// The interface's texts in English and Chinese, looked up by key and language code.

#include <QString>
#include <QStringList>

class AppStrings
{
public:
    // The text of `key` in `language`; a language the table does not hold falls back to English,
    // a key missing from the language falls back to its English text, and a key that no language
    // holds comes back unchanged (so a screen shows something readable rather than nothing).
    static QString get(const QString& key, const QString& language);

    // Whether `language` has its own text for `key` (no fallback applied).
    static bool contains(const QString& key, const QString& language);

    // Every key of the table, in the table's order.
    static QStringList keys();

    // The language codes the table holds ("en", "zh").
    static QStringList languages();
};
