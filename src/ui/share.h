#pragma once
// QML singleton `Share`: sharing a text on a desktop, which has no share sheet: the text goes to
// the clipboard and a short notice says so.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class Share : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Copies `body`; `subject` has no place on a clipboard and is not used.
    Q_INVOKABLE void text(const QString& body, const QString& subject = {});

    // The notice shown after a share, in the current language.
    Q_INVOKABLE QString copiedText() const;
};
