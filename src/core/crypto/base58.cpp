#include "core/crypto/base58.h"

#include "core/crypto/crc.h"

#include <array>

const qint8* Base58::_indexes()
{
    // A function-local static is initialised exactly once, thread-safely.
    static const std::array<qint8, 128> table = [] {
        std::array<qint8, 128> t;
        t.fill(-1);
        for (int i = 0; i < 58; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
        return t;
    }();
    return table.data();
}

QString Base58::encode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    _indexes();

    const qsizetype n = bytes.size();
    qsizetype zeros = 0;
    while (zeros < n && bytes[zeros] == 0)
        ++zeros;

    QByteArray number = bytes; // divided in place
    auto* num = reinterpret_cast<quint8*>(number.data());
    // log(256)/log(58) < 1.37 digits per byte, plus one "1" per leading zero byte and the few
    // extra zero digits the division can emit before the start catches up: 2n + 8 is ample.
    QByteArray digits(n * 2 + 8, '\0');
    qsizetype out = digits.size();
    qsizetype start = zeros;
    while (start < n) {
        unsigned remainder = 0;
        for (qsizetype i = start; i < n; ++i) {
            const unsigned value = remainder * 256 + num[i];
            num[i] = static_cast<quint8>(value / 58);
            remainder = value % 58;
        }
        if (num[start] == 0)
            ++start;
        digits[--out] = alphabet[remainder];
    }
    while (out < digits.size() && digits[out] == alphabet[0])
        ++out;
    for (qsizetype i = 0; i < zeros; ++i)
        digits[--out] = alphabet[0];
    return QString::fromLatin1(digits.constData() + out, digits.size() - out);
}

std::optional<QByteArray> Base58::decode(const QString& text)
{
    if (text.isEmpty())
        return QByteArray();
    const qint8* indexes = _indexes();

    const qsizetype n = text.size();
    QByteArray digits(n, '\0');
    auto* dig = reinterpret_cast<quint8*>(digits.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 127 || indexes[c] < 0)
            return std::nullopt;
        dig[i] = static_cast<quint8>(indexes[c]);
    }

    qsizetype zeros = 0;
    while (zeros < n && dig[zeros] == 0)
        ++zeros;

    // Every base-58 digit carries less than one byte of information, so n bytes suffice.
    QByteArray bytes(n, '\0');
    qsizetype out = bytes.size();
    qsizetype start = zeros;
    while (start < n) {
        unsigned remainder = 0;
        for (qsizetype i = start; i < n; ++i) {
            const unsigned value = remainder * 58 + dig[i];
            dig[i] = static_cast<quint8>(value / 256);
            remainder = value % 256;
        }
        if (dig[start] == 0)
            ++start;
        bytes[--out] = static_cast<char>(remainder);
    }
    while (out < bytes.size() && bytes[out] == 0)
        ++out;
    out -= zeros;
    return bytes.mid(out);
}

QString Base58::encodeWithCheck(const QByteArray& payload)
{
    const quint16 crc = Crc::crc16(payload);
    QByteArray checked;
    checked.reserve(payload.size() + 3);
    checked.append(static_cast<char>(versionByte));
    checked.append(static_cast<char>(crc >> 8));
    checked.append(static_cast<char>(crc & 0xFF));
    checked.append(payload);
    return encode(checked);
}

std::optional<QByteArray> Base58::decodeWithCheck(const QString& text)
{
    const std::optional<QByteArray> decoded = decode(text);
    if (!decoded)
        return std::nullopt;
    const QByteArray& b = *decoded;
    if (b.size() <= 2 || static_cast<quint8>(b[0]) != versionByte)
        return std::nullopt;
    const quint16 stored = static_cast<quint16>(static_cast<quint8>(b[1]) << 8 | static_cast<quint8>(b[2]));
    if (stored != Crc::crc16(b, 3, b.size()))
        return std::nullopt;
    return b.mid(3);
}
