#include "file_dialog_support.h"
#include "log_ui.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>

bool FileDialogSupport::canOpen()
{
    if (_canOpen)
        return *_canOpen;
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return true; // nothing to check against: let the dialog try
    // The module the toolkit's own file and folder dialogs are built on (their file list).
    QQmlComponent probe(engine);
    probe.setData("import QtQml\nimport Qt.labs.folderlistmodel\nQtObject {}\n", QUrl());
    _canOpen = probe.status() == QQmlComponent::Ready;
    if (!*_canOpen)
        qCWarning(lcUi).noquote() << "file dialogs cannot be shown:" << probe.errorString().trimmed();
    return *_canOpen;
}
