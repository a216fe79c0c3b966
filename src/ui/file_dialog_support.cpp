#include "file_dialog_support.h"
#include "log_ui.h"

#include "core/platform/preferences.h"
#include "core/state/app_context.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QFont>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <exception>

namespace {

// QtQuick.Dialogs' FileDialog.SaveFile.
constexpr int saveFileMode = 2;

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

// The popups shown on the window's overlay that are of `type`.
QList<QObject*> shownPopups(QQuickWindow* window, const char* type)
{
    QList<QObject*> found;
    QQuickItem* root = window->contentItem();
    if (!root)
        return found;
    for (QQuickItem* layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* popupItem : layer->childItems()) {
            QObject* popup = popupItem->parent();
            if (popupItem->isVisible() && popup && popup->inherits(type))
                found << popup;
        }
    }
    return found;
}

// The toolkit's own dialog that has just been opened.
QObject* openedDialogImpl(QQuickWindow* window)
{
    const QList<QObject*> dialogs = shownPopups(window, "QQuickFileDialogImpl");
    return dialogs.isEmpty() ? nullptr : dialogs.first();
}

QQuickItem* findItem(QQuickItem* item, const char* property)
{
    if (!item)
        return nullptr;
    if (item->property(property).isValid())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, property))
            return found;
    return nullptr;
}

void writePalette(QObject* object, const QVariantMap& colours)
{
    for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
        QQmlProperty role(object, QStringLiteral("palette.") + it.key());
        if (role.isValid())
            role.write(it.value());
    }
}

void writePaletteBelow(QQuickItem* item, const QVariantMap& colours)
{
    writePalette(item, colours);
    for (QQuickItem* child : item->childItems())
        writePaletteBelow(child, colours);
}

// The toolkit's dialog is drawn in the toolkit's plain style, from the palette, with the program's
// controls inside: left alone it is a light dialog with light-theme words in the dark theme, and
// its selected row is white on pale blue. It gets the program's colours at each opening, and the
// folder bar keeps the folders' own case.
void styleDialogImpl(QObject* impl, const QVariantMap& colours)
{
    writePalette(impl, colours);
    auto* popupItem = impl->property("contentItem").value<QQuickItem*>();
    QQuickItem* frame = popupItem ? popupItem->parentItem() : nullptr;
    // Items made before a theme change keep what they inherited then (the rows of the file list
    // stayed dark on dark): every item is given the colours, and rows made later inherit them.
    if (frame)
        writePaletteBelow(frame, colours);
    if (QQuickItem* bar = findItem(frame, "upButton")) {
        QFont font = bar->property("font").value<QFont>();
        font.setCapitalization(QFont::MixedCase);
        bar->setProperty("font", font);
        // Its background is a plain white rectangle whatever the palette says.
        if (auto* background = bar->property("background").value<QQuickItem*>())
            background->setProperty("color", colours.value(QStringLiteral("base")));
    }
    // The box of its buttons is painted in a colour of its own, a lighter block in the dark
    // theme: it shows the dialog behind it instead.
    if (QQuickItem* buttons = findItem(frame, "standardButtons")) {
        if (auto* background = buttons->property("background").value<QQuickItem*>())
            background->setProperty("color", QColor(Qt::transparent));
    }
}

// Keeps the name in a save dialog while the user moves between folders: the toolkit's dialog
// empties it at each move, as no desktop's dialog does. A child of the dialog it watches.
class NameKeeper : public QObject
{
    Q_OBJECT

public:
    explicit NameKeeper(QObject* impl) : QObject(impl), _impl(impl)
    {
        setObjectName(QStringLiteral("ostrelNameKeeper"));
        connect(impl, SIGNAL(selectedFileChanged(QUrl)), this, SLOT(nameChanged()));
        connect(impl, SIGNAL(currentFolderChanged(QUrl)), this, SLOT(folderChanged()));
        nameChanged();
    }

public Q_SLOTS:
    void nameChanged()
    {
        const QString current = _impl->property("fileName").toString();
        if (!current.isEmpty())
            _name = current;
    }
    void folderChanged()
    {
        // Once the dialog is done with its own reaction to the move.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!_name.isEmpty() && _impl->property("fileName").toString().isEmpty())
                    _impl->setProperty("fileName", _name);
            },
            Qt::QueuedConnection);
    }

private:
    QObject* _impl;
    QString _name;
};

void keepNameAcrossFolders(QObject* impl)
{
    if (auto* keeper = impl->findChild<NameKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        keeper->nameChanged();
    else
        new NameKeeper(impl);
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
    QString folder =
        existingFolder(kind == SaveReceived ? QStandardPaths::DownloadLocation : QStandardPaths::PicturesLocation);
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
    const QUrl file = fileName.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(fileName));
    dialog->setProperty("currentFolder", folder);
    if (!file.isEmpty())
        dialog->setProperty("selectedFile", file);
    QQuickWindow* window = from ? from->window() : nullptr;
    // The tooltip of the button that opened it would stay over the dialog: the pointer is
    // still on the button.
    if (window)
        for (QObject* tip : shownPopups(window, "QQuickToolTip"))
            QMetaObject::invokeMethod(tip, "close");
    QMetaObject::invokeMethod(dialog, "open");
    if (!dialog->property("visible").toBool())
        return false;
    if (QObject* impl = window ? openedDialogImpl(window) : nullptr) {
        styleDialogImpl(impl, _colours);
        // Opened again, the toolkit's dialog moves to the start folder after taking the offered
        // name, which empties the name: it is offered once more.
        if (!file.isEmpty() && impl->property("selectedFile").toUrl() != file)
            impl->setProperty("selectedFile", file);
        if (dialog->property("fileMode").toInt() == saveFileMode)
            keepNameAcrossFolders(impl);
    }
    return true;
}

#include "file_dialog_support.moc"
