// The Connection setting as the program stores it: what cannot be dialled is refused and changes
// nothing, and the proxy password is in the preferences only sealed, found again by the next
// start, and unreadable under another account's key.

#include "support/fixture_keys.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/connection_settings.h"
#include "core/state/sync_status.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A profile with the fixture account loaded; the engine is held, so nothing connects.
struct Profile
{
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<AppContext> context;

    explicit Profile(bool withAccount = true)
    {
        prefs = std::make_unique<Preferences>(iniPath());
        if (withAccount) {
            prefs->setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountAPkcs8().toHex()));
            prefs->setInt(SecurityService::prefCreatedAt, 1700000000000);
        }
        db = std::make_unique<AppDatabase>(dir.filePath(QString::fromLatin1(AppDatabase::fileName)));
        reopen();
    }
    QString iniPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    // A new start of the program over the same files.
    void reopen()
    {
        context.reset();
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        context = std::make_unique<AppContext>(*db, *prefs, std::move(options));
        context->holdStart();
        context->init();
    }
    ConnectionSettings& settings() { return context->connectionSettings(); }
    QByteArray ini() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TstConnectionSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatCannotBeDialledIsRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        const QString ok;
        // clang-format off
        QTest::newRow("address") << "127.0.0.1" << 9050 << "" << "" << ok;
        QTest::newRow("name, blanks around it") << "  proxy.lan " << 1080 << "me" << "" << ok;
        QTest::newRow("IPv6") << "::1" << 1080 << "" << "" << ok;
        QTest::newRow("credentials") << "127.0.0.1" << 1080 << "me" << "secret" << ok;
        QTest::newRow("no host") << "  " << 9050 << "" << "" << "proxy_host_invalid";
        QTest::newRow("host with a port") << "127.0.0.1:9050" << 9050 << "" << "" << "proxy_host_invalid";
        QTest::newRow("blank inside") << "my proxy" << 9050 << "" << "" << "proxy_host_invalid";
        QTest::newRow("name too long") << QString(256, QLatin1Char('a')) << 9050 << "" << "" << "proxy_host_invalid";
        QTest::newRow("port 0") << "127.0.0.1" << 0 << "" << "" << "proxy_port_invalid";
        QTest::newRow("port 65536") << "127.0.0.1" << 65536 << "" << "" << "proxy_port_invalid";
        QTest::newRow("password without user") << "127.0.0.1" << 9050 << "" << "secret" << "proxy_user_needed";
        QTest::newRow("user too long") << "127.0.0.1" << 9050 << QString(256, QLatin1Char('u')) << "" << "proxy_credentials_too_long";
        QTest::newRow("password too long") << "127.0.0.1" << 9050 << "me" << QString(128, QChar(0x00e9)) + "x" << "proxy_credentials_too_long";
        // clang-format on
    }

    void whatCannotBeDialledIsRefused()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, error);
        Profile p;
        QCOMPARE(p.settings().setSocks5(host, port, user, password), error);
        if (!error.isEmpty()) {
            QVERIFY(!p.settings().useProxy());
            QVERIFY(!p.ini().contains("socks5"));
            return;
        }
        QVERIFY(p.settings().useProxy());
        QCOMPARE(p.settings().proxyHost(), host.trimmed());
        QCOMPARE(p.settings().proxyPort(), port);
        p.reopen();
        QVERIFY(p.settings().useProxy());
        QCOMPARE(p.settings().proxyEndpoint(), host.trimmed() + QLatin1Char(':') + QString::number(port));
        QCOMPARE(p.settings().proxyUser(), user);
        QCOMPARE(p.settings().storedPassword(), password);
        QCOMPARE(p.settings().setDirect(), QString());
        p.reopen();
        QVERIFY(!p.settings().useProxy());
        QCOMPARE(p.settings().route(), ProxyRoute{});
        // Kept for the next time the proxy is chosen.
        QCOMPARE(p.settings().proxyHost(), host.trimmed());
        QCOMPARE(p.settings().storedPassword(), password);
    }

    // Sealed in the file, open again after a restart; sealed under another account's key it
    // does not open (the client then says so instead of sending a wrong password).
    void thePasswordIsSealed()
    {
        const QString password = QStringLiteral("proxy-password-marker-Hq72");
        Profile p;
        QCOMPARE(p.settings().setSocks5(QStringLiteral("127.0.0.1"), 9050, QStringLiteral("me"), password), QString());
        QVERIFY(!p.ini().contains(password.toUtf8()));
        QVERIFY(p.settings().hasPassword());
        p.reopen();
        QCOMPARE(p.settings().storedPassword(), password);

        Profile other;
        other.prefs->setString(ConnectionSettings::prefMode, QStringLiteral("socks5"));
        other.prefs->setString(ConnectionSettings::prefHost, QStringLiteral("127.0.0.1"));
        other.prefs->setInt(ConnectionSettings::prefPort, 9050);
        other.prefs->setString(ConnectionSettings::prefUser, QStringLiteral("me"));
        other.prefs->setString(ConnectionSettings::prefPassword, p.prefs->getString(ConnectionSettings::prefPassword));
        other.reopen();
        QVERIFY(other.settings().hasPassword());
        QCOMPARE(other.settings().storedPassword(), QString());
        // The client dials nothing with it and the header is told why.
        other.context->releaseStart();
        QTRY_COMPARE_WITH_TIMEOUT(other.context->syncStatus().proxyFault(), QStringLiteral("password"), 10000);
        QCOMPARE(other.context->syncStatus().proxy(), QStringLiteral("127.0.0.1:9050"));
    }

    // Without an account there is no key to seal with: the password is refused, not kept plain.
    void noAccountNoPassword()
    {
        Profile p(false);
        QCOMPARE(p.settings().setSocks5(QStringLiteral("127.0.0.1"), 9050, QStringLiteral("me"), QStringLiteral("pw")),
                 QStringLiteral("proxy_password_needs_account"));
        QVERIFY(!p.settings().useProxy());
        QCOMPARE(p.settings().setSocks5(QStringLiteral("127.0.0.1"), 9050, QStringLiteral("me"), QString()), QString());
        QVERIFY(p.settings().useProxy());
    }

    // A proxy chosen whose host is gone from the file is still a proxy: never direct.
    void aDamagedSettingNeverGoesDirect()
    {
        Profile p;
        p.prefs->setString(ConnectionSettings::prefMode, QStringLiteral("socks5"));
        p.reopen();
        QVERIFY(p.settings().route().enabled());
        QCOMPARE(p.settings().proxyPort(), 0);
    }
};

QTEST_GUILESS_MAIN(TstConnectionSettings)
#include "tst_connection_settings.moc"
