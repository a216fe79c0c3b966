#include "toolkit_language.h"
#include "log_ui.h"

#include "core/state/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTranslator>

ToolkitLanguage::ToolkitLanguage(Language& language, QObject* parent)
    : QObject(parent), _language(language)
{
    connect(&_language, &Language::localeChanged, this, &ToolkitLanguage::_apply);
    _apply();
}

ToolkitLanguage::~ToolkitLanguage()
{
    if (_translator)
        QCoreApplication::removeTranslator(_translator.get());
}

void ToolkitLanguage::attach(QQmlEngine* engine)
{
    _engine = engine;
}

void ToolkitLanguage::_apply()
{
    const bool chinese = _language.locale().startsWith(QLatin1String("zh"));
    const QLocale locale = chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                   : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    if (_translator) {
        QCoreApplication::removeTranslator(_translator.get());
        _translator.reset();
    }
    if (chinese) {
        auto translator = std::make_unique<QTranslator>();
        // "qt" names the toolkit's catalogue of catalogues (base, declarative, ...).
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator.get());
            _translator = std::move(translator);
        } else {
            qCWarning(lcUi) << "the toolkit's Chinese translations are not installed (Debian package qt6-translations-l10n)";
        }
    }
    if (_engine)
        _engine->retranslate();
}
