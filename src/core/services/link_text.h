#pragma once
// The web addresses in a message's text: which stretches of it are http or https links, the
// markup that shows them as links (everything else escaped, so nothing a sender typed is ever
// read as markup), and what an address really points at before anyone opens it.

#include <QList>
#include <QString>

class LinkText
{
public:
    struct Link
    {
        qsizetype start = 0; // in UTF-16 units of the text
        qsizetype length = 0;
        QString address; // the text of the stretch, exactly as written
        bool operator==(const Link&) const = default;
    };

    // Every stretch that starts with "http://" or "https://" (any case) where a word starts (or
    // after a Chinese or Japanese character) and names a host. It ends at white space, a control or
    // invisible format character, CJK punctuation, a full-width form, or one of < > " ` { } | \ ^;
    // punctuation that ends a sentence (. , ; : ! ? ' * and a closing bracket without its opening
    // one) is left out.
    static QList<Link> find(const QString& text);
    static bool hasLinks(const QString& text) { return !find(text).isEmpty(); }

    // Rich-text markup of `text`: each link an anchor whose target is its index in find(), shown
    // in `linkColour` (#rrggbb, else the default) and underlined; every other character escaped,
    // line breaks and runs of spaces kept.
    static QString markup(const QString& text, const QString& linkColour);

    // The address a link really opens, as it goes to the browser: scheme and host in lower case,
    // a host of other scripts in its ASCII (punycode) form, everything outside ASCII and every
    // space or control percent-encoded. Empty when it is no http or https address with a host.
    static QString trueAddress(const QString& address);
    // The host that address goes to (after any user name), in the same ASCII form.
    static QString trueHost(const QString& address);
};
