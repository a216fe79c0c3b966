// Runs the real program (build/ostrel with its data/app) several times over temporary profiles:
// one program per profile, a later start hands over and ends, profiles run side by side, and a
// lock left by a killed program is taken over at once. Its lock and socket are never in a shared
// folder, a lock or socket of another owner is not trusted, a bind mount of the profile is the
// same profile, and SIGTERM or SIGINT end it with status 0 and nothing left behind.
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One start of the program; its log is collected as it runs.
class Program
{
public:
    // `runtime` empty: started without a runtime folder. `adjust` changes the environment further.
    Program(const QString& home, const QString& runtime, const std::function<void(QProcessEnvironment&)>& adjust = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_HOME"), home);
        // Nothing listens there: the program stays offline and never leaves this machine.
        env.insert(QStringLiteral("OSTREL_SEED"), QStringLiteral("127.0.0.1:9"));
        if (runtime.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ostrel.*.info=true"));
        if (adjust)
            adjust(env);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(OSTREL_EXE));
    }
    ~Program()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Both waits keep this test's own events flowing: a socket the test plants answers meanwhile.
    bool waitForLog(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!log().contains(text)) {
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return log().contains(text);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            _process.waitForReadyRead(50);
        }
        return true;
    }
    // Generous: on a loaded two-core machine a second start that had handed over was twice seen
    // still running after 20 s (in some thirty runs); why is not known yet.
    bool waitForExit(int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!_process.waitForFinished(50)) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }
    bool running() const { return _process.state() == QProcess::Running; }
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }
    void killHard()
    {
        ::kill(pid_t(_process.processId()), SIGKILL);
        _process.waitForFinished(5000);
    }
    void signal(int number) { ::kill(pid_t(_process.processId()), number); }
    QString log()
    {
        _log += QString::fromUtf8(_process.readAll());
        return _log;
    }

private:
    QProcess _process;
    QString _log;
};

const QString loaded = QStringLiteral("interface loaded");
const QString handedOver = QStringLiteral("handed over to the program already running");
const QString raised = QStringLiteral("window raised for a later start");
constexpr uid_t nobody = 65534;

// The program's files in `folder`: lock, socket.
QStringList instanceFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("ostrel-*")}, QDir::Files | QDir::System | QDir::Hidden);
}

uid_t ownerOf(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A lock file as QLockFile writes it, naming a process that is alive (this test, by its name).
void writeLiveLock(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n"
               + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n"
               + QSysInfo::machineHostName().toUtf8() + "\n");
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// A socket at `path` that answers a start's knock the way a running program does.
class AnsweringSocket
{
public:
    explicit AnsweringSocket(const QString& path)
    {
        QLocalServer::removeServer(path);
        _server.setSocketOptions(QLocalServer::WorldAccessOption);
        _listening = _server.listen(path);
        QObject::connect(&_server, &QLocalServer::newConnection, &_server, [this] {
            while (QLocalSocket* peer = _server.nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                    if (peer->readAll().contains("activate")) {
                        ++knocks;
                        peer->write("ok\n");
                        peer->flush();
                    }
                });
            }
        });
    }
    bool listening() const { return _listening; }
    int knocks = 0;

private:
    QLocalServer _server;
    bool _listening = false;
};

} // namespace

class TstSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Gives each test an empty folder, so no lock or profile of an earlier test can decide who
    // owns a profile.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        QVERIFY(QDir(_dir->path()).mkpath(QStringLiteral("run")));
        // The XDG rules ask for a runtime folder that only its owner can enter (mode 0700).
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void secondStartOnOneProfileRaisesTheFirstAndEnds()
    {
        Program first(home(QStringLiteral("a")), runtime());
        // The first must own the profile before the second starts, or either of them could win.
        QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));

        Program second(home(QStringLiteral("a")), runtime());
        QVERIFY2(second.waitForExit(), qPrintable(second.log()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.log().contains(handedOver), qPrintable(second.log()));
        QVERIFY2(!second.log().contains(loaded), qPrintable(second.log()));

        // The first may log the raise only after the second has ended, so this waits instead of
        // checking once.
        QVERIFY2(first.waitForLog(raised, 10000), qPrintable(first.log()));
        QVERIFY(first.running());
    }

    void differentProfilesRunSideBySide()
    {
        Program first(home(QStringLiteral("a")), runtime());
        Program second(home(QStringLiteral("b")), runtime());
        QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));
        QVERIFY2(second.waitForLog(loaded), qPrintable(second.log()));
        // A pause, not a wait: neither start may take the other's profile for its own.
        QTest::qWait(500);
        QVERIFY(first.running());
        QVERIFY(second.running());
        QVERIFY(!first.log().contains(raised));
        QVERIFY(!second.log().contains(raised));
    }

    void lockOfAKilledProgramIsTakenOver()
    {
        auto first = std::make_unique<Program>(home(QStringLiteral("a")), runtime());
        QVERIFY2(first->waitForLog(loaded), qPrintable(first->log()));
        first->killHard();
        first.reset();
        // The lock and the socket of the killed program are still there.
        QVERIFY(!QDir(runtime()).entryList({QStringLiteral("ostrel-*.lock")}, QDir::Files).isEmpty());

        QElapsedTimer sinceStart;
        sinceStart.start();
        Program next(home(QStringLiteral("a")), runtime());
        QVERIFY2(next.waitForLog(loaded), qPrintable(next.log()));
        QVERIFY2(!next.log().contains(handedOver), qPrintable(next.log()));
        QVERIFY(next.running());

        // And it is the profile's owner now: a further start hands over to it.
        Program later(home(QStringLiteral("a")), runtime());
        QVERIFY2(later.waitForExit(), qPrintable(later.log()));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY2(next.waitForLog(raised, 10000), qPrintable(next.log()));
    }

    // Without a runtime folder the lock and socket go into the profile, never into the shared
    // temporary folder, where another user's planted lock and answering socket wait in vain.
    void noRuntimeFolderNeverUsesTheSharedFolder()
    {
        const QString shared = QDir(_dir->path()).filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString profile = home(QStringLiteral("a"));
        QVERIFY(QDir().mkpath(profile));
        // Where a start without a runtime folder used to look: a digest of the profile's path.
        const QString oldName = QStringLiteral("ostrel-")
            + QString::fromLatin1(QCryptographicHash::hash(QFileInfo(profile).canonicalFilePath().toUtf8(),
                                                           QCryptographicHash::Sha256)
                                      .toHex()
                                      .left(24));
        writeLiveLock(QDir(shared).filePath(oldName + QStringLiteral(".lock")));
        AnsweringSocket planted(QDir(shared).filePath(oldName + QStringLiteral(".socket")));
        QVERIFY(planted.listening());
        if (::geteuid() == 0) {
            // The toolkit's stand-in runtime folder in there, taken first by another user: it
            // is then not used, and the toolkit falls back to the shared folder itself.
            const QString standIn = QDir(shared).filePath(QStringLiteral("runtime-")
                                                          + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
            QVERIFY(QDir().mkpath(standIn));
            QVERIFY(::chown(QFile::encodeName(standIn).constData(), nobody, nobody) == 0);
            QVERIFY(::chown(QFile::encodeName(QDir(shared).filePath(oldName + QStringLiteral(".lock"))).constData(),
                            nobody, nobody)
                    == 0);
            QVERIFY(::chown(QFile::encodeName(QDir(shared).filePath(oldName + QStringLiteral(".socket"))).constData(),
                            nobody, nobody)
                    == 0);
        }
        const QStringList before = instanceFiles(shared);

        const auto setTemp = [&shared](QProcessEnvironment& env) { env.insert(QStringLiteral("TMPDIR"), shared); };
        Program first(profile, QString(), setTemp);
        QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));
        QVERIFY2(!first.log().contains(handedOver), qPrintable(first.log()));
        QCOMPARE(planted.knocks, 0);
        QCOMPARE(instanceFiles(shared), before);

        const QString own = QDir(profile).filePath(QStringLiteral(".ostrel-run"));
        QCOMPARE(modeOf(own), mode_t(0700));
        QCOMPARE(instanceFiles(own).size(), 2);

        // And the profile is still one program's.
        Program second(profile, QString(), setTemp);
        QVERIFY2(second.waitForExit(), qPrintable(second.log()));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.log().contains(handedOver), qPrintable(second.log()));
        QVERIFY2(first.waitForLog(raised, 10000), qPrintable(first.log()));
        QCOMPARE(planted.knocks, 0);
    }

    // A runtime folder that others can write (set by mistake, or on purpose) is not used.
    void sharedRuntimeFolderIsNotUsed()
    {
        const QString shared = QDir(_dir->path()).filePath(QStringLiteral("shared-run"));
        QVERIFY(QDir().mkpath(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        const QString profile = home(QStringLiteral("a"));
        Program first(profile, shared);
        QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));
        QVERIFY2(first.log().contains(QStringLiteral("is not this user's private folder")), qPrintable(first.log()));
        QCOMPARE(instanceFiles(shared), QStringList());
        QCOMPARE(instanceFiles(QDir(profile).filePath(QStringLiteral(".ostrel-run"))).size(), 2);
    }

    // A lock or socket of another owner in the program's folder: never handed over to.
    void foreignLockOrSocketIsNotTrusted_data()
    {
        QTest::addColumn<bool>("foreignLock");
        QTest::addColumn<bool>("foreignSocket");
        QTest::newRow("lock and socket of another owner") << true << true;
        QTest::newRow("own lock, socket of another owner") << false << true;
    }
    void foreignLockOrSocketIsNotTrusted()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give files to another owner");
        QFETCH(bool, foreignLock);
        QFETCH(bool, foreignSocket);
        const QString profile = home(QStringLiteral("a"));
        {
            Program first(profile, runtime());
            QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));
            first.killHard();
        }
        QString lockPath, socketPath;
        for (const QString& name : instanceFiles(runtime()))
            (name.endsWith(QStringLiteral(".lock")) ? lockPath : socketPath) = QDir(runtime()).filePath(name);
        QVERIFY(!lockPath.isEmpty() && !socketPath.isEmpty());

        writeLiveLock(lockPath);
        AnsweringSocket planted(socketPath);
        QVERIFY(planted.listening());
        if (foreignLock)
            QVERIFY(::chown(QFile::encodeName(lockPath).constData(), nobody, nobody) == 0);
        if (foreignSocket)
            QVERIFY(::chown(QFile::encodeName(socketPath).constData(), nobody, nobody) == 0);

        // Offscreen: a refused start then ends with its message on stderr instead of in a window.
        Program next(profile, runtime(), [](QProcessEnvironment& env) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        });
        if (foreignLock) {
            // The planted lock is set aside: the program owns the profile.
            QVERIFY2(next.waitForLog(loaded), qPrintable(next.log()));
            QVERIFY2(next.log().contains(QStringLiteral("lock file of another owner")), qPrintable(next.log()));
            QCOMPARE(ownerOf(lockPath), ::geteuid());
            QCOMPARE(ownerOf(socketPath), ::geteuid());
        } else {
            // A live lock of this user whose socket is someone else's: refused, not handed over.
            QVERIFY2(next.waitForExit(30000), qPrintable(next.log()));
            QCOMPARE(next.exitCode(), 1);
            QVERIFY2(next.log().contains(QStringLiteral("socket belongs to another owner")), qPrintable(next.log()));
        }
        QVERIFY2(!next.log().contains(handedOver), qPrintable(next.log()));
        QCOMPARE(planted.knocks, 0);
    }

    // The same profile folder under a second path by a bind mount is the same profile.
    void bindMountIsTheSameProfile()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to bind-mount a folder");
        const QString profile = home(QStringLiteral("a"));
        const QString other = home(QStringLiteral("a-mounted"));
        QVERIFY(QDir().mkpath(profile));
        QVERIFY(QDir().mkpath(other));
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), profile, other}) != 0)
            QSKIP("bind mounts are not allowed here");
        // Declared before the programs, so it runs after both have ended.
        const auto unmount = qScopeGuard([&other] { QProcess::execute(QStringLiteral("umount"), {other}); });

        Program first(profile, runtime());
        QVERIFY2(first.waitForLog(loaded), qPrintable(first.log()));
        Program second(other, runtime());
        QVERIFY2(second.waitForExit(), qPrintable(second.log()));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.log().contains(handedOver), qPrintable(second.log()));
        QVERIFY2(first.waitForLog(raised, 10000), qPrintable(first.log()));
    }

    // SIGTERM and SIGINT end the program as closing it does: status 0, lock and socket gone.
    void signalEndsCleanly_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalEndsCleanly()
    {
        QFETCH(int, number);
        Program program(home(QStringLiteral("a")), runtime());
        QVERIFY2(program.waitForLog(loaded), qPrintable(program.log()));
        QCOMPARE(instanceFiles(runtime()).size(), 2);
        program.signal(number);
        QVERIFY2(program.waitForExit(), qPrintable(program.log()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(instanceFiles(runtime()), QStringList());

        // The profile is free again at once.
        Program next(home(QStringLiteral("a")), runtime());
        QVERIFY2(next.waitForLog(loaded), qPrintable(next.log()));
        QVERIFY2(!next.log().contains(handedOver), qPrintable(next.log()));
    }

private:
    // Only builds the path. The profile folder is not created here, so a program's first start
    // finds none.
    QString home(const QString& name) const { return QDir(_dir->path()).filePath(name); }
    QString runtime() const { return QDir(_dir->path()).filePath(QStringLiteral("run")); }

    std::unique_ptr<QTemporaryDir> _dir;
};

// The windows belong to the started programs, so the test itself needs no display.
QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_single_instance.moc"
