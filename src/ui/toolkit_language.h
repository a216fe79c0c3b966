#pragma once
// The toolkit's own words (the buttons and labels of its dialogs) and its forms of dates and
// numbers follow the program's language: Qt's own translations are loaded while Chinese is
// chosen, and taken away again for English, together with the program's own words for what
// Qt's catalogue leaves untranslated. Lives on the UI thread beside the language.

#include <QObject>
#include <QPointer>
#include <memory>

class Language;
class QQmlEngine;
class QTranslator;

class ToolkitLanguage : public QObject
{
    Q_OBJECT

public:
    explicit ToolkitLanguage(Language& language, QObject* parent = nullptr);
    ~ToolkitLanguage() override;

    // The engine whose texts are translated again when the language changes.
    void attach(QQmlEngine* engine);
    // Whether Qt's translations for the current language are loaded (false for English, and
    // where the translation files are not installed).
    bool translated() const { return _translator != nullptr; }

private:
    void _apply();

    Language& _language;
    QPointer<QQmlEngine> _engine;
    std::unique_ptr<QTranslator> _translator;
    std::unique_ptr<QTranslator> _missingWords;
};
