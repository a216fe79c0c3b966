// The SOCKS5 client's bytes: what it asks the proxy for (names as names, literals as addresses,
// credentials when given), and how it reads the proxy's replies, arriving in any pieces.

#include "core/network/socks5_handshake.h"

#include <QTest>

namespace {

// Drives Socks5Handshake with no socket: start() gives the first bytes, and each feed() of proxy
// bytes returns a step, bytes to write, and at the end either the bytes left over or a fault with
// its text. The tables spell both directions in hex. run() plays one row through a handshake and
// joins everything written, so the whole exchange is compared as one string. A handshake keeps its
// place between feeds, so a new one is built for every run.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Feeds `stream` in pieces of `piece` bytes and collects everything written on the way.
Socks5Handshake::Result run(Socks5Handshake& h, const QByteArray& stream, int piece, QByteArray& written)
{
    // The greeting comes from start(), before any proxy byte is fed, and counts as the first part
    // of what was written.
    written = h.start();
    Socks5Handshake::Result r;
    // `piece` must be at least 1 or the loop never advances. The last piece may be shorter, since
    // mid() stops at the end of the stream.
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        r = h.feed(stream.mid(at, piece));
        written += r.write;
        // Pieces after the finishing one are not fed, so r.rest can hold only bytes from the piece
        // that ended the handshake.
        if (r.step != Socks5Handshake::Step::more)
            break;
    }
    return r;
}

} // namespace

// Qt Test runs a slot once for every row that the slot of the same name ending in _data adds.
class TstSocks5Handshake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A whole session: the proxy's replies in pieces of every size, the server's first bytes
    // right behind the last reply. What the client wrote is the same whatever the pieces.
    void aSessionInAnyPieces_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("fromProxy");
        QTest::addColumn<QByteArray>("written");
        // Every row ends with these eight bytes, and the test takes them back with right(8); a
        // change of length has to be made in both places.
        const QByteArray server = hex("c6 00 00 00 03 aa bb cc");
        // The request carries the name's length, 9, then the port in two bytes, high one first:
        // 8333 is 20 8d.
        QTest::newRow("name, bound to an IPv4 address")
            << QStringLiteral("localhost") << 8333 << QString() << QString()
            << hex("05 00") + hex("05 00 00 01 7f 00 00 02 9c 40") + server
            << hex("05 01 00") + hex("05 01 00 03 09") + "localhost" + hex("20 8d");
        // The literal goes out as four address bytes, not as text. In the reply the bound name has
        // its own length byte, 4, which decides where the reply ends and the server's bytes begin.
        QTest::newRow("IPv4 literal, bound to a name")
            << QStringLiteral("10.1.2.3") << 9050 << QString() << QString()
            << hex("05 00") + hex("05 00 00 03 04") + "node" + hex("00 50") + server
            << hex("05 01 00") + hex("05 01 00 01 0a 01 02 03 23 5a");
        QTest::newRow("IPv6 literal, bound to IPv6")
            << QStringLiteral("::1") << 1 << QString() << QString()
            << hex("05 00") + hex("05 00 00 04 00000000000000000000000000000001 00 01") + server
            << hex("05 01 00") + hex("05 01 00 04 00000000000000000000000000000001 00 01");
        // The greeting offers two methods, 00 and 02. The credentials follow only once the proxy
        // has picked 02, each with a length byte: 02 "me", 03 "pwd".
        QTest::newRow("onion name with user name and password")
            << QStringLiteral("abcdefghij.onion") << 443 << QStringLiteral("me") << QStringLiteral("pwd")
            << hex("05 02") + hex("01 00") + hex("05 00 00 01 00 00 00 00 00 00") + server
            << hex("05 02 00 02") + hex("01 02") + "me" + hex("03") + "pwd" + hex("05 01 00 03 10") + "abcdefghij.onion"
                + hex("01 bb");
        // Both methods are offered, but the proxy picks 00, so the request follows at once and the
        // credentials are never written.
        QTest::newRow("credentials given, the proxy wants none")
            << QStringLiteral("localhost") << 8333 << QStringLiteral("me") << QStringLiteral("pwd")
            << hex("05 00") + hex("05 00 00 01 7f 00 00 01 00 00") + server
            << hex("05 02 00 02") + hex("05 01 00 03 09") + "localhost" + hex("20 8d");
    }

    void aSessionInAnyPieces()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, fromProxy);
        QFETCH(QByteArray, written);
        const QByteArray server = fromProxy.right(8);
        // From one byte at a time up to the whole stream in a single feed.
        for (int piece = 1; piece <= fromProxy.size(); ++piece) {
            Socks5Handshake h(host, quint16(port), user, password);
            QByteArray out;
            const Socks5Handshake::Result r = run(h, fromProxy, piece, out);
            QCOMPARE(r.step, Socks5Handshake::Step::done);
            QCOMPARE(out.toHex(' '), written.toHex(' '));
            // The rest of the piece that finished the reply; later pieces are the caller's.
            QVERIFY2(server.startsWith(r.rest), qPrintable(QString::number(piece)));
            // The first row has 12 reply bytes and 8 server bytes. With piece 5, 12 % 5 = 2, so
            // the replies end two bytes into the third piece and 3 bytes are left over. With piece
            // 4 they end on a boundary and nothing is left. With piece 11 the formula gives 10,
            // but only 8 bytes remain, hence the qMin.
            QCOMPARE(r.rest.size(),
                     qMin<qsizetype>(server.size(),
                                     (fromProxy.size() - server.size()) % piece == 0
                                         ? 0
                                         : piece - (fromProxy.size() - server.size()) % piece));
        }
    }

    // The proxy says no, at each step; whose fault it is decides what the header says.
    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("fromProxy");
        QTest::addColumn<ProxyFault>("fault");
        QTest::newRow("wants credentials we do not have") << QString() << hex("05 ff") << ProxyFault::refused;
        QTest::newRow("no method acceptable") << QStringLiteral("me") << hex("05 ff") << ProxyFault::refused;
        // Without a user the greeting offers only method 00, so the choice of 02 is an error of
        // the proxy.
        QTest::newRow("picks a method not offered") << QString() << hex("05 02") << ProxyFault::refused;
        QTest::newRow("not SOCKS5") << QString() << hex("04 00") << ProxyFault::refused;
        // The first two bytes accept the password method; the second 01 is a non-zero status,
        // which means failure.
        QTest::newRow("password refused") << QStringLiteral("me") << hex("05 02 01 01") << ProxyFault::refused;
        // The byte after the second 05 is the reply code. Code 02 counts as the proxy's refusal,
        // while 01, 04 and 05 below are laid to the server behind it.
        QTest::newRow("its rules forbid it")
            << QString() << hex("05 00 05 02 00 01 00 00 00 00 00 00") << ProxyFault::refused;
        QTest::newRow("general failure") << QString() << hex("05 00 05 01 00 01 00 00 00 00 00 00")
                                         << ProxyFault::serverUnreachable;
        QTest::newRow("host unreachable")
            << QString() << hex("05 00 05 04 00 01 00 00 00 00 00 00") << ProxyFault::serverUnreachable;
        QTest::newRow("server refused") << QString() << hex("05 00 05 05 00 01 00 00 00 00 00 00")
                                        << ProxyFault::serverUnreachable;
        // The reply code says success, but the length of an address of type 07 is unknown, so the
        // end of the reply cannot be found.
        QTest::newRow("unknown address type")
            << QString() << hex("05 00 05 00 00 07 00 00 00 00 00 00") << ProxyFault::refused;
    }

    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, fromProxy);
        QFETCH(ProxyFault, fault);
        // The password is given only together with a user; rows with an empty user test a client
        // that has no credentials.
        Socks5Handshake h(QStringLiteral("localhost"), 8333, user, user.isEmpty() ? QString() : QStringLiteral("pwd"));
        QByteArray out;
        // One byte at a time, so the failing byte is the last one fed and nothing can be left
        // over.
        const Socks5Handshake::Result r = run(h, fromProxy, 1, out);
        QCOMPARE(r.step, Socks5Handshake::Step::failed);
        QCOMPARE(r.fault, fault);
        QVERIFY(!r.why.isEmpty());
        QVERIFY(r.rest.isEmpty());
    }

    // What SOCKS5 cannot carry is never sent at all.
    void tooLongForTheRequest()
    {
        // A name's length travels in one byte, so 255 is the longest that fits. The three bytes
        // are the greeting without credentials, 05 01 00.
        QVERIFY(Socks5Handshake(QString(255, QLatin1Char('a')), 1).start().size() == 3);
        QVERIFY(Socks5Handshake(QString(256, QLatin1Char('a')), 1).start().isEmpty());
        // User name and password have a length byte each, so the same limit holds for both, and it
        // is checked before the greeting goes out.
        QVERIFY(Socks5Handshake(QStringLiteral("localhost"), 1, QString(256, QLatin1Char('u')), QStringLiteral("p"))
                    .start()
                    .isEmpty());
        QVERIFY(Socks5Handshake(QStringLiteral("localhost"), 1, QStringLiteral("u"), QString(256, QLatin1Char('p')))
                    .start()
                    .isEmpty());
        QVERIFY(Socks5Handshake(QString(), 1).start().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSocks5Handshake)
#include "tst_socks5_handshake.moc"
