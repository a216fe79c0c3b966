#pragma once
// The sync client's connection state, as the main screen's status dot shows it.

#include <QMetaType>
#include <QString>

enum class ConnectionStatus : int {
    disconnected = 0,
    connecting = 1,
    connected = 2,
};

// "ConnectionStatus." followed by the member's name, e.g. "ConnectionStatus.connected".
inline QString connectionStatusText(ConnectionStatus status)
{
    switch (status) {
    case ConnectionStatus::disconnected:
        return QStringLiteral("ConnectionStatus.disconnected");
    case ConnectionStatus::connecting:
        return QStringLiteral("ConnectionStatus.connecting");
    case ConnectionStatus::connected:
        return QStringLiteral("ConnectionStatus.connected");
    }
    return QStringLiteral("ConnectionStatus.disconnected");
}

Q_DECLARE_METATYPE(ConnectionStatus)
