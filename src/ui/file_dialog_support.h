#pragma once
// QML singleton `FileDialogSupport`: whether a file dialog can be shown at all. Where the desktop
// offers no native dialog, Qt Quick draws its own from QML that needs further QML modules; on an
// install that lacks one, opening such a dialog does nothing, or (Qt 6.4, no file preselected)
// crashes inside Qt. Screens ask here first and tell the user instead.

#include <QObject>
#include <QtQml/qqml.h>
#include <optional>

class FileDialogSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // True when the toolkit's own file dialog can be loaded (checked once per engine).
    Q_INVOKABLE bool canOpen();

private:
    std::optional<bool> _canOpen;
};
