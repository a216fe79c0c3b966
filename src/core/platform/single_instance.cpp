#include "core/platform/single_instance.h"
#include "core/platform/log_state.h"
#include "core/platform/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <utility>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kAcknowledged[] = "ok\n";

// The profile's name in the runtime folder. Where the folder has a device and an inode, those:
// every path to it (a link, a bind mount, another spelling) gives the same name. Else a digest
// of its absolute, link-free path.
QString profileDigest(const QString& profileFolder)
{
    QByteArray identity;
#ifdef Q_OS_UNIX
    struct stat st
    {};
    if (::stat(QFile::encodeName(profileFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        identity = "dev:" + QByteArray::number(quint64(st.st_dev)) + " ino:" + QByteArray::number(quint64(st.st_ino));
#endif
    if (identity.isEmpty()) {
        QFileInfo info(profileFolder);
        QString path = info.canonicalFilePath();
        if (path.isEmpty())
            path = QDir::cleanPath(info.absoluteFilePath());
        identity = path.toUtf8();
    }
    return QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(24));
}

#ifdef Q_OS_UNIX
// A folder of this user that nobody else can enter or change, reached without a link.
bool isPrivateFolder(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// True when `path` is absent, or is a file of `type` that this user owns and others cannot write.
bool isMissingOrOwn(const QString& path, mode_t type)
{
    struct stat st
    {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return (st.st_mode & S_IFMT) == type && st.st_uid == ::geteuid() && (st.st_mode & S_IWOTH) == 0;
}
#endif

// Where the lock and the socket go; empty when no private folder can be had.
QString chooseFolder(const QString& profileFolder, const QString& runtimeFolder)
{
#ifdef Q_OS_UNIX
    const QString runtime = runtimeFolder.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : runtimeFolder;
    if (!runtime.isEmpty()) {
        if (isPrivateFolder(runtime))
            return runtime;
        qCWarning(lcState) << "the runtime folder" << runtime
                           << "is not this user's private folder; the profile's own is used";
    }
    const QString own = SingleInstance::profileRuntimeFolder(profileFolder);
    QString error;
    if (!PrivateFiles::makeFolder(own, &error)) {
        qCWarning(lcState) << "cannot make the profile's lock folder:" << error;
        return {};
    }
    PrivateFiles::narrowFolder(own);
    if (!isPrivateFolder(own)) {
        qCWarning(lcState) << "the profile's lock folder" << own << "is not this user's private folder";
        return {};
    }
    return own;
#else
    // Windows: the per-user temporary folder is the user's own, and local sockets are named pipes.
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    (void)profileFolder;
    QDir().mkpath(folder);
    return folder;
#endif
}

// True when the process at the other end of `socket` runs as this user.
bool peerIsThisUser(const QLocalSocket& socket)
{
#if defined(Q_OS_LINUX)
    struct ucred peer
    {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
#else
    (void)socket;
    return true;
#endif
}

} // namespace

QString SingleInstance::profileRuntimeFolder(const QString& profileFolder)
{
    return QDir(profileFolder).filePath(QStringLiteral(".ostrel-run"));
}

SingleInstance::SingleInstance(const QString& profileFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent)
{
    // The name is taken once the profile's folder exists, so that it has its inode from the
    // very first start on.
    QString error;
    if (!PrivateFiles::makeFolder(profileFolder, &error))
        qCWarning(lcState) << "cannot make the profile folder:" << error;
    _folder = chooseFolder(profileFolder, runtimeFolder);
    const QString base = QStringLiteral("ostrel-") + profileDigest(profileFolder);
    const QString folder = _folder.isEmpty() ? profileRuntimeFolder(profileFolder) : _folder;
    _lockPath = QDir(folder).filePath(base + QStringLiteral(".lock"));
    _serverName = QDir(folder).filePath(base + QStringLiteral(".socket"));
    _lock = std::make_unique<QLockFile>(_lockPath);
    // A live owner keeps its lock however long it runs; only a dead owner's lock is stale.
    _lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    // Closing removes the socket file, unlocking the lock file.
    if (_server)
        _server->close();
    if (_lock && _lock->isLocked())
        _lock->unlock();
}

bool SingleInstance::_distrustForeignLock()
{
#ifdef Q_OS_UNIX
    if (isMissingOrOwn(_lockPath, S_IFREG))
        return true;
    qCWarning(lcState) << "a lock file of another owner (or open to others) is ignored and removed:" << _lockPath;
    if (::unlink(QFile::encodeName(_lockPath).constData()) != 0 && errno != ENOENT) {
        qCWarning(lcState) << "cannot remove the untrusted lock file" << _lockPath;
        return false;
    }
#endif
    return true;
}

SingleInstance::Role SingleInstance::acquire(int waitMs)
{
    if (_lock->isLocked())
        return Role::primary;
    if (_folder.isEmpty() || !_distrustForeignLock())
        return Role::failed;
    QDeadlineTimer deadline(waitMs);
    do {
        if (_lock->tryLock(0)) {
            if (_listen())
                return Role::primary;
            // Without the socket later starts cannot reach us, yet they still find the lock and
            // end: better than two clients on one profile.
            qCWarning(lcState) << "cannot listen for later starts:" << _server->errorString();
            return Role::primary;
        }
        if (_lock->error() == QLockFile::PermissionError || _lock->error() == QLockFile::UnknownError) {
            qCWarning(lcState) << "cannot create the profile lock" << _lockPath;
            return Role::failed;
        }
        if (_askOwner(int(std::clamp<qint64>(deadline.remainingTime(), 100, 2000))))
            return Role::handedOver;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return Role::failed;
}

bool SingleInstance::_listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left at this name belongs to a dead owner (or was put
    // there by someone else): either way it goes.
    QLocalServer::removeServer(_serverName);
    if (!_server->listen(_serverName))
        return false;
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = _server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!peerIsThisUser(*peer)) {
                qCWarning(lcState) << "a start of another user knocked on this profile's socket; ignored";
                peer->abort();
                continue;
            }
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > 64)
                        peer->abort();
                    return;
                }
                const QByteArray line = peer->readLine(64);
                if (line == kActivate) {
                    peer->write(kAcknowledged);
                    peer->flush();
                    qCInfo(lcState) << "a later start on this profile asks for the window";
                    Q_EMIT activationRequested();
                }
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstance::_askOwner(int timeoutMs)
{
#ifdef Q_OS_UNIX
    if (!isMissingOrOwn(_serverName, S_IFSOCK)) {
        if (!std::exchange(_warnedForeignSocket, true))
            qCWarning(lcState) << "the profile's socket belongs to another owner; not handing over to it:"
                               << _serverName;
        return false;
    }
#endif
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!peerIsThisUser(socket)) {
        if (!std::exchange(_warnedForeignSocket, true))
            qCWarning(lcState) << "the program on the profile's socket runs as another user; not handing over to it";
        return false;
    }
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == kAcknowledged;
}
