#include "core/services/folded_search.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// The characters beyond ASCII that fold to an ASCII character: their UTF-8 form and what they
// fold to.
const QList<std::pair<QByteArray, char>>& foldingToAscii()
{
    static const QList<std::pair<QByteArray, char>> found = [] {
        QList<std::pair<QByteArray, char>> list;
        for (char32_t c = 0x80; c <= 0x10ffff; ++c) {
            if (c >= 0xd800 && c <= 0xdfff)
                continue;
            if (const char32_t folded = QChar::toCaseFolded(c); folded < 0x80)
                list.append({QString::fromUcs4(&c, 1).toUtf8(), char(folded)});
        }
        return list;
    }();
    return found;
}

} // namespace

FoldedSearch::FoldedSearch(const QString& needle) : _needle(needle)
{
    _ascii = std::all_of(needle.cbegin(), needle.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (_ascii) {
        _folded = needle.toLatin1();
        for (char& c : _folded)
            c = foldAscii(c);
        // The byte to look for first: the one least common in text (letters by how often
        // they appear in English, anything else before them).
        static const QByteArray common = QByteArrayLiteral(" etaoinshrdlcumwfgypbvkjxqz");
        qsizetype rank = -1;
        for (qsizetype i = 0; i < _folded.size(); ++i) {
            const qsizetype r = common.indexOf(_folded[i]);
            if (r < 0) {
                _anchor = i;
                break;
            }
            if (rank < 0 || r > rank) {
                rank = r;
                _anchor = i;
            }
        }
    }
}

bool FoldedSearch::_matchesAt(QByteArrayView buffer, qsizetype at) const
{
    if (at + _folded.size() > buffer.size())
        return false;
    const char* bytes = buffer.data() + at;
    for (qsizetype i = 0; i < _folded.size(); ++i)
        if (foldAscii(bytes[i]) != _folded[i])
            return false;
    return true;
}

bool FoldedSearch::in(QByteArrayView text) const { return inFields(text, {{0, text.size()}}).constFirst(); }

QList<bool> FoldedSearch::inFields(QByteArrayView buffer, const QList<std::pair<qsizetype, qsizetype>>& fields) const
{
    QList<bool> found;
    inFields(buffer, fields, found);
    return found;
}

void FoldedSearch::inFields(QByteArrayView buffer, const QList<std::pair<qsizetype, qsizetype>>& fields,
                            QList<bool>& found) const
{
    found.clear();
    found.resize(fields.size(), false);
    const auto slow = [&](qsizetype i) {
        found[i] =
            QString::fromUtf8(buffer.sliced(fields[i].first, fields[i].second)).contains(_needle, Qt::CaseInsensitive);
    };
    if (!_ascii || _folded.isEmpty()) {
        for (qsizetype i = 0; i < fields.size(); ++i)
            slow(i);
        return;
    }
    // The field holding [at, at + size) whole, or -1; fields are in order, so a binary search.
    const auto fieldOf = [&](qsizetype at, qsizetype size) -> qsizetype {
        const auto next =
            std::upper_bound(fields.cbegin(), fields.cend(), at,
                             [](qsizetype a, const std::pair<qsizetype, qsizetype>& f) { return a < f.first; });
        if (next == fields.cbegin())
            return -1;
        const qsizetype i = (next - fields.cbegin()) - 1;
        return at + size <= fields[i].first + fields[i].second ? i : -1;
    };
    // Every place the needle's rarest byte (either case) is, then the whole needle around it.
    const char anchor = _folded[_anchor];
    const char other = anchor >= 'a' && anchor <= 'z' ? char(anchor - ('a' - 'A')) : anchor;
    for (const char c : {anchor, other}) {
        for (qsizetype at = _anchor; at < buffer.size();) {
            const void* hit = std::memchr(buffer.data() + at, c, size_t(buffer.size() - at));
            if (!hit)
                break;
            at = static_cast<const char*>(hit) - buffer.data();
            const qsizetype start = at - _anchor;
            if (_matchesAt(buffer, start)) {
                const qsizetype i = fieldOf(start, _folded.size());
                if (i >= 0)
                    found[i] = true;
            }
            ++at;
        }
        if (other == anchor)
            break;
    }
    // Text holding a character that folds to one of the needle's without being ASCII: the
    // string way.
    for (const auto& [special, folded] : foldingToAscii()) {
        if (!_folded.contains(folded))
            continue; // it could be no part of a match
        for (qsizetype at = 0; at < buffer.size(); ++at) {
            const void* lead = std::memchr(buffer.data() + at, special[0], size_t(buffer.size() - at));
            if (!lead)
                break;
            at = static_cast<const char*>(lead) - buffer.data();
            if (!buffer.sliced(at).startsWith(special))
                continue;
            const qsizetype i = fieldOf(at, special.size());
            if (i >= 0 && !found[i])
                slow(i);
        }
    }
}
