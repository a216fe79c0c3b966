#include "core/platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PrivateFiles {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

#ifdef Q_OS_UNIX
constexpr mode_t folderMode = S_IRWXU;
constexpr mode_t fileMode = S_IRUSR | S_IWUSR;
// Narrowing only takes from the group and the others: an owner who made a file read-only keeps it so.
constexpr mode_t othersBits = S_IRWXG | S_IRWXO;

QString errnoText(int code) { return qt_error_string(code); }
#endif

} // namespace

bool makeFolder(const QString& path, QString* error)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
#ifdef Q_OS_UNIX
    // Walk up to the deepest level that exists, then make the rest one by one: mkpath would give
    // every new level the umask's mode (0755 usually), readable by every local user.
    QStringList missing;
    QString level = absolute;
    struct stat st
    {};
    while (::stat(QFile::encodeName(level).constData(), &st) != 0) {
        if (errno != ENOENT) {
            setError(error, QStringLiteral("cannot create the folder %1: %2").arg(level, errnoText(errno)));
            return false;
        }
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    if (missing.isEmpty() && !S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("cannot create the folder %1: %2").arg(absolute, errnoText(ENOTDIR)));
        return false;
    }
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), folderMode) != 0) {
            // Another process (a second instance) may have made it meanwhile.
            if (errno == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            setError(error, QStringLiteral("cannot create the folder %1: %2").arg(folder, errnoText(errno)));
            return false;
        }
        // The umask may have taken bits from the owner as well.
        ::chmod(name.constData(), folderMode);
    }
    return true;
#else
    if (QFileInfo(absolute).isDir() || QDir().mkpath(absolute))
        return true;
    setError(error, QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(absolute)));
    return false;
#endif
}

void narrowFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    // The folder itself may be a link the user made (a profile kept on another disk): its target
    // is what holds the files, so it is followed here.
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {};
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & othersBits) != 0)
        ::chmod(name.constData(), st.st_mode & S_IRWXU);
#else
    Q_UNUSED(path);
#endif
}

bool makeFile(const QString& path, QString* error)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        setError(error, QStringLiteral("cannot create the file %1: %2").arg(path, errnoText(errno)));
        return false;
    }
    ::fchmod(fd, fileMode);
    ::close(fd);
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(error);
    return true;
#endif
}

void narrowFile(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {};
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & othersBits) != 0)
        ::chmod(name.constData(), st.st_mode & S_IRWXU);
#else
    Q_UNUSED(path);
#endif
}

} // namespace PrivateFiles
