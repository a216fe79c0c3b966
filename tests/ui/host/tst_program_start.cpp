// Starts the real program (the `ostrel` executable with its real application library) for a
// user who has never run it, the way a desktop menu would: no OSTREL_HOME, a fresh home folder,
// and watches what appears on the display.
#include "program_run.h"

#include <QGuiApplication>
#include <QtTest>
#include <SQLiteCpp/Database.h>
#include <memory>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// A user's environment with `home` as the home folder and nothing that points elsewhere: no
// developer override, no configuration or data folders of the machine's user, no session bus.
QProcessEnvironment freshUser(const QString& home, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"OSTREL_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_CONFIG_DIRS", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime + "/no-bus");
    // Nothing listens there: a client started by accident connects nowhere.
    env.insert(QStringLiteral("OSTREL_SEED"), QStringLiteral("127.0.0.1:9"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ostrel.ui.info=true"));
    return env;
}

} // namespace

class TstProgramStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!ProgramRun::canWatchWindows())
            QSKIP("needs an X display (xvfb-run) and xdotool");
        _home = std::make_unique<QTemporaryDir>();
        _runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(_home->isValid());
        QVERIFY(_runtime->isValid());
    }

    // A home without a documents folder: the folder is made owner-only and the database is
    // created in it, owner-only with its journal files, and the window appears.
    void startsWithoutDocumentsFolder()
    {
        ProgramRun run(QStringLiteral(OSTREL_HOST_EXE), {}, freshUser(_home->path(), _runtime->path()));
        QVERIFY2(run.waitForError(QStringLiteral("interface loaded"), 60000), qPrintable(run.err()));
        QVERIFY2(!run.waitForVisibleWindow(30000).isEmpty(), qPrintable(run.err()));
        QVERIFY(run.running());
        // The interface loads without a word from the QML engine: no cyclic dependency between
        // the module's singletons, no warning naming one of its files.
        const QString err = run.err();
        QVERIFY2(!err.contains(QLatin1String("Cyclic dependency")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("qrc:/")), qPrintable(err));

        const QString documents = _home->filePath(QStringLiteral("Documents"));
        const QString database = documents + QStringLiteral("/ostrel_database.db");
        QCOMPARE(modeOf(documents), mode_t(0700));
        {
            SQLite::Database db(database.toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), 41);
            QVERIFY(db.tableExists("Record"));
        }
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QCOMPARE(modeOf(database + suffix), mode_t(0600));
        run.terminate();
    }

    // A start that fails shows a window saying what failed and where, in the user's language,
    // stays until the user closes it, and then ends with the failure's exit code.
    void failureShowsWindowUntilClosed_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("file in the way of the documents folder")
            << "Documents" << QString() << "cannot create the folder %1/Documents: Not a directory"
            << QStringLiteral("数据库文件：");
        QTest::newRow("folder in the way of the database file")
            << "Documents/ostrel_database.db" << "en" << "unable to open database file"
            << "Database file: ";
        // clang-format on
    }
    void failureShowsWindowUntilClosed()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, language);
        QFETCH(QString, what);
        QFETCH(QString, label);
        const QString home = _home->path();
        if (obstacle == QLatin1String("Documents")) {
            QFile blocker(_home->filePath(obstacle));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir(home).mkpath(obstacle));
        }
        if (!language.isEmpty()) {
            QVERIFY(QDir(home).mkpath(QStringLiteral(".config/Ostrel")));
            QFile prefs(_home->filePath(QStringLiteral(".config/Ostrel/ostrel.conf")));
            QVERIFY(prefs.open(QIODevice::WriteOnly));
            prefs.write("[General]\npref_locale=" + language.toUtf8() + "\n");
        }

        ProgramRun run(QStringLiteral(OSTREL_HOST_EXE), {}, freshUser(home, _runtime->path()));
        QVERIFY2(!run.waitForVisibleWindow(60000).isEmpty(), qPrintable(run.err()));
        // What the window says, copied the way a user would copy it for a bug report.
        const QString shown = run.copyText();
        QVERIFY2(shown.contains(what.arg(home)), qPrintable(shown));
        QVERIFY2(shown.contains(label + home + QStringLiteral("/Documents/ostrel_database.db")), qPrintable(shown));
        QVERIFY2(shown.contains(home + QStringLiteral("/.config/Ostrel/ostrel.conf")), qPrintable(shown));

        // Still there: nothing ends before the user has read it.
        QVERIFY(!run.waitForExit(500));
        QVERIFY(run.typeKeys(QStringLiteral("Escape")));
        QVERIFY2(run.waitForExit(30000), "the window did not close");
        QVERIFY(!run.crashed());
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(run.err().contains(what.arg(home)), qPrintable(run.err()));
    }

    void cleanup()
    {
        _home.reset();
        _runtime.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> _home;
    std::unique_ptr<QTemporaryDir> _runtime;
};

int main(int argc, char** argv)
{
    ProgramRun::useOffscreenWithoutDisplay();
    QGuiApplication application(argc, argv);
    TstProgramStart test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_program_start.moc"
