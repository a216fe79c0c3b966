#pragma once
// The newest application version as a server announced it (command 198).

#include <QMetaType>
#include <QString>
#include <optional>

struct RemoteAppInfo
{
    qint64 verCode = 0;             // "ver_code", a fractional number cut toward zero
    std::optional<QString> verName; // "ver_name"
    std::optional<QString> verDesc; // "ver_desc"
    std::optional<QString> verLink; // "ver_link"

    // The longest payload that is parsed. A banner shows a few hundred characters; parsing a
    // payload as large as a packet may be (tens of megabytes) would cost several times its size.
    static constexpr qsizetype maxPayloadBytes = 64 * 1024;

    // Parses the UTF-8 JSON object of a command-198 payload; none when it is longer than
    // maxPayloadBytes (not looked at), the bytes are not valid UTF-8, not a JSON object,
    // "ver_code" is missing or not a number, or another key holds something other than text.
    static std::optional<RemoteAppInfo> fromJson(const QByteArray& utf8);
};

Q_DECLARE_METATYPE(RemoteAppInfo)
