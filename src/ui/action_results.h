#pragma once
// What the screens' file and backup actions hand back: small value types whose fields QML reads
// by name (and QML tooling checks), instead of maps of untyped entries.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtQml/qqml.h>

// The outcome of opening or sharing a received file.
struct FileActionResult
{
    Q_GADGET
    QML_VALUE_TYPE(fileActionResult)
    Q_PROPERTY(bool ok MEMBER ok)
    Q_PROPERTY(bool dangerous MEMBER dangerous)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString error MEMBER error)

public:
    bool ok = false;
    bool dangerous = false; // a type that could run: nothing was written or opened
    QString path;           // the written file, empty when writing failed
    QString error;          // the system's text when it failed
};

// What a paste would attach: a file copied in a file manager, or a picture encoded as PNG.
struct AttachmentRead
{
    Q_GADGET
    QML_VALUE_TYPE(attachmentRead)
    Q_PROPERTY(bool present MEMBER present)
    Q_PROPERTY(QUrl url MEMBER url)
    Q_PROPERTY(QByteArray bytes MEMBER bytes)
    Q_PROPERTY(QString name MEMBER name)

public:
    bool present = false; // there is something to attach
    QUrl url;             // the copied file, or empty for a picture
    QByteArray bytes;     // the picture
    QString name;         // the picture's name
};

// The outcome of making a backup string.
struct BackupResult
{
    Q_GADGET
    QML_VALUE_TYPE(backupResult)
    Q_PROPERTY(QString outcome MEMBER outcome)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString backup MEMBER backup)

public:
    QString outcome; // "empty" (no password: nothing done), "failed" or "done"
    QString message; // why it failed
    QString backup;  // the string, when done
};
