// Decodes arbitrary text as plain and checked Base58, checks the round trips both ways, and
// compares both directions with a plain digit-by-digit conversion.
#include "core/crypto/base58.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

// The reference conversions below mirror the real ones, so their branches would teach the fuzzer
// nothing new; without coverage hooks in their inner loops they also run several times faster.
#if defined(__clang__)
#define WITHOUT_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define WITHOUT_COVERAGE
#endif

namespace {

// The reference is quadratic one byte at a time; past this the real code has no new paths.
constexpr qsizetype referenceLimit = 1024;

// Schoolbook conversions one byte and one digit at a time: slow, but too simple to share a
// mistake with the limb arithmetic of the real ones.
WITHOUT_COVERAGE QString slowEncode(const QByteArray& bytes)
{
    std::vector<int> number(bytes.begin(), bytes.end());
    for (int& b : number)
        b &= 0xFF;
    qsizetype zeros = 0;
    while (zeros < bytes.size() && number[size_t(zeros)] == 0)
        ++zeros;
    QString reversed;
    for (size_t start = size_t(zeros); start < number.size();) {
        int remainder = 0;
        for (size_t i = start; i < number.size(); ++i) {
            const int value = remainder * 256 + number[i];
            number[i] = value / 58;
            remainder = value % 58;
        }
        reversed.append(QLatin1Char(Base58::alphabet[remainder]));
        while (start < number.size() && number[start] == 0)
            ++start;
    }
    QString text(zeros, QLatin1Char('1'));
    for (qsizetype i = reversed.size() - 1; i >= 0; --i)
        text.append(reversed[i]);
    return text;
}

WITHOUT_COVERAGE std::optional<QByteArray> slowDecode(const QString& text)
{
    const QByteArray alphabet(Base58::alphabet);
    std::vector<int> bytes; // least significant first
    qsizetype zeros = 0;
    bool leading = true;
    for (const QChar c : text) {
        const qsizetype digit = c.unicode() < 128 ? alphabet.indexOf(char(c.unicode())) : -1;
        if (digit < 0)
            return std::nullopt;
        if (leading && digit == 0) {
            ++zeros;
            continue;
        }
        leading = false;
        int carry = int(digit);
        for (int& b : bytes) {
            const int value = b * 58 + carry;
            b = value & 0xFF;
            carry = value >> 8;
        }
        for (; carry != 0; carry >>= 8)
            bytes.push_back(carry & 0xFF);
    }
    QByteArray out(zeros, '\0');
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        out.append(char(*it));
    return out;
}

void checkText(const QString& text)
{
    const auto plain = Base58::decode(text);
    if (text.size() <= referenceLimit && plain != slowDecode(text))
        std::abort();
    // Every valid text is canonical: re-encoding gives it back character for character.
    if (plain && Base58::encode(*plain) != text)
        std::abort();
    const auto payload = Base58::decodeWithCheck(text);
    if (payload) {
        if (!plain || plain->size() != payload->size() + 3 || Base58::encodeWithCheck(*payload) != text)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The longest real text is a backup string of about 3,300 characters; the conversion is
    // quadratic, so longer inputs would only slow the search down.
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkText(QString::fromLatin1(bytes));
    checkText(QString::fromUtf8(bytes));

    // The bytes as a payload: encoding then decoding gives them back.
    const QString text = Base58::encode(bytes);
    if (bytes.size() <= referenceLimit && text != slowEncode(bytes))
        std::abort();
    const auto back = Base58::decode(text);
    if (!back || *back != bytes)
        std::abort();
    const auto checked = Base58::decodeWithCheck(Base58::encodeWithCheck(bytes));
    if (!checked || *checked != bytes)
        std::abort();
    return 0;
}
