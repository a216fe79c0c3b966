// Other people's text as the screens show it: invisible format characters taken out of names,
// and every paragraph isolated so that nothing inside can reorder the program's text around it.
#include "core/services/untrusted_text.h"

#include <QtTest>

namespace {

// FSI opens an isolate that takes its direction from its first strong character; PDI closes the
// innermost isolate still open.
constexpr char16_t FSI = u'\u2068';
constexpr char16_t PDI = u'\u2069';

// Reads up to the terminating zero, so a literal with U+0000 inside would be cut there.
QString u(const char16_t* text) { return QString::fromUtf16(text); }

// True when every line of `shown` is one isolate that opens at its first character and closes
// at its last, never earlier: nothing inside can reach the text around it.
bool eachLineIsolated(const QString& shown)
{
    QStringList lines;
    QString line;
    for (const QChar c : shown) {
        // Class B covers \n, \r and U+2029. Separators belong to no line, and the empty piece
        // between \r and \n is skipped.
        if (c.direction() == QChar::DirB) {
            if (!line.isEmpty())
                lines.append(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    // The last line has no separator after it. Text without any line passes the check.
    if (!line.isEmpty())
        lines.append(line);
    for (const QString& l : std::as_const(lines)) {
        if (l.size() < 2 || l.front() != QChar(FSI) || l.back() != QChar(PDI))
            return false;
        int depth = 0;
        for (qsizetype i = 0; i < l.size(); ++i) {
            const QChar c = l.at(i);
            // All three openers count alike because a PDI closes any of them. Embeddings and
            // overrides are not counted: they end with the isolate around them.
            if (c == u'\u2066' || c == u'\u2067' || c == FSI)
                ++depth;
            else if (c == PDI)
                --depth;
            // Depth may reach zero only at the last character. FSI a PDI b PDI has the right ends
            // but drops to 0 at index 2, leaving b outside, so it fails.
            if (i + 1 < l.size() && depth < 1)
                return false;
        }
        // Catches an inner opener left open: FSI, U+2067, a, PDI ends at depth 1.
        if (depth != 0)
            return false;
    }
    return true;
}

} // namespace

class TestUntrustedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs formatCharacters() once for each row added here, pairing the two by the _data
    // suffix.
    void formatCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("right-to-left override") << u(u"\u202Egnp.exe") << "gnp.exe";
        QTest::newRow("every embedding and override") << u(u"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef") << "abcdef";
        QTest::newRow("isolates") << u(u"\u2066a\u2067b\u2068c\u2069") << "abc";
        QTest::newRow("marks") << u(u"x\u200E\u200F\u061Cy") << "xy";
        QTest::newRow("zero-width space, joiners, word joiner") << u(u"e\u200Bx\u200Ce\u200D\u2060") << "exe";
        QTest::newRow("byte order mark and soft hyphen") << u(u"\uFEFFre\u00ADport.pdf") << "report.pdf";
        // These are surrogate pairs in UTF-16, so a check of single QChars would miss them. The
        // emoji in the next row is a pair too, and has to stay.
        QTest::newRow("tag characters outside the basic plane") << u(u"a\U000E0001\U000E0041b") << "ab";
        QTest::newRow("letters of other scripts stay") << u(u"\u0645\u0644\u0641 \u6587\u4EF6 \U0001F600") << u(u"\u0645\u0644\u0641 \u6587\u4EF6 \U0001F600");
        QTest::newRow("plain") << "notes.txt" << "notes.txt";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    void formatCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(UntrustedText::withoutFormatCharacters(text), expected);
    }

    void isolated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString f(FSI), p(PDI);
        // clang-format off
        QTest::newRow("plain") << "hello" << f + "hello" + p;
        QTest::newRow("override inside stays inside") << u(u"a\u202Eb") << f + u(u"a\u202Eb") + p;
        QTest::newRow("each line on its own") << "one\ntwo" << f + "one" + p + "\n" + f + "two" + p;
        QTest::newRow("CR LF kept together") << "one\r\ntwo" << f + "one" + p + "\r\n" + f + "two" + p;
        QTest::newRow("paragraph separator") << u(u"a\u2029b") << f + "a" + p + u(u"\u2029") + f + "b" + p;
        // Kept, this PDI would close the outer FSI and put the override outside the isolate.
        QTest::newRow("terminator without opener dropped") << u(u"a\u2069\u202Eb") << f + u(u"a\u202Eb") + p;
        // Two terminators: the first closes U+2067, the second the outer FSI.
        QTest::newRow("opener left open is closed") << u(u"a\u2067b") << f + u(u"a\u2067b") + p + p;
        QTest::newRow("balanced isolate kept") << u(u"a\u2066b\u2069c") << f + u(u"a\u2066b\u2069c") + p;
        // Nothing carries over a separator: the second line gets just its own pair.
        QTest::newRow("open isolate closed at the line's end")
            << u(u"\u2067a\nb") << f + u(u"\u2067a") + p + p + "\n" + f + "b" + p;
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    void isolated()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString shown = UntrustedText::isolated(text);
        QCOMPARE(shown, expected);
        QVERIFY(text.isEmpty() || eachLineIsolated(shown));
    }

    // Whatever controls the text holds, every line stays one isolate from its start to its end.
    void isolatedStaysBalancedForAnyControls()
    {
        const char16_t controls[] = {u'\u2066', u'\u2067', u'\u2068', u'\u2069', u'\u202A', u'\u202B',
                                     u'\u202C', u'\u202D', u'\u202E', u'\n',     u'a',      u'\u05D0'};
        // The fixed seed gives the same texts on each run, so the round number printed on failure
        // identifies the text.
        QRandomGenerator rng(4242);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            const int length = int(rng.bounded(12));
            for (int i = 0; i < length; ++i)
                text.append(QChar(controls[rng.bounded(int(std::size(controls)))]));
            // The leading x keeps the first line from being empty, so the check has something to
            // examine even when length is 0.
            const QString shown = UntrustedText::isolated(QStringLiteral("x") + text);
            QVERIFY2(eachLineIsolated(shown), qPrintable(QString::number(round)));
        }
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestUntrustedText)
#include "tst_untrusted_text.moc"
