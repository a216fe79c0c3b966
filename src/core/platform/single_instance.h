#pragma once
// Makes one running program per profile: the first start holds the profile's lock and listens
// for later starts; a later start asks it to show its window and then ends.
//
// Two programs on one profile would run two sync clients over one database and one key, both
// uploading the outbox and both spending the same records, so the lock is taken before anything
// opens the database. A lock left by a killed process is taken over at once (its owner is gone).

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
    // lock and the socket (the per-user runtime folder when empty).
    explicit SingleInstance(const QString& profileFolder, const QString& runtimeFolder = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile or hands over to its owner, trying for up to `waitMs` while the owner is
    // still starting (it holds the lock a moment before it listens).
    Role acquire(int waitMs = 5000);

    QString lockPath() const { return _lockPath; }
    QString serverName() const { return _serverName; }

Q_SIGNALS:
    // A later start on the same profile wants the window shown.
    void activationRequested();

private:
    bool _listen();
    bool _askOwner(int timeoutMs);

    QString _lockPath;
    QString _serverName;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
};
