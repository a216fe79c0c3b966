// Connections through a real SOCKS5 proxy (microsocks, started here on a free loopback port and
// stopped by its pid). The proxy binds its outgoing connections to 127.0.0.2 while the client
// connects from 127.0.0.1, so the node's accepted connections, read from the kernel's table of
// TCP sockets, say who dialled the node: the proxy, or the client directly. The endpoint is
// written as "localhost:<port>", and the test process sees every name it resolves (its own
// getaddrinfo): with a proxy set, that name is never asked for here, only by the proxy.

#include "bot/echo_bot.h"
#include "devnode/devnode_server.h"
#include "e2e_party.h"
#include "lookup_hook.h"
#include "support/chat_sends.h"
#include "support/fixture_keys.h"

#include "core/crypto/security_service.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"
#include "core/state/connection_settings.h"
#include "core/state/sync_status.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

using e2e::Party;

namespace {

constexpr qint64 dollar = 1'000'000'000;
constexpr int wait = 30000;
const QString proxySource = QStringLiteral("127.0.0.2");
const QString clientSource = QStringLiteral("127.0.0.1");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One microsocks process; the port stays the same across stop() and start().
class Socks5Server
{
public:
    Socks5Server(QString user = {}, QString password = {})
        : _port(freePort()),
          _user(std::move(user)),
          _password(std::move(password))
    {}
    ~Socks5Server() { stop(); }

    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("microsocks")); }

    bool start()
    {
        QStringList args{QStringLiteral("-i"),   QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(_port), QStringLiteral("-b"),        proxySource};
        if (!_user.isEmpty())
            args << QStringLiteral("-u") << _user << QStringLiteral("-P") << _password;
        _process = std::make_unique<QProcess>();
        _process->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(_process.get(), &QProcess::readyRead, _process.get(),
                         [this] { _log += QString::fromUtf8(_process->readAll()); });
        _process->start(program(), args);
        if (!_process->waitForStarted(10000))
            return false;
        // Up once it accepts a connection.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(20)) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, _port);
            if (probe.waitForConnected(1000))
                return true;
        }
        return false;
    }

    // SIGTERM to this process's pid, then waits for it to end.
    void stop()
    {
        if (!_process)
            return;
        if (_process->state() != QProcess::NotRunning) {
            _process->terminate();
            if (!_process->waitForFinished(10000)) {
                _process->kill();
                _process->waitForFinished(10000);
            }
        }
        _log += QString::fromUtf8(_process->readAll());
        _process.reset();
    }

    quint16 port() const { return _port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString endpoint() const { return host() + QLatin1Char(':') + QString::number(_port); }
    // What microsocks printed: a line "client[n] <ip>: connected to <host>:<port>" per CONNECT.
    QString log()
    {
        if (_process)
            _log += QString::fromUtf8(_process->readAll());
        return _log;
    }

private:
    quint16 _port;
    QString _user;
    QString _password;
    std::unique_ptr<QProcess> _process;
    QString _log;
};

// The source address of every TCP connection the node accepts, read from the kernel's table
// (/proc/net/tcp) the moment the node reports the connection, and how many it accepted.
class NodeWatch : public QObject
{
public:
    explicit NodeWatch(DevnodeServer& node) : _port(node.port())
    {
        connect(&node, &DevnodeServer::connectionOpened, this, [this] {
            ++_opened;
            sample();
        });
    }
    int opened() const { return _opened; }

    // "ip:port" of each connection seen so far.
    QSet<QString> connections() const { return _seen; }
    QSet<QString> sources() const
    {
        QSet<QString> out;
        for (const QString& c : _seen)
            out.insert(c.section(QLatin1Char(':'), 0, 0));
        return out;
    }
    // Connections established now.
    QSet<QString> current()
    {
        sample();
        return _now;
    }
    void forget()
    {
        _seen.clear();
        _opened = 0;
    }

    void sample()
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return;
        _now.clear();
        const QList<QByteArray> lines = table.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].simplified().split(' ');
            if (f.size() < 4 || f[3] == "0A") // a listening socket
                continue;
            const QList<QByteArray> local = f[1].split(':');
            const QList<QByteArray> remote = f[2].split(':');
            if (local.size() != 2 || remote.size() != 2 || local[1].toUInt(nullptr, 16) != _port
                || local[0] != "0100007F")
                continue;
            const quint32 ip = remote[0].toUInt(nullptr, 16); // in network order, read little-endian
            const QString text = QStringLiteral("%1.%2.%3.%4:%5")
                                     .arg(ip & 0xFF)
                                     .arg((ip >> 8) & 0xFF)
                                     .arg((ip >> 16) & 0xFF)
                                     .arg(ip >> 24)
                                     .arg(remote[1].toUInt(nullptr, 16));
            if (f[3] == "01") // established; the others are closing or closed already
                _now.insert(text);
            _seen.insert(text);
        }
    }

private:
    quint16 _port;
    int _opened = 0;
    QSet<QString> _seen;
    QSet<QString> _now;
};

QString localEndpoint(const DevnodeServer& node) { return QStringLiteral("localhost:%1").arg(node.port()); }

// The party's engine starts only once its route is set: the first connection already takes it.
QString startThrough(Party& p, const Socks5Server& proxy, const QString& user = {}, const QString& password = {})
{
    p.context->holdStart();
    p.start();
    const QString error = p.context->connectionSettings().setSocks5(proxy.host(), proxy.port(), user, password);
    p.context->releaseStart();
    return error;
}

bool connectedTo(const DevnodeServer& node, const Party& p)
{
    return node.connectionOf(p.address()).has_value()
        && p.context->syncStatus().statusName() == QStringLiteral("connected");
}

} // namespace

class TstE2eProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevnodeServer> node;
    QTimer floors;

    void startNode()
    {
        DevnodeOptions o;
        o.port = 0;
        o.floorMs = 0;
        o.pendingCheckMs = 1000;
        node = std::make_unique<DevnodeServer>(o);
        QVERIFY(node->start());
        floors.setInterval(100);
        QObject::disconnect(&floors, nullptr, nullptr, nullptr);
        connect(&floors, &QTimer::timeout, node.get(), [this] { node->makeFloor(); });
        floors.start();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (Socks5Server::program().isEmpty())
            QSKIP("microsocks is not installed (scripts/install-deps.sh installs it)");
    }

    void cleanup()
    {
        floors.stop();
        node.reset();
        lookup_hook::clear();
    }

    // A text goes to the echo bot and its echo comes back, both clients on the proxy, with and
    // without a user name and password; the node never sees either client's own address, and
    // the name of its endpoint is resolved by the proxy only.
    void textsGoOutAndComeBackThroughTheProxy_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no authentication") << QString() << QString();
        QTest::newRow("user name and password") << QStringLiteral("ostrel") << QStringLiteral("pa ss:wörd");
    }

    void textsGoOutAndComeBackThroughTheProxy()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        Socks5Server proxy(user, password);
        QVERIFY(proxy.start());
        startNode();
        NodeWatch watch(*node);

        Party a(fixtures::accountAPkcs8(), localEndpoint(*node));
        Party botParty(fixtures::accountCPkcs8(), localEndpoint(*node), Party::Threads::single);
        ProxyRoute botRoute;
        botRoute.host = proxy.host();
        botRoute.port = proxy.port();
        botRoute.user = user;
        botRoute.password = password;
        botParty.client->setProxy(botRoute);
        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        QCOMPARE(startThrough(a, proxy, user, password), QString());
        botParty.start();
        bot.start();

        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QCOMPARE(a.addContact(botParty.account, QStringLiteral("Bot")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(botParty.address())->publickey.has_value(), wait);
        ChatProvider& chat = a.openChat(botParty.address());
        const QString text = QStringLiteral("through the proxy and back");
        QCOMPARE(chat_sends::text(a.input(chat), text), QString());
        QTRY_COMPARE_WITH_TIMEOUT(bot.repliesSent(), qint64(1), wait);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(chat.messages().cbegin(), chat.messages().cend(),
                                             [&](const ChatMessageItem& m) { return !m.isSent() && m.text == text; }),
                                 wait);

        QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxy(), proxy.endpoint(), wait);
        QCOMPARE(a.context->syncStatus().proxyFault(), QString());
        QVERIFY(watch.opened() >= 2); // both clients
        QCOMPARE(watch.connections().size(), watch.opened());
        QCOMPARE(watch.sources(), QSet<QString>{proxySource});
        QVERIFY(!lookup_hook::asked(QStringLiteral("localhost")));
        QVERIFY2(proxy.log().contains(QStringLiteral("connected to ") + localEndpoint(*node)), qPrintable(proxy.log()));

        // The password is in the preferences only sealed, and a new start finds it there.
        QFile ini(a.dir.filePath(QStringLiteral("preferences.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        QVERIFY(stored.contains(proxy.endpoint().section(QLatin1Char(':'), 1).toLatin1()));
        if (!password.isEmpty()) {
            QVERIFY(!stored.contains(password.toUtf8()));
            QVERIFY(!stored.contains(QUrl::toPercentEncoding(password)));
        }
        ConnectionSettings again(*a.prefs, a.context->securityService(), a.context->syncEngine());
        QCOMPARE(again.route(), a.context->connectionSettings().route());
        QCOMPARE(again.storedPassword(), password);
    }

    // Who resolves the endpoint's name and who dials the node: this process and the client
    // directly, or the proxy. An onion name is never dialled directly (nor looked up here).
    void theProxyResolvesAndDials_data()
    {
        QTest::addColumn<bool>("proxied");
        QTest::addColumn<bool>("onion");
        QTest::newRow("direct") << false << false;
        QTest::newRow("through the proxy") << true << false;
        QTest::newRow("onion, direct") << false << true;
        QTest::newRow("onion, through the proxy") << true << true;
    }

    void theProxyResolvesAndDials()
    {
        QFETCH(bool, proxied);
        QFETCH(bool, onion);
        Socks5Server proxy;
        QVERIFY(proxy.start());
        startNode();
        NodeWatch watch(*node);
        const QString name = onion ? QStringLiteral("ostrelnodexyzzy.onion") : QStringLiteral("localhost");
        const QString endpoint = name + QLatin1Char(':') + QString::number(node->port());
        Party a(fixtures::accountAPkcs8(), endpoint);
        if (proxied)
            QCOMPARE(startThrough(a, proxy), QString());
        else
            a.start();

        if (!onion) {
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*node, a), wait);
            QCOMPARE(watch.connections().size(), watch.opened());
            QCOMPARE(watch.sources(), QSet<QString>{proxied ? proxySource : clientSource});
            QCOMPARE(lookup_hook::asked(name), !proxied);
            QCOMPARE(proxy.log().contains(QStringLiteral("connected to ") + endpoint), proxied);
            return;
        }
        if (proxied) {
            // The name reaches the proxy as it is written; it cannot resolve it and says so.
            QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxyFault(), QStringLiteral("serverUnreachable"), wait);
        } else {
            // Nothing to wait for: for a few seconds (a dozen attempts at the client's pace),
            // the name is neither looked up nor dialled.
            QElapsedTimer window;
            window.start();
            while (window.elapsed() < 3000) {
                QVERIFY(!lookup_hook::asked(name));
                QCOMPARE(a.context->syncStatus().statusName() == QStringLiteral("connected"), false);
                QTest::qWait(50);
            }
            QVERIFY(proxy.log().isEmpty());
        }
        QVERIFY(!lookup_hook::asked(name));
        QCOMPARE(watch.opened(), 0);
        QCOMPARE(node->connectionCount(), 0);
    }

    // With the proxy down, or turning the client away, the node gets no connection at all for
    // 30 s while the header's state says why; once the proxy is back (or the password right),
    // the client connects through it.
    void failsClosed_data()
    {
        QTest::addColumn<bool>("stopProxy");
        QTest::addColumn<QString>("fault");
        QTest::newRow("proxy stopped") << true << QStringLiteral("unreachable");
        QTest::newRow("password refused") << false << QStringLiteral("refused");
    }

    void failsClosed()
    {
        QFETCH(bool, stopProxy);
        QFETCH(QString, fault);
        Socks5Server proxy(QStringLiteral("ostrel"), QStringLiteral("right"));
        QVERIFY(proxy.start());
        startNode();
        NodeWatch watch(*node);
        Party a(fixtures::accountAPkcs8(), localEndpoint(*node));
        QCOMPARE(startThrough(a, proxy, QStringLiteral("ostrel"),
                              stopProxy ? QStringLiteral("right") : QStringLiteral("wrong")),
                 QString());
        if (stopProxy) {
            QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*node, a), wait);
            proxy.stop();
            QTRY_COMPARE_WITH_TIMEOUT(node->connectionCount(), 0, wait);
            QTRY_VERIFY_WITH_TIMEOUT(watch.current().isEmpty(), wait);
        }
        watch.forget();
        QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxyFault(), fault, wait);

        // Nothing happens, for 30 s: a "nothing happens" check has to watch the whole window.
        QElapsedTimer window;
        window.start();
        while (window.elapsed() < 30000) {
            QCOMPARE(node->connectionCount(), 0);
            QCOMPARE(watch.opened(), 0);
            QCOMPARE(a.context->syncStatus().proxyFault(), fault);
            QVERIFY(a.context->syncStatus().statusName() != QStringLiteral("connected"));
            QTest::qWait(50);
        }

        if (stopProxy)
            QVERIFY(proxy.start());
        else
            QCOMPARE(a.context->connectionSettings().setSocks5(proxy.host(), proxy.port(), QStringLiteral("ostrel"),
                                                               QStringLiteral("right")),
                     QString());
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*node, a), wait);
        QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxyFault(), QString(), wait);
        QCOMPARE(watch.connections().size(), watch.opened());
        QCOMPARE(watch.sources(), QSet<QString>{proxySource});
    }

    // The bot program given --socks5 connects through the proxy, which resolves the node's name.
    void theBotProgramTakesAProxy()
    {
        Socks5Server proxy;
        QVERIFY(proxy.start());
        startNode();
        NodeWatch watch(*node);
        QTemporaryDir botHome;
        {
            Preferences prefs(botHome.filePath(QStringLiteral("preferences.ini")));
            prefs.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountCPkcs8().toHex()));
            prefs.setInt(SecurityService::prefCreatedAt, 1700000000000);
        }
        QProcess bot;
        bot.setProgram(QStringLiteral(OSTREL_BOT_EXE));
        bot.setArguments({QStringLiteral("--socks5"), proxy.endpoint()});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_HOME"), botHome.path());
        env.insert(QStringLiteral("OSTREL_SEED"), localEndpoint(*node));
        bot.setProcessEnvironment(env);
        bot.setProcessChannelMode(QProcess::MergedChannels);
        bot.start();
        QVERIFY(bot.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(node->connectionOf(fixtures::accountC().addressHash).has_value(), wait);
        QCOMPARE(watch.connections().size(), watch.opened());
        QCOMPARE(watch.sources(), QSet<QString>{proxySource});
        QVERIFY2(proxy.log().contains(QStringLiteral("connected to ") + localEndpoint(*node)), qPrintable(proxy.log()));
        bot.terminate(); // its own pid
        QVERIFY(bot.waitForFinished(10000));
        QVERIFY2(bot.readAll().contains("through the proxy " + proxy.endpoint().toLatin1()),
                 "the bot says where it connects");
    }

    // A change of the setting closes the connection and makes the next one at once, long
    // before the pause that follows a lost connection would have ended.
    void aChangeTakesEffectAtOnce()
    {
        Socks5Server proxy;
        QVERIFY(proxy.start());
        startNode();
        NodeWatch watch(*node);
        Party a(fixtures::accountAPkcs8(), localEndpoint(*node), Party::Threads::engine,
                [](TovinClientConfig& c) { c.reconnectPauseMs = 10 * 60 * 1000; });
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*node, a), wait);
        QCOMPARE(watch.opened(), 1);
        QCOMPARE(watch.sources(), QSet<QString>{clientSource});

        ConnectionSettings& settings = a.context->connectionSettings();
        const auto onlyFrom = [&](const QString& source) {
            const QSet<QString> now = watch.current();
            return now.size() == 1 && now.begin()->startsWith(source + QLatin1Char(':')) && connectedTo(*node, a);
        };
        QCOMPARE(settings.setSocks5(proxy.host(), proxy.port(), {}, {}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(onlyFrom(proxySource), wait);
        QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxy(), proxy.endpoint(), wait);

        QCOMPARE(settings.setDirect(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(onlyFrom(clientSource), wait);
        QTRY_COMPARE_WITH_TIMEOUT(a.context->syncStatus().proxy(), QString(), wait);
    }
};

QTEST_GUILESS_MAIN(TstE2eProxy)
#include "tst_e2e_proxy.moc"
