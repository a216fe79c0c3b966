// Runs the real `ostrel` executable from a temporary folder whose data/ holds a stand-in
// application library (or none, or a broken one) and checks what the process does, and what
// the window that reports a failed start says.
#include "program_run.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

namespace {

struct Run
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
    bool failureWindowShown = false;
    bool endedUnanswered = false;
    QString shown; // the failure window's text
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
    // The library as the host names it before it knows the platform's suffix.
    QString appBase() const { return QDir(_dir.path()).filePath(QStringLiteral("data/app")); }
    void installApp(const QString& from) const { QVERIFY(QFile::copy(from, appPath())); }
    void writeApp(const QByteArray& bytes) const
    {
        QFile f(appPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Runs the program to its end. With `answerFailure`, the window that says why it could not
    // start is looked for (where a display is), its text copied and the window closed.
    Run run(const QStringList& args = {}, bool answerFailure = false) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_HOME"), _dir.path());
        ProgramRun p(_exe, args, env);
        Run r;
        if (answerFailure && ProgramRun::canWatchWindows()) {
            r.failureWindowShown = !p.waitForVisibleWindow(30000).isEmpty();
            if (r.failureWindowShown) {
                r.shown = p.copyText();
                // The window waits for the user.
                r.endedUnanswered = p.waitForExit(500);
                p.typeKeys(QStringLiteral("Escape"));
            }
        }
        if (!p.waitForExit(60000)) {
            r.crashed = true;
            return r;
        }
        r.crashed = p.crashed();
        r.exitCode = p.exitCode();
        r.out = p.out();
        r.err = p.err();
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
        QVERIFY2(r.out.contains(QStringLiteral("title=Ostrel\n")), qPrintable(r.out));
        // A size that fits the screen (the library then puts it where the user left it).
        const QRegularExpressionMatch g =
            QRegularExpression(QStringLiteral("geometry=(-?\\d+),(-?\\d+),(\\d+),(\\d+)\n")).match(r.out);
        QVERIFY2(g.hasMatch(), qPrintable(r.out));
        const QSize free = QGuiApplication::primaryScreen()->availableSize();
        QVERIFY2(g.captured(3).toInt() > 0 && g.captured(3).toInt() <= free.width() && g.captured(4).toInt() > 0
                     && g.captured(4).toInt() <= free.height(),
                 qPrintable(r.out));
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
        // What the failure window says: where (%1: the library's path without its suffix) and why.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("why");
        const QString unusable = QStringLiteral("Ostrel could not start: its library %1");
        QTest::newRow("no application library")
            << QStringLiteral("missing") << unusable << QStringLiteral("No such file or directory");
        QTest::newRow("not a library") << QStringLiteral("garbage") << unusable << QStringLiteral("invalid ELF header");
        QTest::newRow("library without the entry points")
            << QStringLiteral("no-entry") << unusable
            << QStringLiteral("It lacks the entry points ostrel_app_start and ostrel_app_stop.");
        QTest::newRow("application fails to start and says why")
            << QStringLiteral("failing") << QString() << QStringLiteral(STAND_IN_FAILURE_TEXT);
        QTest::newRow("application fails to start without saying why")
            << QStringLiteral("failing-quietly") << QStringLiteral("Ostrel could not start.\n\nLibrary: %1")
            << QString();
    }

    void failsWithMessage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, where);
        QFETCH(QString, why);
        HostFolder folder;
        if (kind == QLatin1String("garbage"))
            folder.writeApp(QByteArray("this is not a shared library\n").repeated(100));
        else if (kind == QLatin1String("no-entry"))
            folder.installApp(QStringLiteral(STAND_IN_EMPTY));
        else if (kind == QLatin1String("failing"))
            folder.installApp(QStringLiteral(STAND_IN_FAIL));
        else if (kind == QLatin1String("failing-quietly"))
            folder.installApp(QStringLiteral(STAND_IN_FAIL_QUIETLY));
        const Run r = folder.run({}, true);
        QVERIFY2(!r.crashed, qPrintable(r.err));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(failureText), qPrintable(r.err));
        QVERIFY(!r.out.contains(QStringLiteral("first-frame")));
        QStringList expected{where.isEmpty() ? where : where.arg(folder.appBase()), why};
        expected.removeAll(QString());
        for (const QString& part : expected)
            QVERIFY2(r.err.contains(part), qPrintable(r.err));
        if (!ProgramRun::canWatchWindows())
            return;
        QVERIFY2(r.failureWindowShown, "no window said that the start failed");
        QVERIFY(!r.endedUnanswered);
        for (const QString& part : expected)
            QVERIFY2(r.shown.contains(part), qPrintable(r.shown));
    }
};

int main(int argc, char** argv)
{
    ProgramRun::useOffscreenWithoutDisplay();
    QGuiApplication application(argc, argv);
    TstHostProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_host_program.moc"
