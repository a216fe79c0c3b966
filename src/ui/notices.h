#pragma once
// QML singleton `Notices`: the one way screens show a notice at the bottom of the window
// (BottomNotice draws it). Copy and group confirmations stay 2 seconds, everything else 4.
// Failures that C++ reports through ActionGuard come here too, in the program's language.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class Notices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int shortMs READ shortMs CONSTANT)
    Q_PROPERTY(int longMs READ longMs CONSTANT)

public:
    static constexpr int shortDurationMs = 2000;
    static constexpr int longDurationMs = 4000;

    explicit Notices(QObject* parent = nullptr);

    int shortMs() const { return shortDurationMs; }
    int longMs() const { return longDurationMs; }

    // Copy and group confirmations.
    Q_INVOKABLE void showShort(const QString& text) { Q_EMIT requested(text, shortDurationMs); }
    // Everything else, failures included.
    Q_INVOKABLE void show(const QString& text) { Q_EMIT requested(text, longDurationMs); }

Q_SIGNALS:
    void requested(const QString& text, int durationMs);
};
