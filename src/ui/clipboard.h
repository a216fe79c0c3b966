#pragma once
// QML singleton `Clipboard`: puts a text on the system clipboard (QML has no clipboard of its own).

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE QString text() const;
};
