#pragma once
// The Connection setting of a profile: directly (the default) or through a SOCKS5 proxy with
// host, port and an optional user name and password. Kept in the preferences, the password
// sealed under the local storage key (never in the clear, never logged); every change goes to
// the sync engine at once, and the stored setting is handed to it at construction, before the
// engine's first start.
//
// Lives on the UI thread. The dialog reads the properties and saves through setDirect() or
// setSocks5(), which give an empty text or the key of the text saying what is wrong. The proxy's
// host, port, user and password stay stored while Direct is chosen, so the dialog offers them
// again.

#include "core/network/proxy_route.h"

#include <QObject>
#include <QString>

class Preferences;
class SecurityService;
class SyncEngine;

class ConnectionSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool useProxy READ useProxy NOTIFY changed)
    Q_PROPERTY(QString proxyHost READ proxyHost NOTIFY changed)
    Q_PROPERTY(int proxyPort READ proxyPort NOTIFY changed)
    Q_PROPERTY(QString proxyUser READ proxyUser NOTIFY changed)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY changed)
    // "host:port" of the proxy in use, empty when direct.
    Q_PROPERTY(QString proxyEndpoint READ proxyEndpoint NOTIFY changed)
    // The one-click choice of a Tor client on this machine.
    Q_PROPERTY(QString localTorHost READ localTorHost CONSTANT)
    Q_PROPERTY(int localTorPort READ localTorPort CONSTANT)

public:
    static inline const QString prefMode = QStringLiteral("connection_mode"); // "direct" / "socks5"
    static inline const QString prefHost = QStringLiteral("proxy_host");
    static inline const QString prefPort = QStringLiteral("proxy_port");
    static inline const QString prefUser = QStringLiteral("proxy_user");
    // Base64 of the sealed password.
    static inline const QString prefPassword = QStringLiteral("proxy_password_sealed");

    // prefs, security and engine must outlive the settings.
    ConnectionSettings(Preferences& prefs, SecurityService& security, SyncEngine& engine, QObject* parent = nullptr);

    bool useProxy() const { return _route.enabled(); }
    QString proxyHost() const { return _stored.host; }
    int proxyPort() const { return _stored.port; }
    QString proxyUser() const { return _stored.user; }
    bool hasPassword() const { return !_stored.sealedPassword.isEmpty(); }
    QString proxyEndpoint() const { return _route.endpoint(); }
    QString localTorHost() const { return QStringLiteral("127.0.0.1"); }
    int localTorPort() const { return 9050; }
    const ProxyRoute& route() const { return _route; }

    Q_INVOKABLE QString setDirect();
    // An empty user drops the password; an empty password with a user means none.
    Q_INVOKABLE QString setSocks5(const QString& host, int port, const QString& user, const QString& password);
    // The stored password opened, for the dialog's field (empty when none or unreadable).
    Q_INVOKABLE QString storedPassword() const;

Q_SIGNALS:
    void changed();

private:
    void _load();
    QString _apply(const ProxyRoute& route);

    Preferences& _prefs;
    SecurityService& _security;
    SyncEngine& _engine;
    ProxyRoute _route;  // what the client uses
    ProxyRoute _stored; // the proxy kept in the preferences, also while direct
};
