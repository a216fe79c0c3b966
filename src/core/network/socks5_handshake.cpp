// Socks5Handshake: the greeting, the authentication and the CONNECT request, and their replies.

#include "core/network/socks5_handshake.h"

#include <QHostAddress>
#include <QtEndian>
#include <utility>

namespace {

constexpr char version = 5;
// The user name / password exchange carries its own version number, 1, not the 5 that opens the
// greeting and the CONNECT request.
constexpr char authVersion = 1;
constexpr unsigned char methodNone = 0x00;
constexpr unsigned char methodPassword = 0x02;
constexpr unsigned char methodRejected = 0xFF;
constexpr char cmdConnect = 1;
constexpr char atypIpv4 = 1;
constexpr char atypName = 3;
constexpr char atypIpv6 = 4;

QString replyText(unsigned char code)
{
    switch (code) {
    case 1:
        return QStringLiteral("general failure");
    case 2:
        return QStringLiteral("not allowed by the proxy's rules");
    case 3:
        return QStringLiteral("network unreachable");
    case 4:
        return QStringLiteral("host unreachable");
    case 5:
        return QStringLiteral("connection refused by the server");
    case 6:
        return QStringLiteral("TTL expired");
    case 7:
        return QStringLiteral("command not supported");
    case 8:
        return QStringLiteral("address type not supported");
    default:
        return QStringLiteral("reply %1").arg(code);
    }
}

} // namespace

// The credentials become UTF-8 here because SOCKS5 counts their lengths in bytes: "ü" is one
// character but two bytes.
Socks5Handshake::Socks5Handshake(QString targetHost, quint16 targetPort, QString user, QString password)
    : _host(std::move(targetHost)),
      _port(targetPort),
      _user(user.toUtf8()),
      _password(password.toUtf8())
{}

QByteArray Socks5Handshake::start()
{
    // The request is built once just to learn whether the target fits, then discarded. feed() does
    // not repeat these checks, and each length goes out in a single byte, where 256 would wrap to
    // 0; so an empty result here must end the attempt.
    if (_connectRequest().isEmpty() || _user.size() > 255 || _password.size() > 255)
        return {};
    QByteArray out;
    out.append(version);
    // Without a user the greeting is 05 01 00; with one it is 05 02 00 02, which leaves the proxy
    // free to skip authentication. A password without a user is never sent.
    if (_user.isEmpty()) {
        out.append(char(1));
        out.append(char(methodNone));
    } else {
        out.append(char(2));
        out.append(char(methodNone));
        out.append(char(methodPassword));
    }
    return out;
}

QByteArray Socks5Handshake::_connectRequest() const
{
    QByteArray out;
    out.append(version);
    out.append(cmdConnect);
    out.append(char(0));
    QHostAddress literal;
    // setAddress() only parses literals and does no lookup, so a host name falls through to the
    // last branch and travels as text.
    if (literal.setAddress(_host) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        out.append(atypIpv4);
        quint32 v4 = qToBigEndian(literal.toIPv4Address());
        out.append(reinterpret_cast<const char*>(&v4), 4);
    } else if (literal.setAddress(_host) && literal.protocol() == QAbstractSocket::IPv6Protocol) {
        out.append(atypIpv6);
        const Q_IPV6ADDR v6 = literal.toIPv6Address();
        out.append(reinterpret_cast<const char*>(v6.c), 16);
    } else {
        const QByteArray name = _host.toUtf8();
        if (name.isEmpty() || name.size() > 255)
            return {};
        out.append(atypName);
        out.append(char(name.size()));
        out.append(name);
    }
    // High byte first: port 443 is sent as 01 BB.
    out.append(char(_port >> 8));
    out.append(char(_port & 0xFF));
    return out;
}

// A failure is final: the phase stays finished, so a later feed() fails too. The result is a new
// one, so bytes gathered for writing in the same feed() call are not sent.
Socks5Handshake::Result Socks5Handshake::_fail(ProxyFault fault, const QString& why)
{
    _phase = Phase::finished;
    _buffer.clear();
    Result r;
    r.step = Step::failed;
    r.fault = fault;
    r.why = why;
    return r;
}

// Input collects in _buffer until the current phase has enough; until then the step stays "more".
// The phases are tested in sequence rather than as alternatives, so one chunk holding several
// replies is worked through in a single call.
Socks5Handshake::Result Socks5Handshake::feed(const QByteArray& bytes)
{
    Result r;
    if (_phase == Phase::finished)
        return _fail(ProxyFault::refused, QStringLiteral("data after the handshake ended"));
    _buffer.append(bytes);
    // Unsigned, because a plain char may be negative: 0xFF would not equal methodRejected, and a
    // name length above 127 would come out below zero.
    const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(_buffer.at(i)); };

    if (_phase == Phase::method) {
        if (_buffer.size() < 2)
            return r;
        if (byte(0) != version)
            return _fail(ProxyFault::refused, QStringLiteral("not a SOCKS5 proxy"));
        const unsigned char method = byte(1);
        _buffer.remove(0, 2);
        if (method == methodNone) {
            // No authentication wanted: the auth phase is skipped and the CONNECT request goes out
            // at once.
            _phase = Phase::reply;
            r.write.append(_connectRequest());
        } else if (method == methodPassword && !_user.isEmpty()) {
            _phase = Phase::auth;
            r.write.append(authVersion);
            r.write.append(char(_user.size()));
            r.write.append(_user);
            r.write.append(char(_password.size()));
            r.write.append(_password);
        } else if (method == methodRejected) {
            return _fail(ProxyFault::refused,
                         _user.isEmpty() ? QStringLiteral("the proxy wants a user name and password")
                                         : QStringLiteral("the proxy accepts none of the offered methods"));
        } else {
            return _fail(ProxyFault::refused, QStringLiteral("the proxy chose a method not offered"));
        }
        if (_buffer.isEmpty())
            return r;
    }

    if (_phase == Phase::auth) {
        if (_buffer.size() < 2)
            return r;
        if (byte(1) != 0)
            return _fail(ProxyFault::refused, QStringLiteral("user name or password refused"));
        _buffer.remove(0, 2);
        _phase = Phase::reply;
        r.write.append(_connectRequest());
        if (_buffer.isEmpty())
            return r;
    }

    // Phase::reply: VER REP RSV ATYP BND.ADDR BND.PORT
    if (_buffer.size() < 5)
        return r;
    if (byte(0) != version)
        return _fail(ProxyFault::refused, QStringLiteral("malformed reply"));
    // Judged before the address is measured, so a refusal is reported without waiting for the
    // whole reply.
    if (byte(1) != 0) {
        // Its rules are the proxy's refusal; the rest is the road beyond it.
        return _fail(byte(1) == 2 ? ProxyFault::refused : ProxyFault::serverUnreachable, replyText(byte(1)));
    }
    // The bound address is not used, but its size tells where the reply ends: 10 bytes for IPv4,
    // 22 for IPv6, and 16 for a 9-byte name (4 + 1 + 9 + 2).
    qsizetype length = 0;
    switch (byte(3)) {
    case atypIpv4:
        length = 4 + 4 + 2;
        break;
    case atypIpv6:
        length = 4 + 16 + 2;
        break;
    case atypName:
        length = 4 + 1 + byte(4) + 2;
        break;
    default:
        return _fail(ProxyFault::refused, QStringLiteral("malformed reply"));
    }
    if (_buffer.size() < length)
        return r;
    r.step = Step::done;
    // Must be taken before the buffer is cleared: with an IPv4 reply in a 14-byte buffer, the last
    // 4 bytes already belong to the server's stream and would otherwise be lost.
    r.rest = _buffer.mid(length);
    _buffer.clear();
    _phase = Phase::finished;
    return r;
}
