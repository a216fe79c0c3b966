// The demo's echo bot as a desktop runs it, its own program on a session bus of the test's own:
// its key stays in its own profile, in an owner-only file, the same identity at every start, and
// it never asks the desktop's keyring, whose unlock prompt would come up on the user's screen.

#include "core/crypto/security_service.h"
#include "core/platform/preferences.h"
#include "support/private_bus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestBotProfile : public QObject
{
    Q_OBJECT

    // Runs the bot until it says its address; gives the address, empty when it never did.
    static QString runUntilAddress(const QString& home, const QString& bus)
    {
        QProcess bot;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_HOME"), home);
        env.insert(QStringLiteral("OSTREL_SEED"), QStringLiteral("127.0.0.1:9")); // nobody there
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
        bot.setProcessEnvironment(env);
        bot.setProcessChannelMode(QProcess::MergedChannels);
        bot.start(QStringLiteral(OSTREL_BOT_EXE), {});
        if (!bot.waitForStarted(10000))
            return {};
        static const QRegularExpression said(QStringLiteral("bot address: (\\S+)"));
        QString output;
        QRegularExpressionMatch match;
        // Making a new key takes a few seconds, more on a loaded machine.
        const bool spoke = QTest::qWaitFor(
            [&] {
                bot.waitForReadyRead(100);
                output += QString::fromUtf8(bot.readAll());
                match = said.match(output);
                return match.hasMatch() || bot.state() == QProcess::NotRunning;
            },
            120000);
        bot.terminate(); // our own child, by its process
        if (!bot.waitForFinished(10000)) {
            bot.kill();
            bot.waitForFinished(10000);
        }
        if (!spoke || !match.hasMatch())
            qWarning("the bot said: %s", qPrintable(output));
        return match.hasMatch() ? match.captured(1) : QString();
    }

private Q_SLOTS:
    void keyStaysInItsOwnProfile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("bot"));
        QVERIFY(QDir().mkpath(home));
        // Any keyring service the bot could reach is one this bus starts, and starting it leaves
        // a mark.
        const QString asked = dir.filePath(QStringLiteral("keyring-asked"));
        PrivateBus bus;
        for (const QString& service :
             {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
              QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.freedesktop.portal.Desktop")})
            QVERIFY(bus.addStartableService(service, QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), QStringLiteral("touch ") + asked}));
        QString error;
        QVERIFY2(bus.start(&error), qPrintable(error));

        const QString first = runUntilAddress(home, bus.address());
        QVERIFY(!first.isEmpty());
        const QString again = runUntilAddress(home, bus.address());
        QCOMPARE(again, first);
        QVERIFY2(!QFile::exists(asked), "the bot asked a keyring");

        // The key is in the bot's own preferences file, which only its user can read.
        qputenv("OSTREL_HOME", home.toUtf8());
        const Preferences prefs;
        const QString stored = prefs.getString(SecurityService::prefPrivateKey);
        QVERIFY(!stored.isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(stored).hasMatch());
        QVERIFY(prefs.location().startsWith(home));
        QCOMPARE(QFile::permissions(prefs.location()) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        bus.stop();
    }
};

QTEST_GUILESS_MAIN(TestBotProfile)
#include "tst_e2e_bot_profile.moc"
