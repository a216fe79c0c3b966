#pragma once
// Base58 and the checked text form users see for addresses and backup strings:
// version byte 0xCC, the CRC-16/MODBUS of the payload (high byte first), the payload.
// Nothing here throws; every decoding failure is std::nullopt.

#include <QByteArray>
#include <QString>
#include <optional>

class Base58
{
public:
    // Version byte in front of every checked form; with a 32-byte payload it makes every
    // address text 48 characters long and start with "M".
    static constexpr quint8 versionByte = 0xCC;
    static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

    // Plain Base58. Each leading zero byte becomes one "1"; empty input gives the empty text.
    static QString encode(const QByteArray& bytes);
    // Inverse of encode. None when the text holds a character outside the alphabet (including
    // any non-ASCII character). The empty text gives an empty array.
    static std::optional<QByteArray> decode(const QString& text);

    // encode(0xCC, crc16(payload) >> 8, crc16(payload) & 0xFF, payload...).
    static QString encodeWithCheck(const QByteArray& payload);
    // The payload of a checked form, or none when the text does not decode, is 2 bytes or
    // shorter, does not start with 0xCC or its CRC does not match. The payload length is not
    // checked here (an address needs exactly 32 bytes; callers check).
    static std::optional<QByteArray> decodeWithCheck(const QString& text);

private:
    // Digit value of each 7-bit character code, -1 outside the alphabet; filled once.
    static const qint8* _indexes();
};
