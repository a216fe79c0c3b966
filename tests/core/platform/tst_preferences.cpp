// The preferences store: owner-only file and folder, the fixed layout under OSTREL_HOME, typed
// reads and write failures.

#include "core/platform/preferences.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

// Exercises the store through its public calls, then looks at the outcome from outside: mode bits,
// raw file text, or a second Preferences on the same path. Tests with a _data slot run once for
// each row added there and fetch the row's values by column name. Files live in a temporary folder
// made by the test itself, but OSTREL_HOME and QSettings' user path belong to the whole process,
// so a test that sets the variable clears it after building its store. The mode checks need Linux
// and are skipped elsewhere.
class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("preexisting");
        QTest::newRow("new file") << false;
        QTest::newRow("file left readable by others") << true;
    }
    // One write has to end at mode 0600 whether it creates the file or finds one already there.
    void fileIsOwnerOnly()
    {
#ifndef Q_OS_LINUX
        QSKIP("file modes are checked on Linux");
#else
        QFETCH(bool, preexisting);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/preferences.ini"));
        // Without this branch even "sub" is missing, so the store has to make the folder itself
        // before it can write.
        if (preexisting) {
            QDir().mkpath(dir.filePath(QStringLiteral("sub")));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nold=1\n");
            f.close();
            // This is mode 0644, set explicitly so that the row does not depend on the umask the
            // file was created under.
            QVERIFY(QFile::setPermissions(path,
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ReadOther));
        }
        Preferences prefs(path);
        prefs.setString(QStringLiteral("private_key_pkcs8"), QStringLiteral("00ff"));
        struct stat st
        {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 &
        // 07777 gives 0600, while a file left at 0644 would fail.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(Preferences(path).getString(QStringLiteral("private_key_pkcs8")), QStringLiteral("00ff"));
#endif
    }

    // The store holds the private key: a store left readable by an older build is narrowed as
    // soon as the program opens it (not only at the next write, which may never come), and so is
    // the program's own folder around it; folders made on the way are owner-only.
    void storeIsOwnerOnlyFromTheStart_data()
    {
        QTest::addColumn<QString>("store"); // "override" or "platform"
        QTest::addColumn<bool>("exists");   // left readable (0755 folder, 0644 file), else missing
        QTest::newRow("override folder left readable") << "override" << true;
        QTest::newRow("platform store left readable") << "platform" << true;
        QTest::newRow("platform store made on first write") << "platform" << false;
    }
    void storeIsOwnerOnlyFromTheStart()
    {
#ifndef Q_OS_LINUX
        QSKIP("file modes are checked on Linux");
#else
        QFETCH(QString, store);
        QFETCH(bool, exists);
        // A failed stat gives mode_t(-1), which no value masked with 07777 can equal, so a missing
        // path fails the comparison instead of passing by chance.
        const auto modeOf = [](const QString& path) {
            struct stat st
            {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
        };
        QTemporaryDir dir;
        // The platform's store lives in <root>/Ostrel/ostrel.conf; the root stands for the
        // user's configuration folder, missing on a fresh account.
        const QString root = dir.filePath(QStringLiteral("config"));
        // "override" gives home/preferences.ini and "platform" gives config/Ostrel/ostrel.conf,
        // both below the temporary folder.
        const QString folder = store == QLatin1String("override") ? dir.filePath(QStringLiteral("home"))
                                                                  : root + QStringLiteral("/Ostrel");
        const QString file = folder
            + (store == QLatin1String("override") ? QStringLiteral("/preferences.ini")
                                                  : QStringLiteral("/ostrel.conf"));
        if (exists) {
            QVERIFY(QDir().mkpath(folder));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\npref_locale=en\n");
            f.close();
            // chmod is not cut by the umask as the mode of a newly made folder is, so the row
            // really starts from 0755.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        if (store == QLatin1String("override"))
            qputenv("OSTREL_HOME", folder.toUtf8());
        else
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root);
        {
            Preferences prefs;
            // The variable is gone before the first check, so location() must still give the path
            // chosen when the store was built.
            qunsetenv("OSTREL_HOME");
            QCOMPARE(prefs.location(), file);
            // A row with an existing file is only read here. The mode checks at the end therefore
            // show narrowing done without a write.
            if (exists) {
                QCOMPARE(prefs.getString(QStringLiteral("pref_locale")), QStringLiteral("en"));
            } else {
                // Building the store must not create folders; the write below does, and the root
                // above the program's own folder must come out as 0700 too.
                QVERIFY(!QFileInfo::exists(root));
                prefs.setString(QStringLiteral("pref_locale"), QStringLiteral("en"));
                QCOMPARE(modeOf(root), mode_t(0700));
            }
        }
        // Checked after prefs is destroyed, so a write made on its way out is covered as well.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(file), mode_t(0600));
#endif
    }

    // Tools and tests rely on $OSTREL_HOME/preferences.ini with the keys at the top level.
    void homeOverrideLayout()
    {
        QTemporaryDir dir;
        qputenv("OSTREL_HOME", dir.path().toUtf8());
        {
            Preferences prefs;
            prefs.setString(QStringLiteral("pref_locale"), QStringLiteral("en"));
            prefs.setInt(QStringLiteral("groupid"), 42);
            QCOMPARE(prefs.location(), dir.filePath(QStringLiteral("preferences.ini")));
        }
        qunsetenv("OSTREL_HOME");
        // Read only after the block has destroyed the store, so that values written out at that
        // point are in the file.
        QFile f(dir.filePath(QStringLiteral("preferences.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.startsWith("[General]\n"), text.constData());
        // The leading line break ties the match to the start of a line, so a key with a group or
        // other prefix would not pass.
        QVERIFY(text.contains("\npref_locale=en\n"));
        QVERIFY(text.contains("\ngroupid=42"));
    }

    void typedReads_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<qint64>("groupid");
        QTest::addColumn<QString>("locale");

        QTest::newRow("missing keys") << QByteArray("[General]\n") << qint64(0) << "zh";
        QTest::newRow("stored values") << QByteArray("[General]\ngroupid=42\npref_locale=en\n") << qint64(42) << "en";
        // -9000000000 is below the 32-bit minimum of -2147483648, so a read that went through a
        // 32-bit integer would give another number.
        QTest::newRow("large and negative")
            << QByteArray("[General]\ngroupid=-9000000000\n") << qint64(-9'000'000'000) << "zh";
        QTest::newRow("garbage number") << QByteArray("[General]\ngroupid=abc\n") << qint64(0) << "zh";
        // A key that is present but empty is not a missing key: the fallback "zh" must not replace
        // it.
        QTest::newRow("empty text stays empty") << QByteArray("[General]\npref_locale=\n") << qint64(0) << "";
    }
    void typedReads()
    {
        QFETCH(QByteArray, ini);
        QFETCH(qint64, groupid);
        QFETCH(QString, locale);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        Preferences prefs(path);
        // The fallbacks 0 and "zh" are what the rows without a usable value expect back.
        QCOMPARE(prefs.getInt(QStringLiteral("groupid"), 0), groupid);
        QCOMPARE(prefs.getString(QStringLiteral("pref_locale"), QStringLiteral("zh")), locale);
    }

    void removeForgetsTheKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.ini"));
        Preferences prefs(path);
        prefs.setInt(QStringLiteral("account_created_at"), 5);
        prefs.remove(QStringLiteral("account_created_at"));
        // Asks for the key's presence, because a read with a fallback could not tell a removed key
        // from a stored value equal to the fallback.
        QVERIFY(!Preferences(path).contains(QStringLiteral("account_created_at")));
    }

    // A store that cannot be written says so instead of losing the value silently.
    void unwritableStoreThrows()
    {
        QTemporaryDir dir;
        // A regular file stands where the store's folder should be. Creating the folder then fails
        // for root too, whom mode bits would not stop.
        QFile blocker(dir.filePath(QStringLiteral("not_a_folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Built outside the expected exception: opening such a path must not throw, only the write
        // does.
        Preferences prefs(dir.filePath(QStringLiteral("not_a_folder/preferences.ini")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, prefs.setInt(QStringLiteral("groupid"), 3));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
