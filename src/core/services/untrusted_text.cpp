/*
 * Copies text into a new string while scanning its UTF-16 units. One path drops format characters,
 * joining surrogate pairs before classifying them; the other keeps them but balances isolate
 * openers and terminators within each paragraph. The two work independently and keep no state
 * between calls.
 */
#include "core/services/untrusted_text.h"

#include <QChar>

namespace {

constexpr char16_t kFirstStrongIsolate = u'\u2068';
constexpr char16_t kPopDirectionalIsolate = u'\u2069';

bool opensIsolate(QChar c) { return c == u'\u2066' || c == u'\u2067' || c == kFirstStrongIsolate; }

} // namespace

bool UntrustedText::isFormatCharacter(char32_t codePoint) { return QChar::category(codePoint) == QChar::Other_Format; }

QString UntrustedText::withoutFormatCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t codePoint = c.unicode();
        qsizetype units = 1;
        // Format characters above U+FFFF, such as U+E0041, take two units, so a pair is classified
        // as one code point. A lone surrogate is not a format character and is kept.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        if (!isFormatCharacter(codePoint))
            out.append(text.constData() + i, units);
        i += units - 1;
    }
    return out;
}

QString UntrustedText::isolated(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    int open = 0; // isolates the text itself opened on this line
    // Leaves `open` at 0 for the next paragraph; the last terminator matches the isolate put
    // around the line. "a", U+2067, "b" therefore ends with two terminators.
    const auto closeLine = [&]() {
        for (; open > 0; --open)
            out.append(QChar(kPopDirectionalIsolate));
        out.append(QChar(kPopDirectionalIsolate));
    };
    out.append(QChar(kFirstStrongIsolate));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.direction() == QChar::DirB) {
            // A paragraph ends every isolate: each line gets its own.
            closeLine();
            out.append(c);
            // CR LF is one break: splitting it would put an empty isolate between the two.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                out.append(text.at(++i));
            out.append(QChar(kFirstStrongIsolate));
            continue;
        }
        if (opensIsolate(c)) {
            ++open;
        } else if (c == kPopDirectionalIsolate) {
            if (open == 0)
                continue; // it would end the isolate around the text
            --open;
        }
        out.append(c);
    }
    closeLine();
    return out;
}
