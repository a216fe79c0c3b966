#pragma once
// QML singleton `FileDialogSupport`: opens the program's file dialogs. It checks that a dialog can
// be shown at all (where the desktop offers no native dialog, Qt Quick draws its own from QML
// that needs further QML modules; on an install that lacks one, opening such a dialog does
// nothing, or (Qt 6.4, no file preselected) crashes inside Qt), puts the dialog over the window
// of the control that opened it, starts it in the folder last used for the same kind of file
// (else Pictures or Downloads) and remembers where the user went.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqml.h>
#include <optional>

class QQuickItem;

class FileDialogSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The toolkit dialog's palette, role name to colour ("window", "text", ...), set by the root
    // of the interface from the theme.
    Q_PROPERTY(QVariantMap colours MEMBER _colours NOTIFY coloursChanged)

public:
    using QObject::QObject;

    // What a dialog is for; each kind remembers its own last folder.
    enum Kind {
        SavePicture,  // a picture the program made (the QR code)
        AttachFile,   // picking a file to send
        SaveReceived, // saving a received file
    };
    Q_ENUM(Kind)
    // The preference key a kind's last folder is kept under.
    static QString folderKey(Kind kind);

    // True when the toolkit's own file dialog can be loaded (checked once per engine).
    Q_INVOKABLE bool canOpen();

    // Opens `dialog` (a QtQuick.Dialogs FileDialog) over the window `from` is shown in, in the
    // start folder of `kind`, with `fileName` (if any) offered in it. False when it could not be
    // shown; the caller tells the user.
    Q_INVOKABLE bool open(QObject* dialog, QQuickItem* from, Kind kind, const QString& fileName = QString());
    // Where a dialog of `kind` starts: the folder the last one was accepted in while it still
    // exists, else Pictures (pictures, attachments) or Downloads (received files), else home.
    Q_INVOKABLE QUrl startFolder(Kind kind) const;
    // Called with what the user accepted: its folder is where the next dialog of `kind` starts.
    Q_INVOKABLE void remember(Kind kind, const QUrl& chosen);

    // The local file a URL from a file dialog names, or empty. Qt 6.4's own save dialog gives the
    // chosen path as a URL without the file scheme ("/home/u/x.txt"); that is a local path too.
    static QString localPath(const QUrl& url);

Q_SIGNALS:
    void coloursChanged();

private:
    std::optional<bool> _canOpen;
    QVariantMap _colours;
};
