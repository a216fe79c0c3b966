#pragma once
// The rules for files that arrive as attachments or leave as them: the media type a file is sent
// with, the plain name a received file is written under, which names must never be handed to the
// system's "open" (they would run as programs), and writing a received file to disk.
//
// Everything here is about names and bytes the other party chose, so nothing trusts them: a name
// never leaves the folder it is written into, and a name that the system would run is refused
// before anything asks the system to open it.

#include <QByteArray>
#include <QString>
#include <QStringList>

class AttachmentSafety
{
public:
    // Files above this size are not read into memory for sending (the message service's limit).
    static constexpr qint64 maxSendBytes = 25'165'824;

    // The part of `fileName` after its last "." (the whole name when it has none).
    static QString extensionOf(const QString& fileName);
    // The media type an attachment is sent with, from its extension compared in lower case:
    // "image/<ext>" for jpg, jpeg, png, gif, webp and bmp, "application/pdf" for pdf,
    // "application/octet-stream" for anything else.
    static QString mediaTypeForExtension(const QString& extension);

    // The name a received file is written under: without invisible format characters
    // (bidirectional controls, zero-width characters: UntrustedText), its last path part (either
    // slash), with characters no file system accepts in a name replaced by "_", trailing dots and
    // spaces dropped (Windows drops them itself), a reserved device name (CON, NUL, COM0-9,
    // CONIN$, ...) prefixed with "_", and "attachment" for a name left empty or made only of dots.
    static QString plainFileName(const QString& name);

    // True when the system's default application for the name would run it as a program or a
    // script (exe, bat, msi, ps1, js, jar, lnk, sh, desktop, ...). The type is the extension of
    // the name with trailing dots and spaces dropped, compared case-insensitively.
    static bool isDangerous(const QString& name);
    // The extensions counted as dangerous, in lower case.
    static const QStringList& dangerousExtensions();

    // Writes `bytes` into `folder` under plainFileName(name) as a new file, readable by its owner
    // only. The file is created exclusively and a link at its name is never followed: when the
    // name is taken (by a file or a link), "name (1).ext", "name (2).ext", ... is used instead.
    // Gives the path written, or an empty path and the failure in `error`.
    static QString writeIntoFolder(const QByteArray& bytes, const QString& name, const QString& folder,
                                   QString* error = nullptr);

    // The folder received files are written into for opening or sharing: private to the user
    // (0700), in the per-user runtime folder where the system has one, else the per-user cache
    // (on Windows and macOS the temporary folder, which is already per-user). Created when
    // missing; an existing one must be a folder of this user (not a link), and loses any access
    // of others. Gives an empty path and the failure in `error` when it cannot be had.
    static QString privateFolder(QString* error = nullptr);
    // writeIntoFolder into privateFolder().
    static QString writeToPrivateFolder(const QByteArray& bytes, const QString& name, QString* error = nullptr);

    // Writes `bytes` to exactly `path` (the user chose it), replacing a file there, and marks it
    // as coming from the internet where the system keeps such a mark (Windows). Gives "" on
    // success, else the failure's text.
    static QString saveAs(const QByteArray& bytes, const QString& path);

    // Reads a file the user picked for sending into `bytes`. A file larger than maxSendBytes is
    // refused as tooBig without being read; one that cannot be read gives the system's text.
    struct ReadResult
    {
        enum class Outcome { read, tooBig, unreadable };
        Outcome outcome = Outcome::read;
        QString error; // the system's text, when unreadable
    };
    static ReadResult readForSending(const QString& path, QByteArray* bytes);
};
