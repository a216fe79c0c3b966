#include "file_dialog_support.h"
#include "log_ui.h"

#include "core/platform/preferences.h"
#include "core/state/app_context.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <exception>

namespace {

Preferences* preferences()
{
    AppContext* context = AppContext::published();
    return context ? &context->preferences() : nullptr;
}

QString existingFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

QString FileDialogSupport::folderKey(Kind kind)
{
    switch (kind) {
    case SavePicture:
        return QStringLiteral("file_dialog_folder_picture");
    case AttachFile:
        return QStringLiteral("file_dialog_folder_attach");
    case SaveReceived:
        break;
    }
    return QStringLiteral("file_dialog_folder_received");
}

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

QString FileDialogSupport::localPath(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
        return QDir::cleanPath(url.path());
    return QString();
}

QUrl FileDialogSupport::startFolder(Kind kind) const
{
    if (const Preferences* prefs = preferences()) {
        try {
            const QString last = prefs->getString(folderKey(kind));
            if (!last.isEmpty() && QFileInfo(last).isDir())
                return QUrl::fromLocalFile(last);
        } catch (const std::exception&) {
            // an unreadable store only costs the remembered folder
        }
    }
    QString folder = existingFolder(kind == SaveReceived ? QStandardPaths::DownloadLocation
                                                     : QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

void FileDialogSupport::remember(Kind kind, const QUrl& chosen)
{
    const QString path = localPath(chosen);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    Preferences* prefs = preferences();
    if (!prefs || folder.isEmpty())
        return;
    try {
        prefs->setString(folderKey(kind), folder);
    } catch (const std::exception& error) {
        qCWarning(lcUi) << "the folder of the file dialog is not remembered:" << error.what();
    }
}

bool FileDialogSupport::open(QObject* dialog, QQuickItem* from, Kind kind, const QString& fileName)
{
    if (!dialog || !canOpen())
        return false;
    // The dialog looks for its window once, when it is created; a dialog declared in a screen
    // built before the screen was put into the window has none and would never show.
    if (QQuickWindow* window = from ? from->window() : nullptr)
        dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(window)));
    const QUrl folder = startFolder(kind);
    dialog->setProperty("currentFolder", folder);
    if (!fileName.isEmpty())
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(fileName)));
    QMetaObject::invokeMethod(dialog, "open");
    return dialog->property("visible").toBool();
}
