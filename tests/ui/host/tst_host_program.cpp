// Runs the real `ostrel` executable from a temporary folder whose data/ holds a stand-in
// application library (or none, or a broken one) and checks what the process does.
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

class HostFolder
{
public:
    HostFolder()
    {
        const QString exe = QDir(_dir.path()).filePath(QFileInfo(QStringLiteral(OSTREL_HOST_EXE)).fileName());
        QFile::copy(QStringLiteral(OSTREL_HOST_EXE), exe);
        QFile(exe).setPermissions(QFile(QStringLiteral(OSTREL_HOST_EXE)).permissions());
        _exe = exe;
        QDir(_dir.path()).mkpath(QStringLiteral("data"));
    }
    QString appPath() const { return QDir(_dir.path()).filePath(QStringLiteral("data/" OSTREL_APP_FILE_NAME)); }
    void installApp(const QString& from) const { QVERIFY(QFile::copy(from, appPath())); }
    void writeApp(const QByteArray& bytes) const
    {
        QFile f(appPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    Run run(const QStringList& args = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OSTREL_HOME"), _dir.path());
        p.setProcessEnvironment(env);
        p.start(_exe, args);
        Run r;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            r.crashed = true;
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private:
    QTemporaryDir _dir;
    QString _exe;
};

const QString failureText = QStringLiteral("Failed to create view controller.");

} // namespace

class TstHostProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsShowsAfterFirstFrameAndExitsZeroOnClose()
    {
        HostFolder folder;
        folder.installApp(QStringLiteral(STAND_IN_OK));
        const Run r = folder.run({QStringLiteral("--some-argument")});
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("title=ostrel\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("geometry=10,10,1280,720\n")), qPrintable(r.out));
        // Not shown before the application made its content.
        QVERIFY2(r.out.contains(QStringLiteral("visible-at-start=0\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("argc=2 last=--some-argument\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("first-frame visible=1\n")), qPrintable(r.out));
        // Revealed once the first frame is drawn.
        QVERIFY2(r.out.contains(QStringLiteral("opacity-after-frame=1.0\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("stopped\n")), qPrintable(r.out));
        QVERIFY(!r.err.contains(failureText));
    }

    void failsWithMessage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no application library") << QStringLiteral("missing");
        QTest::newRow("not a library") << QStringLiteral("garbage");
        QTest::newRow("library without the entry points") << QStringLiteral("no-entry");
        QTest::newRow("application fails to start") << QStringLiteral("failing");
    }

    void failsWithMessage()
    {
        QFETCH(QString, kind);
        HostFolder folder;
        if (kind == QLatin1String("garbage"))
            folder.writeApp(QByteArray("this is not a shared library\n").repeated(100));
        else if (kind == QLatin1String("no-entry"))
            folder.installApp(QStringLiteral(STAND_IN_EMPTY));
        else if (kind == QLatin1String("failing"))
            folder.installApp(QStringLiteral(STAND_IN_FAIL));
        const Run r = folder.run();
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(failureText), qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("first-frame")));
    }
};

QTEST_GUILESS_MAIN(TstHostProgram)
#include "tst_host_program.moc"
