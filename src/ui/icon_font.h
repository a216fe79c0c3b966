#pragma once
// QML singleton `IconFont`: the family of the bundled Material Icons font, registered the first
// time anyone asks, so screens and the desktop side's icons share one copy of it.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class IconFont : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ familyName CONSTANT)

public:
    using QObject::QObject;

    // Registers the font on the first call; the family to put into a QFont or font.family.
    static QString family();

private:
    QString familyName() const { return family(); }
};
