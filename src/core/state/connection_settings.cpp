/*
 * Turns the stored proxy preferences into the route handed to the sync engine, and takes new
 * choices the other way. Two copies are kept: _route is what the engine was given, _stored is the
 * last proxy, which survives a switch to direct. Both setters end in _apply(), which writes the
 * preferences first and changes memory, engine and listeners only once that succeeded. The
 * password is held sealed and is opened only on request, which needs the security service's local
 * seal.
 */
#include "core/state/connection_settings.h"

#include "core/crypto/local_seal.h"
#include "core/crypto/security_service.h"
#include "core/platform/log_state.h"
#include "core/platform/preferences.h"
#include "core/services/sync_engine.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <exception>

namespace {

const QString modeDirect = QStringLiteral("direct");
const QString modeSocks5 = QStringLiteral("socks5");

} // namespace

ConnectionSettings::ConnectionSettings(Preferences& prefs, SecurityService& security, SyncEngine& engine,
                                       QObject* parent)
    : QObject(parent),
      _prefs(prefs),
      _security(security),
      _engine(engine)
{
    _load();
    _engine.setProxy(_route);
}

void ConnectionSettings::_load()
{
    _stored.host = _prefs.getString(prefHost).trimmed();
    // Clamped before narrowing, so an odd stored number cannot wrap: 70000 becomes 65535 and not
    // 4464.
    _stored.port = quint16(qBound<qint64>(qint64(0), _prefs.getInt(prefPort), qint64(65535)));
    _stored.user = _prefs.getString(prefUser);
    _stored.sealedPassword = QByteArray::fromBase64(_prefs.getString(prefPassword).toLatin1());
    _route = {};
    // Any mode but "socks5" means direct. _stored is filled by now, so the proxy's fields are
    // still there to show.
    if (_prefs.getString(prefMode, modeDirect) != modeSocks5)
        return;
    _route = _stored;
    if (_route.host.isEmpty()) {
        // A proxy was chosen but its address is gone (edited by hand): the client must not go
        // direct, so it keeps a proxy it cannot reach and the header says so.
        qCWarning(lcState, "the stored proxy setting has no host; no connection is made");
        _route.host = QStringLiteral("127.0.0.1");
    }
}

QString ConnectionSettings::_apply(const ProxyRoute& route)
{
    try {
        if (!route.enabled()) {
            _prefs.setString(prefMode, modeDirect);
        } else {
            // The mode is written last: if an earlier write throws while the setting is direct, it
            // stays direct instead of pointing at a half-stored proxy.
            _prefs.setString(prefHost, route.host);
            _prefs.setInt(prefPort, route.port);
            _prefs.setString(prefUser, route.user);
            // Removed rather than left, or the previous proxy's password would come back with the
            // new user at the next load.
            if (route.sealedPassword.isEmpty())
                _prefs.remove(prefPassword);
            else
                _prefs.setString(prefPassword, QString::fromLatin1(route.sealedPassword.toBase64()));
            _prefs.setString(prefMode, modeSocks5);
        }
    } catch (const std::exception& e) {
        qCWarning(lcState) << "the connection setting could not be stored:" << e.what();
        return QStringLiteral("connection_save_failed");
    }
    // Reached only when storing succeeded. Both fields are set before changed() goes out, so a
    // listener that reads the properties gets the new values.
    _route = route;
    if (route.enabled())
        _stored = route;
    _engine.setProxy(_route);
    Q_EMIT changed();
    return {};
}

QString ConnectionSettings::setDirect()
{
    // The proxy stays in the preferences, so choosing it again finds it filled in.
    return _apply(ProxyRoute{});
}

// Checks everything before _apply(), so refused input leaves preferences, route and engine as they
// were.
QString ConnectionSettings::setSocks5(const QString& host, int port, const QString& user, const QString& password)
{
    ProxyRoute route;
    route.host = host.trimmed();
    // A colon belongs to an IPv6 address only ("host:port" typed into the host field is not one).
    const bool ipv6 = QHostAddress(route.host).protocol() == QAbstractSocket::IPv6Protocol;
    if (route.host.isEmpty() || route.host.toUtf8().size() > 255 || route.host.contains(QLatin1Char(' '))
        || (route.host.contains(QLatin1Char(':')) && !ipv6))
        return QStringLiteral("proxy_host_invalid");
    if (port < 1 || port > 65535)
        return QStringLiteral("proxy_port_invalid");
    route.port = quint16(port);
    route.user = user;
    // SOCKS5 carries these lengths in one byte, so UTF-8 bytes count, not characters: 128 letters
    // "ü" make 256 bytes and are refused.
    if (user.toUtf8().size() > 255 || password.toUtf8().size() > 255)
        return QStringLiteral("proxy_credentials_too_long");
    if (user.isEmpty() && !password.isEmpty())
        return QStringLiteral("proxy_user_needed");
    if (!user.isEmpty() && !password.isEmpty()) {
        // Without a seal nothing is stored, not even the host. The identity given here must match
        // the one in storedPassword(), or the password will not open again.
        const auto seal = _security.localSeal();
        const auto sealed = seal ? seal->seal(password.toUtf8(), ProxyRoute::sealIdentity()) : std::nullopt;
        if (!sealed)
            return QStringLiteral("proxy_password_needs_account");
        route.sealedPassword = *sealed;
    }
    return _apply(route);
}

// Reads _stored, not _route, so the password is also available while direct is chosen.
QString ConnectionSettings::storedPassword() const
{
    if (_stored.sealedPassword.isEmpty())
        return {};
    const auto seal = _security.localSeal();
    if (!seal)
        return {};
    const LocalSeal::Result opened = seal->open(_stored.sealedPassword, ProxyRoute::sealIdentity());
    return opened.status == LocalSeal::Opened::ok ? QString::fromUtf8(opened.plain) : QString();
}
