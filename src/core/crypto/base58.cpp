#include "core/crypto/base58.h"

#include "core/crypto/crc.h"

#include <array>
#include <vector>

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

namespace {

// The conversions work on 32-bit limbs and five base-58 digits at a time (58^5 < 2^30), so each
// pass over the number does the work of twenty byte-by-digit steps: backup strings are a few
// thousand characters, and the conversion is quadratic in the length.
constexpr quint64 fiveDigits = 58ull * 58 * 58 * 58 * 58;

} // namespace

QString Base58::encode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};

    const qsizetype n = bytes.size();
    const auto* in = reinterpret_cast<const quint8*>(bytes.constData());
    qsizetype zeros = 0;
    while (zeros < n && in[zeros] == 0)
        ++zeros;

    // The number after the leading zeros, most significant limb first; the first limb takes the
    // bytes that do not fill a whole one.
    const qsizetype significant = n - zeros;
    std::vector<quint32> limbs(size_t((significant + 3) / 4), 0);
    for (qsizetype i = 0; i < significant; ++i) {
        const qsizetype fromEnd = significant - 1 - i;
        limbs[size_t(limbs.size() - 1 - size_t(fromEnd / 4))] |= quint32(in[zeros + i]) << (8 * (fromEnd % 4));
    }

    // log(256)/log(58) < 1.37 digits per byte, up to four zero digits from the last group of
    // five, and one "1" per leading zero byte: 2n + 8 is ample.
    QByteArray digits(n * 2 + 8, '\0');
    qsizetype out = digits.size();
    size_t start = 0;
    while (start < limbs.size()) {
        quint64 remainder = 0;
        for (size_t i = start; i < limbs.size(); ++i) {
            const quint64 value = remainder << 32 | limbs[i];
            limbs[i] = quint32(value / fiveDigits);
            remainder = value % fiveDigits;
        }
        while (start < limbs.size() && limbs[start] == 0)
            ++start;
        for (int k = 0; k < 5; ++k) {
            digits[--out] = alphabet[remainder % 58];
            remainder /= 58;
        }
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
    std::vector<quint8> dig(size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 127 || indexes[c] < 0)
            return std::nullopt;
        dig[size_t(i)] = static_cast<quint8>(indexes[c]);
    }

    qsizetype zeros = 0;
    while (zeros < n && dig[size_t(zeros)] == 0)
        ++zeros;

    // The number, least significant limb first, built from groups of up to five digits; the
    // first group takes the digits that do not fill a whole one.
    std::vector<quint32> limbs;
    limbs.reserve(size_t((n - zeros) * 3 / 16 + 2)); // log(58)/log(2^32) < 3/16 limbs per digit
    qsizetype position = zeros;
    qsizetype groupLength = (n - zeros) % 5 == 0 ? 5 : (n - zeros) % 5;
    while (position < n) {
        quint64 carry = 0;
        quint64 multiplier = 1;
        for (qsizetype k = 0; k < groupLength; ++k) {
            carry = carry * 58 + dig[size_t(position + k)];
            multiplier *= 58;
        }
        position += groupLength;
        groupLength = 5;
        for (quint32& limb : limbs) {
            const quint64 value = quint64(limb) * multiplier + carry;
            limb = quint32(value);
            carry = value >> 32;
        }
        if (carry != 0)
            limbs.push_back(quint32(carry));
    }

    QByteArray bytes(zeros + qsizetype(limbs.size()) * 4, '\0');
    qsizetype out = bytes.size();
    for (const quint32 limb : limbs) {
        for (int k = 0; k < 4; ++k)
            bytes[--out] = static_cast<char>(limb >> (8 * k));
    }
    // The top limb may hold leading zero bytes; only the zero digits in front count as zero bytes.
    qsizetype first = zeros;
    while (first < bytes.size() && bytes[first] == 0)
        ++first;
    return bytes.mid(first - zeros);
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
