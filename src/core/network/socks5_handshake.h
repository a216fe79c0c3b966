#pragma once
// The client's side of a SOCKS5 CONNECT (with user name / password authentication when a user
// is given), spoken over a TCP connection to the proxy that is already up. A target given as a
// host name is sent as a name (address type 3), so the proxy resolves it and this side never
// looks it up; only IPv4 and IPv6 literals go as addresses.
//
// Pure byte work: start() gives the greeting, feed() takes what the proxy sent (in any pieces)
// and says what to write next, when the tunnel is up and what came after the proxy's last
// reply (the server's first bytes), or why it failed.

#include "core/network/proxy_route.h"

#include <QByteArray>
#include <QString>

class Socks5Handshake
{
public:
    enum class Step { more, done, failed };
    struct Result
    {
        Step step = Step::more;
        QByteArray write;                    // to send to the proxy now (may be empty)
        QByteArray rest;                     // done: bytes after the proxy's reply, the server's already
        ProxyFault fault = ProxyFault::none; // failed: whose fault it is
        QString why;                         // failed: for the log
    };

    Socks5Handshake(QString targetHost, quint16 targetPort, QString user = {}, QString password = {});

    // The greeting; an empty array when the target or the credentials cannot be put into a
    // SOCKS5 request (a name or credential longer than 255 bytes).
    QByteArray start();
    Result feed(const QByteArray& bytes);

private:
    enum class Phase { method, auth, reply, finished };
    Result _fail(ProxyFault fault, const QString& why);
    QByteArray _connectRequest() const;

    QString _host;
    quint16 _port;
    QByteArray _user;
    QByteArray _password;
    Phase _phase = Phase::method;
    QByteArray _buffer;
};
