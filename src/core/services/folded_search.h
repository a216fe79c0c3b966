#pragma once
// Finds words in UTF-8 text as QString::contains(needle, Qt::CaseInsensitive) does, without
// making a string of every text it looks at: a search walks many thousands of messages, and
// making each a QString would cost more than opening them.
//
// A needle of ASCII letters only matches ASCII letters and the few other characters that fold to
// an ASCII letter (found from Qt's own folding table), so text is compared byte by byte and only
// text holding one of those few characters takes the string way. Any other needle takes the
// string way for every text.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <utility>

class FoldedSearch
{
public:
    explicit FoldedSearch(const QString& needle);

    // Whether the UTF-8 `text` holds the needle.
    bool in(QByteArrayView text) const;
    // The same for many texts in one buffer at once: `fields` are byte ranges (start, length) of
    // `buffer`, in increasing order and not overlapping; found[i] tells whether field i holds the
    // needle (a match running from one field into the next counts for neither).
    QList<bool> inFields(QByteArrayView buffer, const QList<std::pair<qsizetype, qsizetype>>& fields) const;
    // The same into `found` (its storage reused from one buffer to the next).
    void inFields(QByteArrayView buffer, const QList<std::pair<qsizetype, qsizetype>>& fields,
                  QList<bool>& found) const;

private:
    bool _matchesAt(QByteArrayView buffer, qsizetype at) const;

    QString _needle;
    QByteArray _folded; // the needle folded, when it is ASCII
    bool _ascii = false;
    qsizetype _anchor = 0; // which byte of the folded needle is looked for first
};
