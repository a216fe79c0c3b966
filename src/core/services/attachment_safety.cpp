#include "core/services/attachment_safety.h"

#include "core/services/untrusted_text.h"
#include "core/services/zone_identifier.h"
#include "core/platform/log_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Names the system's default handler would execute, interpret, install or mount (a mounted disk
// image shows its programs without the internet mark), on Windows, Linux desktops and macOS.
// clang-format off
const QStringList kDangerous = {
    // Windows programs, installers and shell links
    QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("scr"), QStringLiteral("pif"),
    QStringLiteral("cpl"), QStringLiteral("msi"), QStringLiteral("msp"), QStringLiteral("mst"),
    QStringLiteral("msc"), QStringLiteral("dll"), QStringLiteral("ocx"), QStringLiteral("sys"),
    QStringLiteral("drv"), QStringLiteral("lnk"), QStringLiteral("url"), QStringLiteral("scf"),
    QStringLiteral("inf"), QStringLiteral("reg"), QStringLiteral("hta"), QStringLiteral("chm"),
    QStringLiteral("application"), QStringLiteral("appref-ms"), QStringLiteral("gadget"),
    QStringLiteral("xbap"), QStringLiteral("appx"), QStringLiteral("appxbundle"),
    QStringLiteral("msix"), QStringLiteral("msixbundle"), QStringLiteral("library-ms"),
    QStringLiteral("settingcontent-ms"), QStringLiteral("search-ms"), QStringLiteral("diagcab"),
    QStringLiteral("mcf"), QStringLiteral("ins"), QStringLiteral("isp"), QStringLiteral("shb"),
    QStringLiteral("shs"), QStringLiteral("vsmacros"),
    // Office add-ins and databases that run their code when opened
    QStringLiteral("xll"), QStringLiteral("ade"), QStringLiteral("adp"), QStringLiteral("mde"),
    QStringLiteral("accde"),
    // Windows scripts
    QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("ps1"), QStringLiteral("psm1"),
    QStringLiteral("psd1"), QStringLiteral("ps1xml"), QStringLiteral("psc1"), QStringLiteral("vbs"),
    QStringLiteral("vbe"), QStringLiteral("js"), QStringLiteral("jse"), QStringLiteral("wsf"),
    QStringLiteral("wsh"), QStringLiteral("wsc"), QStringLiteral("ws"), QStringLiteral("sct"),
    QStringLiteral("msh"), QStringLiteral("msh1"), QStringLiteral("msh2"), QStringLiteral("mshxml"),
    QStringLiteral("msh1xml"), QStringLiteral("msh2xml"), QStringLiteral("ps2"),
    QStringLiteral("ps2xml"), QStringLiteral("psc2"),
    // disk images that open by mounting
    QStringLiteral("iso"), QStringLiteral("img"), QStringLiteral("vhd"), QStringLiteral("vhdx"),
    // cross-platform programs and scripts
    QStringLiteral("jar"), QStringLiteral("jnlp"), QStringLiteral("py"), QStringLiteral("pyw"),
    QStringLiteral("pyc"), QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("php"),
    // Unix, Linux desktops and macOS
    QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("csh"),
    QStringLiteral("ksh"), QStringLiteral("fish"), QStringLiteral("run"), QStringLiteral("bin"),
    QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("deb"),
    QStringLiteral("rpm"), QStringLiteral("snap"), QStringLiteral("flatpakref"),
    QStringLiteral("app"), QStringLiteral("command"), QStringLiteral("tool"), QStringLiteral("pkg"),
    QStringLiteral("mpkg"), QStringLiteral("dmg"), QStringLiteral("scpt"), QStringLiteral("workflow"),
    QStringLiteral("terminal"),
};
// clang-format on

QString withoutTrailingDotsAndSpaces(QString name)
{
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    return name;
}

bool isReservedDeviceName(const QString& name)
{
    // Windows treats these as devices whatever the extension ("nul.txt" is NUL): the ports take
    // the digits 0-9 and the superscripts one to three, and the console has its input and output.
    static const QSet<QString> reserved = [] {
        QSet<QString> names = {QStringLiteral("con"), QStringLiteral("prn"),    QStringLiteral("aux"),
                               QStringLiteral("nul"), QStringLiteral("conin$"), QStringLiteral("conout$")};
        const QString digits = QStringLiteral("0123456789") + QString::fromUtf16(u"\u00B9\u00B2\u00B3");
        for (const QChar digit : digits) {
            names.insert(QStringLiteral("com") + digit);
            names.insert(QStringLiteral("lpt") + digit);
        }
        return names;
    }();
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toLower();
    return reserved.contains(stem);
}

} // namespace

QString AttachmentSafety::extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QString AttachmentSafety::mediaTypeForExtension(const QString& extension)
{
    static const QSet<QString> pictures = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                           QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    const QString lower = extension.toLower();
    if (pictures.contains(lower))
        return QStringLiteral("image/") + lower;
    if (lower == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    return QStringLiteral("application/octet-stream");
}

QString AttachmentSafety::plainFileName(const QString& name)
{
    // Invisible characters first: a right-to-left override or a zero-width space would make the
    // name show, or its type read, as something it is not.
    const QString visible = UntrustedText::withoutFormatCharacters(name);
    QString plain =
        visible.mid(qMax(visible.lastIndexOf(QLatin1Char('/')), visible.lastIndexOf(QLatin1Char('\\'))) + 1);
    for (QChar& c : plain) {
        // ':' would name an alternate data stream on Windows; the rest are refused there.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"|?*").contains(c))
            c = QLatin1Char('_');
    }
    plain = withoutTrailingDotsAndSpaces(plain);
    bool onlyDots = true;
    for (const QChar c : plain)
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (plain.isEmpty() || onlyDots)
        return QStringLiteral("attachment");
    if (isReservedDeviceName(plain))
        plain.prepend(QLatin1Char('_'));
    return plain;
}

bool AttachmentSafety::isDangerous(const QString& name)
{
    // Both the name as sent and the name it is written under: neither may name a program.
    const auto dangerousType = [](const QString& n) {
        return kDangerous.contains(extensionOf(withoutTrailingDotsAndSpaces(n)).trimmed().toLower());
    };
    const QString lastPart =
        name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    return dangerousType(lastPart) || dangerousType(plainFileName(name));
}

const QStringList& AttachmentSafety::dangerousExtensions() { return kDangerous; }

namespace {

// The name to try after `plain` was taken: "notes (2).txt" for the second try; the extension
// stays last, so the type seen by the checks above does not change.
QString numberedName(const QString& plain, int n)
{
    const qsizetype dot = plain.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0; // a leading dot starts a hidden name, not an extension
    const QString stem = hasExtension ? plain.left(dot) : plain;
    const QString extension = hasExtension ? plain.mid(dot) : QString();
    return stem + QStringLiteral(" (%1)").arg(n) + extension;
}

constexpr int kMaxNameTries = 100;

enum class CreateResult { Created, NameTaken, Failed };

// Creates `path` as a new file for writing, owner-only, never through a link at that name.
CreateResult createExclusively(QFile& file, const QString& path, QString* why)
{
    file.setFileName(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        if (code == EEXIST)
            return CreateResult::NameTaken;
        *why = qt_error_string(code);
        return CreateResult::Failed;
    }
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        *why = file.errorString();
        ::close(fd);
        return CreateResult::Failed;
    }
    return CreateResult::Created;
#else
    // NewOnly fails on any existing name, a link included.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return CreateResult::Created;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return CreateResult::NameTaken;
    *why = file.errorString();
    return CreateResult::Failed;
#endif
}

} // namespace

QString AttachmentSafety::writeIntoFolder(const QByteArray& bytes, const QString& name, const QString& folder,
                                          QString* error)
{
    const QDir dir(folder);
    const QString plain = plainFileName(name);
    // plainFileName leaves no separator, but a folder is never left even if that changed.
    const QString firstPath = dir.filePath(plain);
    if (QFileInfo(firstPath).absolutePath() != QFileInfo(dir.absolutePath() + QStringLiteral("/x")).absolutePath()) {
        if (error)
            *error = QStringLiteral("unsafe file name");
        return QString();
    }
    QFile file;
    QString path;
    QString why;
    CreateResult created = CreateResult::NameTaken;
    for (int n = 1; n <= kMaxNameTries && created == CreateResult::NameTaken; ++n) {
        path = n == 1 ? firstPath : dir.filePath(numberedName(plain, n - 1));
        created = createExclusively(file, path, &why);
    }
    if (created != CreateResult::Created) {
        if (created == CreateResult::NameTaken)
            why = QStringLiteral("no free file name");
        if (error)
            *error = why;
        qCWarning(lcState).noquote() << "creating a received file failed:" << why;
        return QString();
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        qCWarning(lcState) << "writing a received file failed:" << file.errorString();
        file.close();
        QFile::remove(path);
        return QString();
    }
    file.close();
    ZoneIdentifier::markFromInternet(QDir::toNativeSeparators(path).toStdWString());
    return path;
}

QString AttachmentSafety::privateFolder(QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        qCWarning(lcState).noquote() << "no private folder for received files:" << why;
        return QString();
    };
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#else
    const QString base = QDir::tempPath();
#endif
    if (base.isEmpty())
        return fail(QStringLiteral("the system names no folder for it"));
    if (!QDir().mkpath(base))
        return fail(QStringLiteral("cannot create ") + base);
    const QString folder = QDir(base).filePath(QStringLiteral("ostrel-received"));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(qt_error_string(errno));
    struct stat st
    {};
    if (::lstat(native.constData(), &st) != 0)
        return fail(qt_error_string(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(folder + QStringLiteral(" is not a folder"));
    if (st.st_uid != ::geteuid())
        return fail(folder + QStringLiteral(" belongs to another user"));
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(qt_error_string(errno));
#else
    if (!QFileInfo(folder).isDir()
        && !QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return fail(QStringLiteral("cannot create ") + folder);
#endif
    return folder;
}

QString AttachmentSafety::writeToPrivateFolder(const QByteArray& bytes, const QString& name, QString* error)
{
    const QString folder = privateFolder(error);
    if (folder.isEmpty())
        return QString();
    return writeIntoFolder(bytes, name, folder, error);
}

QString AttachmentSafety::saveAs(const QByteArray& bytes, const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("no file chosen");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        qCWarning(lcState) << "saving a received file failed:" << error;
        return error.isEmpty() ? QStringLiteral("write failed") : error;
    }
    ZoneIdentifier::markFromInternet(QDir::toNativeSeparators(path).toStdWString());
    return QString();
}

AttachmentSafety::ReadResult AttachmentSafety::readForSending(const QString& path, QByteArray* bytes)
{
    using Outcome = ReadResult::Outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {Outcome::unreadable, file.errorString()};
    // Size first: a huge file is refused without reading it into memory.
    if (file.size() > maxSendBytes)
        return {Outcome::tooBig, QString()};
    QByteArray data = file.read(maxSendBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {Outcome::unreadable, file.errorString()};
    if (data.size() > maxSendBytes) // a device or pipe that reported no size
        return {Outcome::tooBig, QString()};
    if (bytes)
        *bytes = std::move(data);
    return {};
}
