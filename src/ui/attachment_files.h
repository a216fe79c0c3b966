#pragma once
// QML singleton `AttachmentFiles`: the chat page's dealings with files and the system. Received
// files are written only under their plain name into the user's private folder for them
// (AttachmentSafety::privateFolder), and are handed to the
// system's default application only when their type cannot run as a program; everything else is
// offered for saving. What a paste would attach is found here; reading it is the chat input's.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include "action_results.h"

#include <QVariantMap>
#include <QtQml/qqml.h>

class AttachmentFiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static bool isDangerous(const QString& name);
    Q_INVOKABLE static QString plainFileName(const QString& name);
    Q_INVOKABLE static bool isPicture(const QString& mimeType);
    // A received file's name as the page shows it: without the invisible format characters the
    // written name loses too (a right-to-left override would show "exe.png" for "gnp.exe").
    Q_INVOKABLE static QString shownName(const QString& name);
    // The bubble's size line: bytes / 1024 with one decimal, then " KB" (1536 gives "1.5 KB").
    Q_INVOKABLE static QString sizeText(qint64 length);

    // Writes the file into the private folder and asks the system to open it. Never opens a
    // dangerous type. Gives ok, dangerous, path and error: error is the system's text when the
    // system did not open it (the page then offers sharing the written file), or the failure of
    // writing (then path is empty).
    Q_INVOKABLE FileActionResult openFile(const QByteArray& bytes, const QString& name, const QString& mimeType);
    // Writes to the file the user chose in a save dialog, exactly where it points. "" or the
    // failure's text.
    Q_INVOKABLE QString saveAs(const QByteArray& bytes, const QUrl& target);

    // A desktop's share: the file is written into the private folder (not when its type could
    // run) and put on the clipboard as a file, with the picture itself when it is one. Gives
    // ok, path and error.
    Q_INVOKABLE FileActionResult shareFile(const QByteArray& bytes, const QString& name, const QString& mimeType);
    // Puts an already written file on the clipboard (the "Share" action after a failed open).
    Q_INVOKABLE bool shareWrittenFile(const QString& path);

    // What a paste would attach: a picture on the clipboard (as PNG, named
    // "pasted-<date>-<time>.png") or the first local file copied in a file manager; not present
    // when the clipboard holds neither (a plain text paste then goes to the field).
    Q_INVOKABLE static AttachmentRead clipboardAttachment();
    // The first of dropped URLs that names a local file (not a folder); empty when none does.
    Q_INVOKABLE static QUrl firstLocalFile(const QList<QUrl>& urls);
    // What the preview before a send shows of a local file (`file`), or else of a pasted picture
    // (`bytes` named `name`): name, length, mimeType, picture (whether it is shown as one) and
    // tooBig (over the send limit). A file that cannot be looked at gives length -1.
    Q_INVOKABLE static QVariantMap describe(const QUrl& file, const QByteArray& bytes, const QString& name);
};
