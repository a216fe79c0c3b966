// The preferences store: owner-only file, the fixed layout under OSTREL_HOME, typed reads and
// write failures.

#include "core/state/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

// Exercises the preferences store through real ini files in temporary folders. Tests either write
// through the store and then inspect the file or open a second store on the same path, or they
// prepare the file first and read it through the store. Each test has its own folder, so no values
// pass between them; only the layout test touches process-wide state, the OSTREL_HOME variable.
class TestPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The two rows differ in what the store finds: no file and no "sub" folder at all, or an
    // existing file with mode 0644 that has to be tightened.
    void fileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("preexisting");
        QTest::newRow("new file") << false;
        QTest::newRow("file left readable by others") << true;
    }
    void fileIsOwnerOnly()
    {
#ifndef Q_OS_LINUX
        QSKIP("file modes are checked on Linux");
#else
        QFETCH(bool, preexisting);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/preferences.ini"));
        if (preexisting) {
            QDir().mkpath(dir.filePath(QStringLiteral("sub")));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nold=1\n");
            f.close();
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        Preferences prefs(path);
        prefs.setString(QStringLiteral("private_key_pkcs8"), QStringLiteral("00ff"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits of st_mode but keeps the set-id and sticky bits, so
        // the mode must be exactly 0600 with nothing extra.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(Preferences(path).getString(QStringLiteral("private_key_pkcs8")), QStringLiteral("00ff"));
#endif
    }

    // Tools and tests rely on $OSTREL_HOME/preferences.ini with the keys at the top level.
    void homeOverrideLayout()
    {
        QTemporaryDir dir;
        // Set before the store is built, because the default constructor takes its location from
        // it, and unset afterwards so that later tests do not inherit it.
        qputenv("OSTREL_HOME", dir.path().toUtf8());
        {
            // The inner scope destroys the store before the file is read as plain text, so pending
            // writes are finished by then.
            Preferences prefs;
            prefs.setString(QStringLiteral("pref_locale"), QStringLiteral("en"));
            prefs.setInt(QStringLiteral("groupid"), 42);
            QCOMPARE(prefs.location(), dir.filePath(QStringLiteral("preferences.ini")));
        }
        qunsetenv("OSTREL_HOME");
        QFile f(dir.filePath(QStringLiteral("preferences.ini")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.startsWith("[General]\n"), text.constData());
        // The leading newline ties the key to the start of a line, so a longer key that merely
        // ends in the same letters does not match.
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
        // -9000000000 is below the 32-bit minimum of -2147483648, so a read that went through int
        // would not return it.
        QTest::newRow("large and negative") << QByteArray("[General]\ngroupid=-9000000000\n") << qint64(-9'000'000'000) << "zh";
        QTest::newRow("garbage number") << QByteArray("[General]\ngroupid=abc\n") << qint64(0) << "zh";
        // A key that is present but empty counts as stored: the result is the empty text, not the
        // fallback "zh" that a missing key gives.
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
        // Closing flushes the bytes to disk before the store opens the same path.
        f.close();
        Preferences prefs(path);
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
        // Asked of a second store on the same path, so the removal must be visible beyond the
        // instance that made it.
        QVERIFY(!Preferences(path).contains(QStringLiteral("account_created_at")));
    }

    // A store that cannot be written says so instead of losing the value silently.
    void unwritableStoreThrows()
    {
        QTemporaryDir dir;
        // A regular file stands where the store needs a folder, so the path below it cannot be
        // created whatever the user's rights; permission bits alone would not stop root.
        QFile blocker(dir.filePath(QStringLiteral("not_a_folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Preferences prefs(dir.filePath(QStringLiteral("not_a_folder/preferences.ini")));
        // Building the store on such a path must not throw; the error belongs to the first write.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, prefs.setInt(QStringLiteral("groupid"), 3));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
