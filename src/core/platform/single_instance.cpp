#include "core/platform/single_instance.h"
#include "core/platform/log_state.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kAcknowledged[] = "ok\n";

// The profile's name in the runtime folder: a digest of its absolute, link-free path, so the
// same folder reached by two spellings is one profile.
QString profileDigest(const QString& profileFolder)
{
    QFileInfo info(profileFolder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(const QString& profileFolder, const QString& runtimeFolder,
                               QObject* parent)
    : QObject(parent)
{
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    const QString base = QStringLiteral("ostrel-") + profileDigest(profileFolder);
    _lockPath = QDir(folder).filePath(base + QStringLiteral(".lock"));
    _serverName = QDir(folder).filePath(base + QStringLiteral(".socket"));
    _lock = std::make_unique<QLockFile>(_lockPath);
    // A live owner keeps its lock however long it runs; only a dead owner's lock is stale.
    _lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
    if (_lock && _lock->isLocked())
        _lock->unlock();
}

SingleInstance::Role SingleInstance::acquire(int waitMs)
{
    if (_lock->isLocked())
        return Role::primary;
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
    // We hold the lock, so a socket file left at this name belongs to a dead owner.
    QLocalServer::removeServer(_serverName);
    if (!_server->listen(_serverName))
        return false;
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = _server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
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
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == kAcknowledged;
}
