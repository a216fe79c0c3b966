#pragma once
// Text that other people chose (messages, file names, names), made safe to show beside the
// program's own text: invisible format characters removed where a name must mean what it shows,
// and bidirectional isolation so that right-to-left marks or overrides inside it cannot reorder
// the text around it.

#include <QString>

class UntrustedText
{
public:
    // Unicode's invisible format characters (general category Cf): the bidirectional embeddings,
    // overrides, isolates and marks, zero-width spaces and joiners, the byte order mark, tags.
    static bool isFormatCharacter(char32_t codePoint);
    static QString withoutFormatCharacters(const QString& text);

    // Each paragraph (line) of `text` inside a first-strong isolate (U+2068 ... U+2069), so it
    // takes its direction from its own first letter and cannot reorder what stands before or
    // after it. Isolate terminators without their opener are dropped (they would end the
    // isolate early) and isolates left open are closed. An empty text stays empty.
    static QString isolated(const QString& text);
};
