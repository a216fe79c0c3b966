#pragma once
// Makes one running program per profile: the first start holds the profile's lock and listens
// for later starts; a later start asks it to show its window and then ends.
//
// Two programs on one profile would run two sync clients over one database and one key, both
// uploading the outbox and both spending the same records, so the lock is taken before anything
// opens the database. A lock left by a killed process is taken over at once (its owner is gone).
//
// The lock and the socket live in a private folder only: the per-user runtime folder when it is
// this user's and closed to others (0700), else a folder inside the profile made so. Never in a
// shared one, where another local user could plant a lock and a socket that answers and so make
// this program hand over to it and end. A lock or socket file of another owner is not trusted
// (it is removed with a log line), nor is a socket whose listener runs as another user. Both
// are named by the profile folder's device and inode, so every spelling of the folder (a link,
// a bind mount) is one profile.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process holds the profile; activationRequested() reports later starts
        handedOver, // the running program was asked to show itself; this process should end
        failed,     // neither: the lock is held but its owner does not answer
    };

    // `profileFolder` names the profile (the folder of its database); `runtimeFolder` holds the
    // lock and the socket (the per-user runtime folder when empty). Either is used only when it
    // is private; otherwise the folder inside the profile is.
    explicit SingleInstance(const QString& profileFolder, const QString& runtimeFolder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile or hands over to its owner, trying for up to `waitMs` while the owner is
    // still starting (it holds the lock a moment before it listens).
    Role acquire(int waitMs = 5000);

    QString lockPath() const { return _lockPath; }
    QString serverName() const { return _serverName; }
    // The folder inside the profile that holds the lock and socket when no private runtime
    // folder is at hand.
    static QString profileRuntimeFolder(const QString& profileFolder);

Q_SIGNALS:
    // A later start on the same profile wants the window shown.
    void activationRequested();

private:
    bool _listen();
    bool _askOwner(int timeoutMs);
    // Removes a lock file this user did not make; false when it cannot be.
    bool _distrustForeignLock();

    // Empty when no private folder could be had: acquire() then fails.
    QString _folder;
    bool _warnedForeignSocket = false;
    QString _lockPath;
    QString _serverName;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
};
