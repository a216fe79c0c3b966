// Which stretches of a message are web links, what each truly opens, and the markup that shows
// them: nothing but http and https is ever a link, a look-alike shows its real address, and every
// other character of the text comes out as text.

#include "core/services/link_text.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The text a rich-text view shows for the markup: tags dropped, line breaks and character
// references read back (only what markup() writes).
QString shownText(QString markup)
{
    // Has to happen apart from the tag removal below, whose pattern does not cover br; otherwise
    // the breaks would stay in the result as text.
    markup.replace(QLatin1String("<br>"), QLatin1String("\n"));
    // An anchor typed in the message that reached the markup unescaped would be dropped here as
    // well, and the comparison with the original text would then fail.
    static const QRegularExpression tag(QStringLiteral("</?(span|a)( [^>]*)?>"));
    // Tags go before the references are read back. The other way round, a "<a>" that was correctly
    // written as references would turn into a tag and vanish.
    markup.remove(tag);
    QString out;
    // Reads lower-case hexadecimal references alone, so "&#x3c;" becomes "<". A named one such as
    // "&lt;" stays as it is and shows up as a difference.
    static const QRegularExpression reference(QStringLiteral("&#x([0-9a-f]+);"));
    qsizetype at = 0;
    // Goes through the markup once and never looks at its own output again, so "&#x26;lt;" gives
    // the text "&lt;" and not "<".
    for (auto it = reference.globalMatch(markup); it.hasNext();) {
        const auto m = it.next();
        out += markup.mid(at, m.capturedStart() - at);
        const char32_t code = m.captured(1).toUInt(nullptr, 16);
        // Goes through UCS-4 because a code above U+FFFF, such as 1f600, needs two QChars.
        out += QString::fromUcs4(&code, 1);
        at = m.capturedEnd();
    }
    // The rest after the last reference, or the whole markup if there was none.
    return out + markup.mid(at);
}

} // namespace

// Table-driven checks of the LinkText functions. The find rows fix where a link starts and ends
// and what it opens; the markup rows read the output back through shownText and compare it with
// the input, then hold each tag against a list of permitted ones. The colour rows look at the
// anchor's style alone.
class TestLinkText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void find_data()
    {
        QTest::addColumn<QString>("text");
        // Each link as written, then "=>" and what it truly opens, then "@" and its host.
        QTest::addColumn<QStringList>("links");

        // Builds the one-entry list that find() puts together for a text with a single link. The
        // arguments are read as UTF-8, which is why rows below can spell non-ASCII addresses as
        // bytes.
        const auto one = [](const char* written, const char* opens, const char* host) {
            return QStringList{QString::fromUtf8(written) + QStringLiteral(" => ") + QString::fromUtf8(opens)
                               + QStringLiteral(" @ ") + QString::fromUtf8(host)};
        };
        QTest::newRow("plain") << QStringLiteral("see https://example.com/a?b=1#c now")
                               << one("https://example.com/a?b=1#c", "https://example.com/a?b=1#c", "example.com");
        QTest::newRow("http") << QStringLiteral("http://example.org")
                              << one("http://example.org", "http://example.org", "example.org");
        // The scheme and host are lower-cased in what is opened, while the path keeps its capitals
        // and the written form stays untouched.
        QTest::newRow("capitals") << QStringLiteral("HTTPS://Example.COM/Path")
                                  << one("HTTPS://Example.COM/Path", "https://example.com/Path", "example.com");
        QTest::newRow("sentence end") << QStringLiteral("Look at http://example.com/x.")
                                      << one("http://example.com/x", "http://example.com/x", "example.com");
        // The question mark that starts the query belongs to the link; the quote and the "?!"
        // behind it do not.
        QTest::newRow("question and quote") << QStringLiteral("'https://example.com/?q'?!")
                                            << one("https://example.com/?q", "https://example.com/?q", "example.com");
        QTest::newRow("in brackets") << QStringLiteral("(https://example.com/a),")
                                     << one("https://example.com/a", "https://example.com/a", "example.com");
        // A closing bracket stays if its opening one is inside the address. Here one "(" faces two
        // ")", so the last is left to the sentence.
        QTest::newRow("own brackets") << QStringLiteral("(see https://en.wikipedia.org/wiki/Foo_(bar))")
                                      << one("https://en.wikipedia.org/wiki/Foo_(bar)",
                                             "https://en.wikipedia.org/wiki/Foo_(bar)", "en.wikipedia.org");
        // A Chinese character directly before the scheme does not prevent a link, unlike the Latin
        // letter in "inside a word", and the ideographic full stop ends it.
        QTest::newRow("after Chinese") << QStringLiteral(u"链接https://example.com/a。谢谢")
                                       << one("https://example.com/a", "https://example.com/a", "example.com");
        QTest::newRow("two") << QStringLiteral("https://a.example/1 and http://b.example/2")
                             << QStringList{QStringLiteral("https://a.example/1 => https://a.example/1 @ a.example"),
                                            QStringLiteral("http://b.example/2 => http://b.example/2 @ b.example")};
        // The emoji takes two QChars, so the link starts at 2; positions count UTF-16 units, not
        // characters.
        QTest::newRow("after emoji") << QStringLiteral(u"😀https://example.com")
                                     << one("https://example.com", "https://example.com", "example.com");

        // Look-alikes: the dialog shows what is really opened.
        QTest::newRow("Cyrillic a") << QStringLiteral(u"https://\u0430pple.com/login")
                                    << one("https://\xD0\xB0pple.com/login", "https://xn--pple-43d.com/login",
                                           "xn--pple-43d.com");
        // What stands before the "@" is a user name, so the host is evil.example even though the
        // address begins like another one.
        QTest::newRow("user name looking like a host")
            << QStringLiteral("https://bank.example@evil.example/login")
            << one("https://bank.example@evil.example/login", "https://bank.example@evil.example/login",
                   "evil.example");
        // The link stops at the invisible character, and the host is then "exa", not the name a
        // reader would see.
        QTest::newRow("zero-width space ends it")
            << QStringLiteral(u"https://exa\u200Bmple.com") << one("https://exa", "https://exa", "exa");
        // After the override, "gpj.exe" would be drawn as "exe.jpg", so the link has to end before
        // it.
        QTest::newRow("right-to-left override ends it")
            << QStringLiteral(u"https://example.com/\u202Egpj.exe")
            << one("https://example.com/", "https://example.com/", "example.com");
        QTest::newRow("markup ends it") << QStringLiteral("https://example.com/\"><img src=x>")
                                        << one("https://example.com/", "https://example.com/", "example.com");
        // Each UTF-8 byte of the path becomes one percent code, three per character here, in the
        // opened address but not in the written one.
        QTest::newRow("non-ASCII path is encoded") << QStringLiteral(u"https://example.com/文档")
                                                   << one("https://example.com/\xE6\x96\x87\xE6\xA1\xA3",
                                                          "https://example.com/%E6%96%87%E6%A1%A3", "example.com");
        QTest::newRow("full-width letters end it") << QStringLiteral(u"https://ｅxample.com") << QStringList{};

        // Never a link.
        QTest::newRow("inside a word") << QStringLiteral("xhttps://evil.example/") << QStringList{};
        // The underscore counts as part of a word, so the first address is refused, but the search
        // must go on to the second.
        QTest::newRow("inside a word, then a real one") << QStringLiteral("get_https://a.example https://b.example")
                                                        << one("https://b.example", "https://b.example", "b.example");
        QTest::newRow("other schemes") << QStringLiteral("ftp://example.com javascript:alert(1) file:///etc/passwd "
                                                         "mailto:a@example.com data:text/html,<b>x</b>")
                                       << QStringList{};
        QTest::newRow("no scheme") << QStringLiteral("www.example.com") << QStringList{};
        QTest::newRow("no host") << QStringLiteral("https:// https:///path http://?x") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const LinkText::Link& link : LinkText::find(text)) {
            // Position and length must cut exactly the reported address out of the text, since
            // markup for the wrong stretch would show one thing and open another.
            QCOMPARE(text.mid(link.start, link.length), link.address);
            found << link.address + QStringLiteral(" => ") + LinkText::trueAddress(link.address) + QStringLiteral(" @ ")
                    + LinkText::trueHost(link.address);
        }
        QCOMPARE(found, links);
        // The yes-or-no question has to agree with the full search on each row, the empty text
        // included.
        QCOMPARE(LinkText::hasLinks(text), !links.isEmpty());
    }

    // Whatever the text holds, the markup shows exactly it, and the only tags in it are the
    // ones written here: one anchor per link, numbered in order.
    void markupShowsTheTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchors");
        QTest::newRow("markup around a link")
            << QStringLiteral("<b>bold</b> &amp; https://example.com/?a=1&b=<i>2</i>") << 1;
        // Typed "&lt;" must be shown as those four characters, not as "<".
        QTest::newRow("entities and quotes")
            << QStringLiteral("&lt;script&gt; \"x\" 'y' https://a.example/\"onclick=") << 1;
        // The "\r\n" has to come out as one line break, and the runs of spaces must survive.
        QTest::newRow("lines and spaces") << QStringLiteral("one\n  two\r\nthree   http://a.example\n") << 1;
        // The address inside it is a link of its own; the typed anchor stays text.
        QTest::newRow("an anchor typed as text") << QStringLiteral("<a href=\"https://evil.example\">click</a>") << 1;
        QTest::newRow("no link") << QStringLiteral("<img src=x onerror=alert(1)> ftp://x") << 0;
        QTest::newRow("two links, bidi and emoji")
            << QStringLiteral(u"\u202Ehttps://a.example 😀 https://b.example\u2069") << 2;
    }
    void markupShowsTheTextAsItIs()
    {
        QFETCH(QString, text);
        QFETCH(int, anchors);
        // The colour is passed in capitals, while the anchors permitted below carry it in lower
        // case.
        const QString markup = LinkText::markup(text, QStringLiteral("#1A73E8"));
        QString expected = text;
        // One break in the markup stands for either line ending, so the expectation is brought to
        // "\n" first.
        expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QCOMPARE(shownText(markup), expected);
        // Wider than the pattern in shownText: it matches a tag of any name, so a typed img or
        // script that got through is caught.
        static const QRegularExpression anyTag(QStringLiteral("<[^>]*>"));
        QStringList tags;
        for (auto it = anyTag.globalMatch(markup); it.hasNext();)
            tags << it.next().captured();
        // Whole tags are compared, attributes included, so an extra attribute fails just like an
        // unknown tag.
        QStringList allowed{QStringLiteral("<span style=\"white-space:pre-wrap\">"), QStringLiteral("</span>"),
                            QStringLiteral("<br>"), QStringLiteral("</a>")};
        for (int i = 0; i < anchors; ++i)
            allowed << QStringLiteral("<a href=\"%1\" style=\"color:#1a73e8\">").arg(i);
        int opened = 0;
        for (const QString& tag : tags) {
            QVERIFY2(allowed.contains(tag), qPrintable(tag));
            opened += tag.startsWith(QLatin1String("<a ")) ? 1 : 0;
        }
        // The list by itself would accept markup with a missing anchor, hence the count.
        QCOMPARE(opened, anchors);
    }

    // Only a plain colour goes into the style; anything else leaves the default.
    void markupColour_data()
    {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("styled");
        QTest::newRow("colour") << QStringLiteral("#00ff7F") << true;
        // The quote in this value would close the style attribute and start a new one.
        QTest::newRow("style injection") << QStringLiteral("red\" onclick=\"x") << false;
        QTest::newRow("named") << QStringLiteral("red") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void markupColour()
    {
        QFETCH(QString, colour);
        QFETCH(bool, styled);
        const QString markup = LinkText::markup(QStringLiteral("https://a.example"), colour);
        // Checks both ways: the exact styled anchor must be present for a plain colour and absent
        // for the others. The expected "7f" shows that "7F" is lower-cased.
        QCOMPARE(markup.contains(QLatin1String("<a href=\"0\" style=\"color:#00ff7f\">")), styled);
        if (!styled)
            QVERIFY(markup.contains(QLatin1String("<a href=\"0\">")));
    }
};

QTEST_GUILESS_MAIN(TestLinkText)
#include "tst_link_text.moc"
