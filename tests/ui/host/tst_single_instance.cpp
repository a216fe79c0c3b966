// Runs the real program (build/ostrel with its data/app) several times over temporary profiles:
// one program per profile, a later start hands over and ends, profiles run side by side, and a
// lock left by a killed program is taken over at once.
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// One start of the program; its log is collected as it runs.
class Program
{
public:
    // Starts the program without waiting for it, so a test must wait for a log text or for the end
    // before it checks anything.
    Program(const QString& home, const QString& runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With neither an X nor a Wayland display named, the program would find no screen to open
        // its window on.
        if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_HOME"), home);
        // Nothing listens there: the program stays offline and never leaves this machine.
        env.insert(QStringLiteral("OSTREL_SEED"), QStringLiteral("127.0.0.1:9"));
        // The programs of one test share this folder even when their homes differ, and their lock
        // files are looked for in it.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ostrel.*.info=true"));
        _process.setProcessEnvironment(env);
        // Qt's log normally goes to standard error, which readAll() would leave out if the
        // channels stayed separate.
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(OSTREL_EXE));
    }
    // A failed QVERIFY returns from the test at once, so a program that still runs is ended here
    // and cannot outlive its test.
    ~Program()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Looks through everything logged since the start, so a text that came before the call counts
    // at once. Otherwise it waits in steps of up to 100 ms until the text comes, the process ends
    // or the time is up.
    bool waitForLog(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!log().contains(text)) {
            // Reads once more before giving up, because the text may have arrived between the
            // loop's check and the end of the process.
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return log().contains(text);
            _process.waitForReadyRead(100);
        }
        return true;
    }
    // Also false when the end was noticed by an earlier call, since QProcess then has nothing left
    // to wait for.
    bool waitForExit(int ms = 20000) { return _process.waitForFinished(ms); }
    bool running() const { return _process.state() == QProcess::Running; }
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }
    // SIGKILL cannot be caught, so the program gets no chance to remove its lock. The wait makes
    // sure it is gone before the next start.
    void killHard() { ::kill(pid_t(_process.processId()), SIGKILL); _process.waitForFinished(5000); }
    // readAll() hands out each byte once, so the text is gathered in _log and later searches still
    // find it.
    QString log()
    {
        _log += QString::fromUtf8(_process.readAll());
        return _log;
    }

private:
    QProcess _process;
    QString _log;
};

// These must match the program's own messages word for word, so a change of wording there has to
// be made here too.
const QString loaded = QStringLiteral("interface loaded");
const QString handedOver = QStringLiteral("handed over to the program already running");
const QString raised = QStringLiteral("window raised for a later start");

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
        // Leaves time for a wrong raise or exit to happen. The wait runs the event loop, through
        // which both QProcess objects take in output and notice an end.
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
