#include "attachment_files.h"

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
#include <QLoggingCategory>
#include <QMimeData>
#include <QStandardPaths>

bool AttachmentFiles::isDangerous(const QString& name)
{
    return AttachmentSafety::isDangerous(name);
}

QString AttachmentFiles::plainFileName(const QString& name)
{
    return AttachmentSafety::plainFileName(name);
}

QString AttachmentFiles::shownName(const QString& name)
{
    return UntrustedText::withoutFormatCharacters(name);
}

bool AttachmentFiles::isPicture(const QString& mimeType)
{
    return mimeType.startsWith(QLatin1String("image/"));
}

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
    result.path = AttachmentSafety::writeToPrivateFolder(bytes, name, &result.error);
    if (result.path.isEmpty())
        return result;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(result.path))) {
        result.error = QStringLiteral("No application can open this file");
        return result;
    }
    result.ok = true;
    return result;
}

namespace {

// The local file a URL from a file dialog names. Qt 6.4's own save dialog gives the chosen path
// as a URL without the file scheme ("/home/u/x.txt"); that is a local path too.
QString localPath(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
        return QDir::cleanPath(url.path());
    return QString();
}

} // namespace

QString AttachmentFiles::saveAs(const QByteArray& bytes, const QUrl& target)
{
    const QString path = localPath(target);
    if (path.isEmpty())
        return QStringLiteral("not a local file");
    return AttachmentSafety::saveAs(bytes, path);
}

QUrl AttachmentFiles::defaultSaveFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

QUrl AttachmentFiles::defaultSaveUrl(const QString& name)
{
    return QUrl::fromLocalFile(QDir(defaultSaveFolder().toLocalFile()).filePath(AttachmentSafety::plainFileName(name)));
}

FileActionResult AttachmentFiles::shareFile(const QByteArray& bytes, const QString& name, const QString& mimeType)
{
    FileActionResult result;
    auto* mime = new QMimeData;
    mime->setText(name);
    if (isPicture(mimeType)) {
        const QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            mime->setImageData(image);
    }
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
    if (path.isEmpty() || !QFileInfo(path).isFile() || AttachmentSafety::isDangerous(path))
        return false;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    mime->setText(QFileInfo(path).fileName());
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

namespace {

AttachmentRead attachment(const QByteArray& bytes, const QString& name)
{
    AttachmentRead read;
    read.present = true;
    read.bytes = bytes;
    read.name = name;
    read.extension = AttachmentSafety::extensionOf(name);
    read.mimeType = AttachmentSafety::mediaTypeForExtension(read.extension);
    return read;
}

AttachmentRead failedRead(const QString& error, const QString& name = QString())
{
    AttachmentRead read;
    read.present = true;
    read.error = error;
    read.name = name;
    return read;
}

} // namespace

AttachmentRead AttachmentFiles::readForSending(const QUrl& url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return failedRead(QStringLiteral("not_a_file"));
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isDir())
        return failedRead(QStringLiteral("not_a_file"));
    QByteArray bytes;
    const QString error = AttachmentSafety::readForSending(path, &bytes);
    if (!error.isEmpty())
        return failedRead(error, QFileInfo(path).fileName());
    return attachment(bytes, QFileInfo(path).fileName());
}

AttachmentRead AttachmentFiles::clipboardAttachment()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return {};
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                return readForSending(url);
    }
    if (mime->hasImage()) {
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
        const QString name = QStringLiteral("pasted-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".png");
        if (png.size() > AttachmentSafety::maxSendBytes)
            return failedRead(QStringLiteral("too_big"), name);
        return attachment(png, name);
    }
    return {};
}
