#pragma once
// How the sync client reaches its servers: directly, or through a SOCKS5 proxy that resolves the
// servers' host names itself (a local Tor client, an SSH tunnel).

#include <QByteArray>
#include <QString>

struct ProxyRoute
{
    QString host; // empty: connect directly
    quint16 port = 0;
    QString user; // empty: no user name / password authentication
    // The password sealed under the local storage key (see LocalSeal, identity sealIdentity), as
    // the preferences keep it; opened at each dial. Tools and tests that hold no sealed form
    // give `password` instead.
    QByteArray sealedPassword;
    QString password;

    static QByteArray sealIdentity() { return QByteArrayLiteral("preferences/proxy_password"); }

    // A proxy is set (port 0 is one nothing answers on: no connection at all).
    bool enabled() const { return !host.isEmpty(); }
    // "host:port", or empty when direct.
    QString endpoint() const { return enabled() ? host + QLatin1Char(':') + QString::number(port) : QString(); }
    bool operator==(const ProxyRoute&) const = default;
};

// What went wrong at the proxy on the last attempt; none while it works or with no proxy.
enum class ProxyFault : int {
    none = 0,
    unreachable = 1,       // no TCP connection to the proxy (down, refused, timed out)
    refused = 2,           // the proxy turned the client away (authentication, its rules)
    serverUnreachable = 3, // the proxy answered but could not reach the server
    password = 4,          // the stored password cannot be opened (sealed under another key)
};

// Whether a host name is a Tor onion service: those are only ever dialled through a proxy.
inline bool isOnionHost(const QString& host)
{
    return host.endsWith(QLatin1String(".onion"), Qt::CaseInsensitive)
        || host.endsWith(QLatin1String(".onion."), Qt::CaseInsensitive);
}
