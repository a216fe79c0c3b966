// AesHelper: the shared cipher vector, round trips, determinism, IV sensitivity, and the
// uniformity of the random texts.

#include "core/crypto/aes_helper.h"
#include "support/fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <openssl/evp.h>

#include <array>

class TstAesHelper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void vector()
    {
        const QJsonObject v = QJsonDocument::fromJson(fixtures::read(QStringLiteral("crypto_vectors.json")))
                                  .object()
                                  .value("aes")
                                  .toObject();
        QVERIFY(!v.isEmpty());
        const QByteArray plain = v.value("plain_utf8").toString().toUtf8();
        const QString keyText = v.value("key_text").toString();
        const QString ivText = v.value("iv_text").toString();
        QVERIFY(keyText.toUtf8().size() > keyText.size()); // the key text is not plain ASCII
        const auto cipher = AesHelper::aesEncrypt256(plain, keyText, ivText);
        QVERIFY(cipher);
        QCOMPARE(cipher->toHex(), v.value("cipher_hex").toString().toLatin1());
        QCOMPARE(AesHelper::aesDecrypt256(*cipher, keyText, ivText), std::optional<QByteArray>(plain));
    }

    // The CFB-8 key schedule: PBKDF2 over the salt from the IV text. Checked against OpenSSL's
    // PBKDF2 called here with a salt made by hand.
    void deriveKeyMatchesPbkdf2()
    {
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        unsigned char expected[32];
        QCOMPARE(PKCS5_PBKDF2_HMAC("pass", 4, reinterpret_cast<const unsigned char*>(salt.constData()), 16, 1000,
                                   EVP_sha256(), 32, expected),
                 1);
        const auto key = AesHelper::deriveKey(QStringLiteral("pass"), salt);
        QVERIFY(key);
        QCOMPARE(*key, QByteArray(reinterpret_cast<const char*>(expected), 32));
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("length");
        for (int n : {0, 1, 15, 16, 17, 1000})
            QTest::addRow("%d bytes", n) << n;
    }
    void roundTrip()
    {
        QFETCH(int, length);
        QByteArray plain(length, '\0');
        for (int i = 0; i < length; ++i)
            plain[i] = char(i * 31 + 7);
        const auto cipher =
            AesHelper::aesEncrypt256(plain, QStringLiteral("pass phrase"), QStringLiteral("ivtextivtextivte"));
        QVERIFY(cipher);
        QCOMPARE(cipher->size(), length);
        if (length > 4)
            QVERIFY(*cipher != plain);
        const auto again =
            AesHelper::aesEncrypt256(plain, QStringLiteral("pass phrase"), QStringLiteral("ivtextivtextivte"));
        QCOMPARE(again, cipher); // no randomness of its own
        QCOMPARE(AesHelper::aesDecrypt256(*cipher, QStringLiteral("pass phrase"), QStringLiteral("ivtextivtextivte")),
                 std::optional<QByteArray>(plain));
    }

    void changedTextsChangeTheBytes_data()
    {
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<QString>("ivText");
        // clang-format off
        QTest::newRow("one IV character") << "pass" << "abcdefghijklmnoQ";
        QTest::newRow("one key character") << "pasS" << "abcdefghijklmnop";
        // clang-format on
    }
    void changedTextsChangeTheBytes()
    {
        QFETCH(QString, keyText);
        QFETCH(QString, ivText);
        const QByteArray plain(100, 'x');
        const auto cipher = AesHelper::aesEncrypt256(plain, QStringLiteral("pass"), QStringLiteral("abcdefghijklmnop"));
        QVERIFY(cipher);
        const auto other = AesHelper::aesEncrypt256(plain, keyText, ivText);
        QVERIFY(other);
        QCOMPARE(other->size(), cipher->size());
        QVERIFY(*other != *cipher);
        // Decrypting with the changed texts is no error: just different bytes of the same length.
        const auto wrong = AesHelper::aesDecrypt256(*cipher, keyText, ivText);
        QVERIFY(wrong);
        QCOMPARE(wrong->size(), plain.size());
        QVERIFY(*wrong != plain);
    }

    // CFB-8 feeds back one byte at a time: a changed ciphertext byte spoils that byte and the next
    // 16, then decryption recovers. Guards against a block mode (CFB-128, CTR) sneaking in.
    void eightBitFeedback()
    {
        const QByteArray plain(64, 'p');
        auto cipher = AesHelper::aesEncrypt256(plain, QStringLiteral("k"), QStringLiteral("i"));
        QVERIFY(cipher);
        (*cipher)[10] = char((*cipher)[10] ^ 0x01);
        const auto back = AesHelper::aesDecrypt256(*cipher, QStringLiteral("k"), QStringLiteral("i"));
        QVERIFY(back);
        QCOMPARE(back->left(10), plain.left(10));
        QCOMPARE(quint8(back->at(10)), quint8('p' ^ 0x01));
        QCOMPARE(back->mid(27), plain.mid(27));
        QVERIFY(back->mid(11, 16) != plain.mid(11, 16));
    }

    void randStringLengthsAndAlphabet_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("default") << -100 << 32; // marker: call without argument
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("1000") << 1000 << 1000;
    }
    void randStringLengthsAndAlphabet()
    {
        QFETCH(int, length);
        QFETCH(int, expected);
        const QString alphabet = QString::fromLatin1(AesHelper::randAlphabet);
        QCOMPARE(alphabet.size(), 62);
        const QString s = length == -100 ? AesHelper::getRandString() : AesHelper::getRandString(length);
        QCOMPARE(s.size(), expected);
        for (QChar c : s)
            QVERIFY2(alphabet.contains(c), qPrintable(QString(c)));
        if (expected >= 16)
            QVERIFY(s != (length == -100 ? AesHelper::getRandString() : AesHelper::getRandString(length)));
    }

    // Chi-square over 124,000 characters (61 degrees of freedom). 130 is beyond the 1-in-a-million
    // level for a uniform source; a modulo-biased draw (byte % 62) scores several hundred.
    void randStringIsUniform()
    {
        const QString alphabet = QString::fromLatin1(AesHelper::randAlphabet);
        std::array<int, 62> counts{};
        const int total = 62 * 2000;
        const QString s = AesHelper::getRandString(total);
        for (QChar c : s)
            ++counts[size_t(alphabet.indexOf(c))];
        double chi2 = 0;
        for (int c : counts)
            chi2 += (c - 2000.0) * (c - 2000.0) / 2000.0;
        QVERIFY2(chi2 < 130.0, qPrintable(QStringLiteral("chi-square %1").arg(chi2)));
    }
};

QTEST_GUILESS_MAIN(TstAesHelper)
#include "tst_aes_helper.moc"
