// Where the program keeps its files: the developer's folder override is the program's own folder
// and is kept owner-only; the user's documents folder is the user's and is only made when missing.

#include "core/database/app_database.h"
#include "core/platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}
#endif

} // namespace

class TestAppPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void homeOverrideIsOwnerOnly_data()
    {
        QTest::addColumn<QString>("folder"); // under the temporary folder
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode"); // of the existing folder
        QTest::addColumn<int>("expected");
        QTest::newRow("made when missing, with the levels above it") << "a/b/home" << false << 0 << 0700;
        QTest::newRow("left readable by an older build") << "home" << true << 0755 << 0700;
        QTest::newRow("left writable by everyone") << "home" << true << 0777 << 0700;
        QTest::newRow("the owner's own restriction stays") << "home" << true << 0500 << 0500;
    }
    void homeOverrideIsOwnerOnly()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are checked on POSIX systems");
#else
        QFETCH(QString, folder);
        QFETCH(bool, exists);
        QFETCH(int, mode);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString home = dir.filePath(folder);
        if (exists) {
            QVERIFY(QDir().mkpath(home));
            QCOMPARE(::chmod(QFile::encodeName(home).constData(), mode_t(mode)), 0);
        }
        qputenv("OSTREL_HOME", home.toUtf8());
        const std::optional<QString> found = AppPaths::homeOverride();
        qunsetenv("OSTREL_HOME");
        QCOMPARE(found, std::optional<QString>(home));
        QCOMPARE(modeOf(home), mode_t(expected));
        for (QString level = QFileInfo(home).path(); level != dir.path(); level = QFileInfo(level).path())
            QCOMPARE(modeOf(level), mode_t(0700));
        QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0700), 0); // so the folder can be removed
#endif
    }

    // Without the override the database goes into the user's documents folder: made owner-only
    // when the account has none (a fresh account often has not), left as the user keeps it
    // otherwise, with the database's files owner-only either way.
    void documentsFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("expected");
        QTest::newRow("no documents folder yet") << false << 0700;
        QTest::newRow("the user's documents folder") << true << 0755;
    }
    void documentsFolder()
    {
#ifndef Q_OS_UNIX
        QSKIP("file modes are checked on POSIX systems");
#else
        QFETCH(bool, exists);
        QFETCH(int, expected);
        QTemporaryDir home;
        const QString documents = home.filePath(QStringLiteral("Documents"));
        if (exists) {
            QVERIFY(QDir().mkpath(documents));
            QCOMPARE(::chmod(QFile::encodeName(documents).constData(), 0755), 0);
        }
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("OSTREL_HOME");
        const std::optional<QString> folder = AppPaths::documentsFolder();
        qputenv("HOME", oldHome);
        if (!oldConfig.isEmpty())
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(folder, std::optional<QString>(documents));

        AppDatabase holder(AppDatabase::defaultPath(folder));
        holder.database();
        QCOMPARE(modeOf(documents), mode_t(expected));
        QCOMPARE(modeOf(documents + QStringLiteral("/ostrel_database.db")), mode_t(0600));
#endif
    }
};

QTEST_GUILESS_MAIN(TestAppPaths)
#include "tst_app_paths.moc"
