// The text form users copy, share and type: plain Base58 and the 0xCC/CRC-16 checked form.
#include "core/crypto/base58.h"

#include "support/fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

// Each test with a _data partner runs once per row of that table. The checked form encodes the
// byte 0xCC, two CRC bytes and then the payload, so "abc" is encoded from cc 57 49 61 62 63.
class TestBase58 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodeDecode_data();
    void encodeDecode();
    void decodeRejectsForeignCharacters_data();
    void decodeRejectsForeignCharacters();
    void checkedVectors_data();
    void checkedVectors();
    void decodeWithCheckFailures_data();
    void decodeWithCheckFailures();
    void randomRoundTrips();
    void everyAddressIs48CharactersStartingWithM();
};

void TestBase58::encodeDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    // Each leading zero byte becomes one "1", and the rest is written as a number in base 58. Here
    // two zeros give "11" and the value 1 gives "2", the second digit of the alphabet.
    QTest::newRow("00 00 01") << QByteArray::fromHex("000001") << QStringLiteral("112");
    QTest::newRow("two zero bytes") << QByteArray::fromHex("0000") << QStringLiteral("11");
    QTest::newRow("five zero bytes") << QByteArray(5, '\0') << QStringLiteral("11111");
    // 255 = 4 * 58 + 23, and the digits 4 and 23 are "5" and "Q".
    QTest::newRow("ff") << QByteArray::fromHex("ff") << QStringLiteral("5Q");
    QTest::newRow("00 ff") << QByteArray::fromHex("00ff") << QStringLiteral("15Q");
    // 0x3a is 58, written as 1 * 58 + 0. The "1" at the end is a digit zero and not a leading zero
    // byte.
    QTest::newRow("3a") << QByteArray::fromHex("3a") << QStringLiteral("21");
    QTest::newRow("hello world") << QByteArray("hello world") << QStringLiteral("StV1DL6CwTryKyV");
    QTest::newRow("ten ff") << QByteArray(10, char(0xFF)) << QStringLiteral("FPBt6CHo3fovdL");
    QTest::newRow("00 01 02 03 04") << QByteArray::fromHex("0001020304") << QStringLiteral("12VfUX");
    QTest::newRow("34 zero bytes") << QByteArray(34, '\0') << QString(34, QLatin1Char('1'));
}

void TestBase58::encodeDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Base58::encode(bytes), text);
    // The result is an optional: the empty text must decode to an empty array, not to a failure.
    const auto decoded = Base58::decode(text);
    QVERIFY(decoded);
    QCOMPARE(decoded->toHex(), bytes.toHex());
}

void TestBase58::decodeRejectsForeignCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << QStringLiteral("2kk0qc");
    QTest::newRow("capital O") << QStringLiteral("O");
    QTest::newRow("capital I") << QStringLiteral("abcI");
    QTest::newRow("small l") << QStringLiteral("l111");
    // The "abc" vector with a space inside: blanks are not skipped, so one of them spoils the
    // whole text.
    QTest::newRow("space") << QStringLiteral("2kkq cqMtN");
    QTest::newRow("plus") << QStringLiteral("+");
    QTest::newRow("Latin-1 letter") << QStringLiteral("2kkq\u00e9");
    QTest::newRow("Chinese character") << QStringLiteral("\u4e2d2kkqcqMtN");
    QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("2k");
    QTest::newRow("DEL") << QString(QChar(127));
}

void TestBase58::decodeRejectsForeignCharacters()
{
    QFETCH(QString, text);
    QVERIFY(!Base58::decode(text));
    QVERIFY(!Base58::decodeWithCheck(text));
}

void TestBase58::checkedVectors_data()
{
    const QJsonObject vectors = QJsonDocument::fromJson(fixtures::read("formats_vectors.json")).object();
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("2kkqcqMtN");
    QTest::newRow("address vector") << QByteArray::fromHex(vectors["address_hex"].toString().toLatin1())
                                    << vectors["address_text"].toString();
    QTest::newRow("zero address") << QByteArray(32, '\0')
                                  << QStringLiteral("MQwd7fDvx4RhbCPdBByT2PVTt4mzS19VZ6p225rLt6uD9vi3");
    QTest::newRow("all-ones address") << QByteArray(32, char(0xFF))
                                      << QStringLiteral("MNgWKvotACLPJyHBG3Y5eErdHV8K9MTrPPZevJTciX2ajRdx");
    // Even an empty payload has a text, made from the version byte and the CRC alone. Three bytes
    // are therefore the shortest valid content.
    QTest::newRow("empty payload") << QByteArray() << QStringLiteral("2Brir");
}

void TestBase58::checkedVectors()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    // A name missing from the JSON reads as an empty string, so this stops a lost vector from
    // passing unnoticed.
    QVERIFY(!text.isEmpty());
    QCOMPARE(Base58::encodeWithCheck(payload), text);
    const auto decoded = Base58::decodeWithCheck(text);
    QVERIFY(decoded);
    QCOMPARE(decoded->toHex(), payload.toHex());
}

void TestBase58::decodeWithCheckFailures_data()
{
    QTest::addColumn<QString>("text");
    // "N" to "M" lowers the number by one, so the payload becomes "abb" while the CRC is still
    // that of "abc".
    QTest::newRow("last character changed (CRC)") << QStringLiteral("2kkqcqMtM");
    // Raising the first digit makes the number longer than six bytes, so it starts with 01 instead
    // of cc.
    QTest::newRow("first character changed (version)") << QStringLiteral("3kkqcqMtN");
    QTest::newRow("empty") << QString();
    // One or two bytes leave no room for the CRC, and the decoder must not read past the end.
    QTest::newRow("one byte") << Base58::encode(QByteArray::fromHex("cc"));
    QTest::newRow("two bytes") << Base58::encode(QByteArray::fromHex("ccff"));
    QTest::newRow("plain text of the payload") << Base58::encode(QByteArray("abc"));
    // The extra "1" adds a zero byte in front, which moves cc out of first place; leading zeros
    // must not be skipped.
    QTest::newRow("leading zero before version") << QStringLiteral("12kkqcqMtN");
    QTest::newRow("CRC bytes swapped") << Base58::encode(QByteArray::fromHex("cc4957") + "abc");
    // 47 characters, where an address has 48.
    QTest::newRow("address with a character dropped")
        << QStringLiteral("MSuNL6RLxEj7rjwBhVUK3vjEqLoLr48VfPNgno1LYLiUKXW");
}

void TestBase58::decodeWithCheckFailures()
{
    QFETCH(QString, text);
    QVERIFY(!Base58::decodeWithCheck(text));
}

void TestBase58::randomRoundTrips()
{
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    for (int round = 0; round < 500; ++round) {
        // Up to three zero bytes are followed by up to 79 random ones. Those may begin with zeros
        // too, so the zeros are counted again below instead of reusing this number.
        QByteArray bytes(rng.bounded(4), '\0'); // leading zeros
        const int rest = rng.bounded(80);
        for (int i = 0; i < rest; ++i)
            bytes.append(char(rng.bounded(256)));
        const QString text = Base58::encode(bytes);
        // No leading "1" beyond one per leading zero byte.
        qsizetype zeros = 0;
        while (zeros < bytes.size() && bytes[zeros] == 0)
            ++zeros;
        qsizetype ones = 0;
        while (ones < text.size() && text[ones] == QLatin1Char('1'))
            ++ones;
        QCOMPARE(ones, zeros);
        // Comparing optionals makes a refused text fail here as well, without a separate check.
        QCOMPARE(Base58::decode(text), std::optional<QByteArray>(bytes));
        QCOMPARE(Base58::decodeWithCheck(Base58::encodeWithCheck(bytes)), std::optional<QByteArray>(bytes));
    }
}

// 32 bytes of address plus version and CRC make 35 bytes starting with cc. Whatever follows, a
// number of that size has 48 digits and its first digit is 20, which is "M".
void TestBase58::everyAddressIs48CharactersStartingWithM()
{
    QRandomGenerator rng(2026);
    // The lowest and highest payloads are always included, since random addresses would hardly
    // reach the ends of the range.
    QList<QByteArray> addresses{QByteArray(32, '\0'), QByteArray(32, char(0xFF))};
    for (int i = 0; i < 1000; ++i) {
        QByteArray address(32, '\0');
        for (char& c : address)
            c = char(rng.bounded(256));
        addresses.append(address);
    }
    for (const QByteArray& address : addresses) {
        const QString text = Base58::encodeWithCheck(address);
        // Checked by hand so that the message can show both the address in hex and its text; the
        // test stops at the first bad one.
        if (text.size() != 48 || !text.startsWith(QLatin1Char('M')))
            QFAIL(qPrintable(QStringLiteral("%1 -> %2").arg(QString::fromLatin1(address.toHex()), text)));
        QCOMPARE(Base58::decodeWithCheck(text), std::optional<QByteArray>(address));
    }
}

QTEST_GUILESS_MAIN(TestBase58)
#include "tst_base58.moc"
