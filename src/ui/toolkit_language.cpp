/*
 * Keeps Qt's default locale and up to two installed translators in step with the program's
 * language. _apply() runs once from the constructor and again on each localeChanged: it sets the
 * locale, removes the old translators, installs new ones for Chinese and last has the attached
 * engine translate its texts again.
 */
#include "toolkit_language.h"
#include "log_ui.h"

#include "core/constants/app_strings.h"
#include "core/state/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTranslator>

namespace {

// The words of the toolkit's own file dialog (its QML, context "FileDialog") that Debian's
// Chinese catalogue of Qt 6.4 does not hold, taken from the program's string table.
class MissingToolkitWords : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // With no file loaded the base class would call itself empty, and installing an empty
    // translator sends no LanguageChange event.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        struct Word
        {
            const char* context;
            const char* source;
            const char* key;
        };
        static constexpr Word words[] = {
            {"FileDialog", "File name", "file_dialog_file_name"},
            {"FileDialog", "Filter", "file_dialog_filter"},
        };
        for (const Word& word : words) {
            // Both must match: "Filter" in another context is left to Qt's catalogue.
            if (qstrcmp(context, word.context) == 0 && qstrcmp(sourceText, word.source) == 0)
                return AppStrings::get(QLatin1String(word.key), QStringLiteral("zh"));
        }
        // A null string makes Qt ask the next translator; a non-null one would end the search.
        return {};
    }
};

} // namespace

ToolkitLanguage::ToolkitLanguage(Language& language, QObject* parent) : QObject(parent), _language(language)
{
    connect(&_language, &Language::localeChanged, this, &ToolkitLanguage::_apply);
    _apply();
}

ToolkitLanguage::~ToolkitLanguage()
{
    // Made by a test beside its application, it can outlive it: then nothing is installed.
    if (!QCoreApplication::instance())
        return;
    for (QTranslator* installed : {_missingWords.get(), _translator.get()}) {
        if (installed)
            QCoreApplication::removeTranslator(installed);
    }
}

void ToolkitLanguage::attach(QQmlEngine* engine) { _engine = engine; }

void ToolkitLanguage::_apply()
{
    // "zh" and "zh_TW" alike become Chinese (China); a locale with another beginning becomes US
    // English.
    const bool chinese = _language.locale().startsWith(QLatin1String("zh"));
    const QLocale locale =
        chinese ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    // Both slots are emptied whatever the new language, so English ends with none installed and a
    // second Chinese run does not stack translators. The loop goes over addresses because it
    // resets the members themselves.
    for (std::unique_ptr<QTranslator>* installed : {&_missingWords, &_translator}) {
        if (*installed) {
            QCoreApplication::removeTranslator(installed->get());
            installed->reset();
        }
    }
    if (chinese) {
        auto translator = std::make_unique<QTranslator>();
        // "qt" names the toolkit's catalogue of catalogues (base, declarative, ...).
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator.get());
            // Kept only after a successful load, since translated() reads this pointer.
            _translator = std::move(translator);
        } else {
            qCWarning(lcUi)
                << "the toolkit's Chinese translations are not installed (Debian package qt6-translations-l10n)";
        }
        // Installed last, so asked first.
        _missingWords = std::make_unique<MissingToolkitWords>();
        QCoreApplication::installTranslator(_missingWords.get());
    }
    // Null during the constructor's run, before attach(), and again once the engine is destroyed.
    if (_engine)
        _engine->retranslate();
}
