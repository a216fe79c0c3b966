/*
 * Finds web addresses in message text and turns the text into escaped rich text with anchors. The
 * search for a scheme gives a start, the run up to the first ending character is cut out, sentence
 * punctuation is taken off its end, and webUrl() decides whether the rest counts. markup() builds
 * on find() and writes a link's index as the anchor's target, so resolving an anchor needs the
 * list find() gives for the same text.
 */
#include "core/services/link_text.h"

#include "core/services/untrusted_text.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace {

constexpr QStringView schemes[] = {u"https://", u"http://"};

bool endsAddress(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    if (QChar::isSpace(c) || UntrustedText::isFormatCharacter(c))
        return true;
    // CJK punctuation and the full-width forms: a sentence around the address, never part of it
    // (full-width letters would also pass for plain ones).
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF))
        return true;
    switch (c) {
    case '<':
    case '>':
    case '"':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
        return true;
    default:
        return false;
    }
}

// A letter, digit or mark before the scheme makes it part of a longer word ("xhttps://").
bool continuesWord(const QString& text, qsizetype at)
{
    if (at == 0)
        return false;
    char32_t c = text.at(at - 1).unicode();
    // The unit before the scheme may be the second half of a surrogate pair. The pair is joined
    // first, since half of it has no script or letter class of its own, and a Han character beyond
    // U+FFFF would be misjudged.
    if (text.at(at - 1).isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        c = QChar::surrogateToUcs4(text.at(at - 2), text.at(at - 1));
    // Chinese and Japanese put no space between words: there an address may follow a character.
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return false;
    default:
        return c == '_' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
    }
}

// Gives the index of the first character that ends an address, or the text's size. It steps by
// whole code points, so the end never falls inside a surrogate pair.
qsizetype scanEnd(const QString& text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size()) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (endsAddress(c))
            break;
        i += width;
    }
    return i;
}

// Sentence punctuation after an address belongs to the sentence; a closing bracket belongs to
// the address only when the address opened one.
QString trimmed(QString address)
{
    // Looped because taking one character off can expose the next: a run ending in "a_(b))." loses
    // the full stop, then one bracket (two closing against one opening), and stops at "a_(b)"
    // where the counts are equal.
    while (!address.isEmpty()) {
        const QChar last = address.back();
        if (QStringView(u".,;:!?'*").contains(last)) {
            address.chop(1);
            continue;
        }
        if (last == u')' && address.count(u'(') < address.count(u')')) {
            address.chop(1);
            continue;
        }
        if (last == u']' && address.count(u'[') < address.count(u']')) {
            address.chop(1);
            continue;
        }
        break;
    }
    return address;
}

// The one test of what counts as a web address. find(), trueAddress() and trueHost() share it, so
// a stretch listed as a link has a true address too.
std::optional<QUrl> webUrl(const QString& address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url;
}

// Works from a list of what may pass unchanged, so no markup character can be forgotten: "<"
// becomes "&#x3c;".
void appendEscaped(QString& out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ') {
            out.append(ch);
            continue;
        }
        if (u == '\n') {
            out.append(QLatin1String("<br>"));
            continue;
        }
        if (u == '\r') {
            // In a CR LF pair the LF writes the break; writing one here too would double it.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                continue;
            out.append(QLatin1String("<br>"));
            continue;
        }
        if (u == 0)
            continue;
        char32_t code = u;
        // A surrogate pair must become one reference to the whole code point, such as "&#x1f600;",
        // so its second half is skipped.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(ch, text.at(i + 1));
            ++i;
        }
        out.append(QLatin1String("&#x")).append(QString::number(quint32(code), 16)).append(u';');
    }
}

} // namespace

QList<LinkText::Link> LinkText::find(const QString& text)
{
    QList<Link> links;
    qsizetype at = 0;
    while (at < text.size()) {
        // The earlier hit of the two schemes wins, which keeps the links in text order; markup()
        // relies on that when it copies the text between them.
        qsizetype best = -1;
        for (QStringView scheme : schemes) {
            const qsizetype found = text.indexOf(scheme, at, Qt::CaseInsensitive);
            if (found >= 0 && (best < 0 || found < best))
                best = found;
        }
        if (best < 0)
            break;
        const qsizetype end = scanEnd(text, best);
        if (continuesWord(text, best)) {
            // The whole run is one word: nothing in it starts a link.
            at = end > best ? end : best + 1;
            continue;
        }
        const QString address = trimmed(text.mid(best, end - best));
        if (webUrl(address)) {
            links.append(Link{best, address.size(), address});
            // Goes on behind the trimmed address, not at the end of the run, so links cannot
            // overlap.
            at = best + address.size();
        } else {
            at = end > best ? end : best + 1;
        }
    }
    return links;
}

QString LinkText::markup(const QString& text, const QString& linkColour)
{
    // The colour is put into the attribute unescaped, so its form is checked first; without a
    // match the anchors carry no style.
    static const QRegularExpression colourForm(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    const QString style = colourForm.match(linkColour).hasMatch()
        ? QStringLiteral(" style=\"color:%1\"").arg(linkColour.toLower())
        : QString();
    const QList<Link> links = find(text);
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    qsizetype at = 0;
    for (qsizetype i = 0; i < links.size(); ++i) {
        const Link& link = links.at(i);
        appendEscaped(out, QStringView(text).mid(at, link.start - at));
        out.append(QStringLiteral("<a href=\"%1\"%2>").arg(i).arg(style));
        appendEscaped(out, QStringView(text).mid(link.start, link.length));
        out.append(QLatin1String("</a>"));
        at = link.start + link.length;
    }
    appendEscaped(out, QStringView(text).mid(at));
    out.append(QLatin1String("</span>"));
    return out;
}

QString LinkText::trueAddress(const QString& address)
{
    const std::optional<QUrl> url = webUrl(address);
    return url ? QString::fromLatin1(url->toEncoded(QUrl::FullyEncoded)) : QString();
}

QString LinkText::trueHost(const QString& address)
{
    const std::optional<QUrl> url = webUrl(address);
    return url ? url->host(QUrl::FullyEncoded) : QString();
}
