// FoldedSearch answers exactly as QString::contains(needle, Qt::CaseInsensitive) does, for texts
// given as UTF-8 one by one or as fields of one buffer.

#include "core/services/folded_search.h"

#include <QRandomGenerator>
#include <QTest>

// Holds a prepared needle against Qt's own case-insensitive answer, so the expected results are
// computed and not written by hand. One test takes single texts from a table; the other packs
// random texts into one buffer and asks for the answers in a single call. In both, Qt searches the
// QString while FoldedSearch gets the UTF-8 bytes of the same text.
class TestFoldedSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void likeQt_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("text");
        QTest::newRow("other case") << "lighthouse"
                                    << "Meet me at the LightHouse";
        QTest::newRow("needle in capitals") << "LIGHT"
                                            << "a light ahead";
        QTest::newRow("absent") << "lighthouse"
                                << "a light house";
        QTest::newRow("at the end") << "house"
                                    << "lighthouse";
        QTest::newRow("longer than the text") << "lighthouses"
                                              << "lighthouse";
        // Folding can change the number of bytes: U+017F takes two in UTF-8 and the s it matches
        // takes one.
        QTest::newRow("long s folds to s") << "ship" << QString::fromUtf8("\u017Fhip ahoy");
        QTest::newRow("kelvin sign folds to k") << "kelvin" << QString::fromUtf8("\u212Aelvin");
        QTest::newRow("after Chinese") << "ok" << QString::fromUtf8("好的 OK");
        QTest::newRow("Chinese needle") << QString::fromUtf8("明天") << QString::fromUtf8("好的，明天见");
        QTest::newRow("accented needle") << QString::fromUtf8("café") << QString::fromUtf8("Le CAFÉ");
        QTest::newRow("digits and signs") << "12:30"
                                          << "at 12:30?";
    }
    void likeQt()
    {
        QFETCH(QString, needle);
        QFETCH(QString, text);
        QCOMPARE(FoldedSearch(needle).in(text.toUtf8()), text.contains(needle, Qt::CaseInsensitive));
    }

    // Random texts of letters that fold in every way, one buffer of many fields with bytes
    // between them that would complete a match: every field's answer is Qt's.
    void fieldsOfOneBufferLikeQt()
    {
        const QStringList pieces = {QStringLiteral("s"),     QStringLiteral("S"),         QString::fromUtf8("\u017F"),
                                    QStringLiteral("k"),     QStringLiteral("K"),         QString::fromUtf8("\u212A"),
                                    QStringLiteral("i"),     QString::fromUtf8("\u0130"), QStringLiteral(" "),
                                    QString::fromUtf8("好"), QStringLiteral("a")};
        // The fixed seed gives the same texts on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (const QString& needle :
             {QStringLiteral("ski"), QStringLiteral("SKA"), QStringLiteral("s"), QString::fromUtf8("\u017Fk")}) {
            const FoldedSearch search(needle);
            QByteArray buffer;
            QList<std::pair<qsizetype, qsizetype>> fields;
            QList<bool> expected;
            for (int f = 0; f < 400; ++f) {
                QString text;
                // From 0 to 7 pieces, so a field may be empty.
                const int length = int(random.bounded(8));
                for (int i = 0; i < length; ++i)
                    text += pieces.at(int(random.bounded(pieces.size())));
                buffer.append("ki"); // completes "s" + "ki" across a boundary
                const QByteArray utf8 = text.toUtf8();
                // Taken after the separator and before the text goes in, and measured in UTF-8
                // bytes. The first field starts at 2; if it holds "s", the next starts at 5, and
                // the bytes "ski" at 2 to 4 must not count as a match.
                fields.append({buffer.size(), utf8.size()});
                buffer.append(utf8);
                expected.append(text.contains(needle, Qt::CaseInsensitive));
            }
            QCOMPARE(search.inFields(buffer, fields), expected);
            // Two lists that agree prove little if the answers are all alike, so both outcomes
            // must occur for the needle.
            QVERIFY(expected.contains(true) && expected.contains(false));
        }
    }
};

QTEST_MAIN(TestFoldedSearch)
#include "tst_folded_search.moc"
