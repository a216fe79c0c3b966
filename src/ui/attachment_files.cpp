/*
 * Turns attachment bytes, file URLs and clipboard contents into files on disk, clipboard data or
 * small result values for the chat page. Nothing is kept between calls: each one works from its
 * arguments, the clipboard and the disk. Opening and sharing both test the name for a dangerous
 * type before writing to the private folder, and the path they return can later go to
 * shareWrittenFile. Outgoing files take the other direction: clipboardAttachment or firstLocalFile
 * finds one, and describe gathers what the preview needs from the URL or the pasted bytes.
 */
#include "attachment_files.h"
#include "file_dialog_support.h"

#include "core/services/attachment_safety.h"
#include "core/services/untrusted_text.h"
#include "log_ui.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeData>
#include <QStandardPaths>

bool AttachmentFiles::isDangerous(const QString& name) { return AttachmentSafety::isDangerous(name); }

QString AttachmentFiles::plainFileName(const QString& name) { return AttachmentSafety::plainFileName(name); }

QString AttachmentFiles::shownName(const QString& name) { return UntrustedText::withoutFormatCharacters(name); }

bool AttachmentFiles::isPicture(const QString& mimeType) { return mimeType.startsWith(QLatin1String("image/")); }

// There is no larger unit, so 5242880 bytes gives "5120.0 KB". QString::number ignores the user's
// locale, so the decimal sign is always a point.
QString AttachmentFiles::sizeText(qint64 length)
{
    return QString::number(double(length) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

FileActionResult AttachmentFiles::openFile(const QByteArray& bytes, const QString& name, const QString& mimeType)
{
    Q_UNUSED(mimeType) // the system picks the application by the written name, as for any file
    FileActionResult result;
    if (AttachmentSafety::isDangerous(name)) {
        // Never written for opening: the page offers Save as with a warning instead.
        result.dangerous = true;
        return result;
    }
    // An empty path is the sign of a failed write; the reason is then already in result.error.
    result.path = AttachmentSafety::writeToPrivateFolder(bytes, name, &result.error);
    if (result.path.isEmpty())
        return result;
    // The path stays set when the system refuses, so the page can still share the file that was
    // written.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(result.path))) {
        result.error = QStringLiteral("No application can open this file");
        return result;
    }
    result.ok = true;
    return result;
}

QString AttachmentFiles::saveAs(const QByteArray& bytes, const QUrl& target)
{
    const QString path = FileDialogSupport::localPath(target);
    if (path.isEmpty())
        return QStringLiteral("not a local file");
    return AttachmentSafety::saveAs(bytes, path);
}

FileActionResult AttachmentFiles::shareFile(const QByteArray& bytes, const QString& name, const QString& mimeType)
{
    FileActionResult result;
    // The clipboard takes ownership only in setMimeData below, so a return before that call has to
    // delete this object.
    auto* mime = new QMimeData;
    mime->setText(name);
    if (isPicture(mimeType)) {
        // The declared type is only a hint: bytes that do not decode add no image, and the share
        // goes on with the name and the file.
        const QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            mime->setImageData(image);
    }
    // For a dangerous name the file step is left out, yet the name still reaches the clipboard as
    // text: the result is ok with an empty path.
    if (!AttachmentSafety::isDangerous(name)) {
        result.path = AttachmentSafety::writeToPrivateFolder(bytes, name, &result.error);
        if (result.path.isEmpty()) {
            delete mime;
            return result;
        }
        mime->setUrls({QUrl::fromLocalFile(result.path)});
    }
    QGuiApplication::clipboard()->setMimeData(mime);
    result.ok = true;
    return result;
}

bool AttachmentFiles::shareWrittenFile(const QString& path)
{
    // The path comes from the caller and the file may have gone since it was written, so its
    // existence and type are tested again here.
    if (path.isEmpty() || !QFileInfo(path).isFile() || AttachmentSafety::isDangerous(path))
        return false;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    mime->setText(QFileInfo(path).fileName());
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

AttachmentRead AttachmentFiles::clipboardAttachment()
{
    // The clipboard owns this object, so it is only read here and never deleted.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return {};
    AttachmentRead read;
    // Files are looked for before image data, so a clipboard that offers both attaches the copied
    // file itself. If the URLs are all remote or name folders, the search falls through to the
    // image.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
                read.present = true;
                read.url = url;
                return read;
            }
    }
    if (mime->hasImage()) {
        // A clipboard image that cannot be converted comes out null and counts as nothing to
        // attach.
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            qCWarning(lcUi) << "a pasted picture could not be encoded";
            return {};
        }
        // Local time to the second: a paste at 14:07:09 gets a name ending in "-140709.png", and
        // two within the same second get the same name.
        const QString name = QStringLiteral("pasted-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".png");
        read.present = true;
        read.bytes = png;
        read.name = name;
        return read;
    }
    return {};
}

QUrl AttachmentFiles::firstLocalFile(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            return url;
    return {};
}

QVariantMap AttachmentFiles::describe(const QUrl& file, const QByteArray& bytes, const QString& name)
{
    QString shown = name;
    qint64 length = bytes.size();
    if (!file.isEmpty()) {
        const QFileInfo info(file.toLocalFile());
        shown = info.fileName();
        // -1 marks a URL that is not a local regular file. It also keeps tooBig false, so a caller
        // has to check length as well.
        length = file.isLocalFile() && info.isFile() ? info.size() : -1;
    }
    // The type follows from the name's extension alone; the contents are not looked at.
    const QString mimeType = AttachmentSafety::mediaTypeForExtension(AttachmentSafety::extensionOf(shown));
    QVariantMap facts{{QStringLiteral("name"), shownName(shown)},
                      {QStringLiteral("length"), length},
                      {QStringLiteral("mimeType"), mimeType},
                      {QStringLiteral("picture"), isPicture(mimeType)},
                      {QStringLiteral("tooBig"), length > AttachmentSafety::maxSendBytes}};
    // A picture file's size as shown (turned as its orientation says), read from its header only:
    // the preview loads it at the size it is drawn, never at more than its own.
    if (!file.isEmpty() && length >= 0 && isPicture(mimeType)) {
        QImageReader reader(file.toLocalFile());
        QSize size = reader.size();
        // This bit is set for turns of 90 and of 270 degrees, mirrored or not, so a stored 4000 x
        // 3000 picture turned by 90 is reported as 3000 x 4000. A header that gives no size leaves
        // both values at -1.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        facts.insert(QStringLiteral("width"), size.width());
        facts.insert(QStringLiteral("height"), size.height());
    }
    return facts;
}
