// RsaHelper against committed fixture keys and the shared identity vectors; one test makes a real
// RSA-4096 key and checks every rule the program's keys must follow.

#include "core/crypto/rsa_helper.h"
#include "support/fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <new>

namespace {

// The next allocation through operator new on this thread fails once while this is set: how an
// allocation failure inside the helper is brought about.
thread_local bool failNextAllocation = false;

} // namespace

// Replaces the global operator new for the whole test program, so allocations made in the helper
// pass through here as well. The flag is cleared before the throw, which lets the code that
// handles and logs the failure allocate again.
void* operator new(std::size_t size)
{
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, but operator new must give a usable pointer for size zero, so one
    // byte is asked for.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Memory now comes from malloc, so both forms of delete have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The fixed bytes around the modulus in the X.509 form of a 4096-bit key: 33 before it and 5 after
// it, which with the 512 bytes of n makes the 550 the tests expect.
const QByteArray x509Prefix = QByteArray::fromHex("30820222300d06092a864886f70d01010105000382020f003082020a0282020100");
const QByteArray x509Suffix = QByteArray::fromHex("0203010001");

// A fixture that cannot be parsed gives a null key instead of an error; initTestCase() checks for
// that before the keys are used.
RsaPrivateKey fixtureKey(const char* name)
{
    auto key = RsaHelper::parsePrivateKeyFromPKCS8(fixtures::read(QString::fromLatin1(name)));
    return key ? *key : RsaPrivateKey();
}

// One RSA operation without padding: lets a test put any block it wants under a public key.
QByteArray rawPublicOp(const RsaPublicKey& key, const QByteArray& block)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.evpKey(), nullptr);
    // Without padding, input and output are both as long as the modulus, 512 bytes for the fixture
    // keys. The block read as a number must also be smaller than n, which holds for the blocks
    // used here because they start with 00 or 01 while the top bit of n is set.
    QByteArray out(key.modulusBytes(), '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t len = size_t(out.size());
    const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1
        && EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                            reinterpret_cast<const unsigned char*>(block.constData()), size_t(block.size()))
            == 1;
    // Reached on failure too, because the chain above stops at the first step that fails without
    // returning; freeing a null context does nothing.
    EVP_PKEY_CTX_free(ctx);
    return ok ? out.left(qsizetype(len)) : QByteArray();
}

// Reads the bytes as an unsigned big-endian number. The caller owns the result and has to free it.
BIGNUM* bn(const QByteArray& bytes)
{
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr);
}

} // namespace

// Shares two parsed fixture keys and the JSON vectors among its tests, which only read them, so
// the tests do not depend on each other's order. Expected values come from the committed files or
// from OpenSSL called directly wherever possible, so that the helper is not merely compared with
// itself.
class TstRsaHelper : public QObject
{
    Q_OBJECT

private:
    // The whole vector object; the tests pick single entries from it by name.
    QJsonObject _vectors;
    // The raw encoding of key A, kept beside the parsed key for tests that need the bytes.
    QByteArray _pkcs8A;
    RsaPrivateKey _a;
    RsaPrivateKey _b;

private Q_SLOTS:
    // Qt Test runs this before the other tests and their _data() methods, which is why those may
    // already use _vectors. If a check fails here, the remaining tests are not run.
    void initTestCase()
    {
        _vectors = QJsonDocument::fromJson(fixtures::read(QStringLiteral("crypto_vectors.json"))).object();
        QVERIFY(!_vectors.isEmpty());
        _pkcs8A = fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der"));
        _a = fixtureKey("crypto_account_a.pkcs8.der");
        _b = fixtureKey("crypto_account_b.pkcs8.der");
        QVERIFY(!_a.isNull());
        QVERIFY(!_b.isNull());
    }

    // Follows one key through the chain: private encoding, public encoding, then the SHA-256 of
    // the public encoding, which must equal the address entry. A change of a single byte in the
    // X.509 form would therefore change the address as well.
    void vectorKeyEncodings()
    {
        QCOMPARE(_pkcs8A.toHex(), _vectors.value("key_pkcs8_hex").toString().toLatin1());
        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(RsaHelper::publicKeyOf(_a));
        QCOMPARE(x509.toHex(), _vectors.value("public_x509_hex").toString().toLatin1());
        QCOMPARE(RsaHelper::sha256(x509).toHex(), _vectors.value("address_hex").toString().toLatin1());
    }

    void encodingsRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("A") << "crypto_account_a.pkcs8.der";
        QTest::newRow("B") << "crypto_account_b.pkcs8.der";
        QTest::newRow("C") << "crypto_account_c.pkcs8.der";
    }
    // Parses, encodes and parses again. The encoder must reproduce the file byte for byte, and
    // comparing the second key's numbers as well shows that nothing was lost on the way.
    void encodingsRoundTrip()
    {
        QFETCH(QString, file);
        const QByteArray der = fixtures::read(file);
        const auto key = RsaHelper::parsePrivateKeyFromPKCS8(der);
        QVERIFY(key);
        QCOMPARE(key->modulusBytes(), 512);

        const QByteArray again = RsaHelper::encodePrivateKeyToPKCS8(*key);
        QCOMPARE(again.toHex(), der.toHex());
        const auto reparsed = RsaHelper::parsePrivateKeyFromPKCS8(again);
        QVERIFY(reparsed);
        QCOMPARE(reparsed->n(), key->n());
        QCOMPARE(reparsed->d(), key->d());
        QCOMPARE(reparsed->p(), key->p());
        QCOMPARE(reparsed->q(), key->q());

        const RsaPublicKey pub = RsaHelper::publicKeyOf(*key);
        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(pub);
        QCOMPARE(x509.size(), 550);
        QCOMPARE(x509.left(x509Prefix.size()).toHex(), x509Prefix.toHex());
        // n() holds the bare 512 bytes; the zero byte that DER puts before a number with its top
        // bit set belongs to the prefix.
        QCOMPARE(x509.mid(x509Prefix.size(), 512), key->n());
        QCOMPARE(x509.right(5).toHex(), x509Suffix.toHex());
        const auto parsedPub = RsaHelper::parsePublicKeyFromX509(x509);
        QVERIFY(parsedPub);
        QCOMPARE(parsedPub->n(), key->n());
        QCOMPARE(parsedPub->e(), QByteArray::fromHex("010001"));
    }

    // Only n, d, p, q (and for X.509 only n, e) are read: other elements may say anything.
    void lenientParsing_data()
    {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<bool>("isPkcs8");
        const QByteArray a = fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der"));
        QByteArray version = a;
        // The outer header takes 4 bytes and the INTEGER's tag and length 2 more, so the version's
        // value is at index 6.
        version[6] = 0x05; // outer version 0 -> 5
        QTest::newRow("pkcs8 other version") << version << true;
        QByteArray oid = a;
        // Index 19 is the last byte of the algorithm identifier. Changing one byte in place keeps
        // all lengths right, so the structure stays well formed.
        oid[19] = 0x0b; // rsaEncryption -> sha256WithRSAEncryption
        QTest::newRow("pkcs8 other algorithm") << oid << true;
        QByteArray exponent = a;
        // Looks for the encoded exponent by its bytes, since its offset depends on the length of
        // the modulus before it. The five bytes are tag, length and the three of 65537, so at + 4
        // is the lowest byte of the value.
        const qsizetype at = exponent.indexOf(QByteArray::fromHex("0203010001"), 30);
        QVERIFY(at > 0);
        exponent[at + 4] = 0x03; // stored e 65537 -> 65539
        QTest::newRow("pkcs8 other stored exponent") << exponent << true;
        // Bytes after the end of the outer SEQUENCE are ignored, whereas a missing byte is an
        // error (see the truncated rows).
        QTest::newRow("pkcs8 trailing bytes") << (a + QByteArray("tail")) << true;

        const QByteArray x509 = QByteArray::fromHex(_vectors.value("public_x509_hex").toString().toLatin1());
        QByteArray xoid = x509;
        xoid[16] = 0x0b;
        QTest::newRow("x509 other algorithm") << xoid << false;
    }
    // Each altered encoding must still give the numbers of key A, not just parse.
    void lenientParsing()
    {
        QFETCH(QByteArray, der);
        QFETCH(bool, isPkcs8);
        if (isPkcs8) {
            const auto key = RsaHelper::parsePrivateKeyFromPKCS8(der);
            QVERIFY(key);
            QCOMPARE(*key, _a);
            // The own public key always has e = 65537, whatever the encoding said.
            QCOMPARE(RsaHelper::encodePublicKeyToX509(RsaHelper::publicKeyOf(*key)).toHex(),
                     _vectors.value("public_x509_hex").toString().toLatin1());
        } else {
            const auto key = RsaHelper::parsePublicKeyFromX509(der);
            QVERIFY(key);
            QCOMPARE(key->n(), _a.n());
        }
    }

    // Each row damages one thing in an otherwise good encoding, so that a row that is wrongly
    // accepted points to the check that is missing.
    void parsersRejectBadInput_data()
    {
        QTest::addColumn<QByteArray>("der");
        QTest::addColumn<bool>("asPkcs8");
        const QByteArray a = fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der"));
        const QByteArray x509 = QByteArray::fromHex(_vectors.value("public_x509_hex").toString().toLatin1());

        // Applies the same kinds of damage to both encodings; the prefix keeps the row names
        // apart.
        for (bool pk : {true, false}) {
            const char* k = pk ? "pkcs8: " : "x509: ";
            const QByteArray good = pk ? a : x509;
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "empty")) << QByteArray() << pk;
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "not DER"))
                << QByteArray("hello, this is no DER at all") << pk;
            // The outer length now promises one byte more than there is.
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "truncated")) << good.left(good.size() - 1) << pk;
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "only the header")) << good.left(4) << pk;
            QByteArray longForm = good;
            // Writes the same length in three bytes with a leading zero: 30 82 hi lo becomes 30 83
            // 00 hi lo. BER allows that, while DER demands the shortest form.
            longForm.replace(0, 4, QByteArray::fromHex("308300") + good.mid(2, 2)); // BER, not DER
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "non-minimal length")) << longForm << pk;
            QByteArray notSeq = good;
            notSeq[0] = 0x31; // SET instead of SEQUENCE
            QTest::newRow(qPrintable(QString::fromLatin1(k) + "outer SET")) << notSeq << pk;
        }
        QTest::newRow("pkcs8: an X.509 encoding") << x509 << true;
        QTest::newRow("x509: a PKCS#8 encoding") << a << false;

        QByteArray octets = a;
        // Makes sure that the fixed offset still hits the OCTET STRING's tag; with another fixture
        // layout the row would otherwise damage some other byte and prove nothing.
        QCOMPARE(quint8(octets[22]), quint8(0x04));
        octets[22] = 0x0c; // the OCTET STRING becomes a UTF8String
        QTest::newRow("pkcs8: third element not OCTET STRING") << octets << true;
        QByteArray modulus = a;
        // The pattern is the tag and length of a 513-byte INTEGER followed by its zero sign byte,
        // which is how a 4096-bit modulus begins.
        const qsizetype nAt = modulus.indexOf(QByteArray::fromHex("0282020100"), 26);
        QVERIFY(nAt > 0);
        modulus[nAt] = 0x04;
        QTest::newRow("pkcs8: n not an INTEGER") << modulus << true;
        QByteArray negative = a;
        // Replaces the zero sign byte with ff. The length stays the same, but the number now reads
        // as negative, which a modulus can never be.
        negative.replace(nAt, 5, QByteArray::fromHex("02820201ff")); // n with its sign bit set
        QTest::newRow("pkcs8: n with its sign bit set") << negative << true;

        // SEQUENCE { INTEGER 0, SEQUENCE {}, OCTET STRING { SEQUENCE { five INTEGERs } } }
        const QByteArray fiveInts = QByteArray::fromHex("300f020100020101020101020101020101");
        // All lengths agree: 3 + 2 + 19 bytes make the outer 0x18 (24), and the inner 0x11 (17)
        // covers the five integers with their header. The count of integers is thus the only thing
        // wrong.
        const QByteArray fewer =
            QByteArray::fromHex("3018020100") + QByteArray::fromHex("3000") + QByteArray::fromHex("0411") + fiveInts;
        QTest::newRow("pkcs8: too few integers") << fewer << true;

        QByteArray bits = x509;
        QCOMPARE(quint8(bits[19]), quint8(0x03));
        bits[19] = 0x04; // BIT STRING -> OCTET STRING
        QTest::newRow("x509: second element not BIT STRING") << bits << false;
        // Again the lengths are consistent, so the row fails for the missing exponent and not for
        // a broken header.
        const QByteArray oneInt = QByteArray::fromHex("300d30000309003006020401000001");
        QTest::newRow("x509: one integer only") << oneInt << false;
    }
    void parsersRejectBadInput()
    {
        QFETCH(QByteArray, der);
        QFETCH(bool, asPkcs8);
        if (asPkcs8)
            QVERIFY(!RsaHelper::parsePrivateKeyFromPKCS8(der));
        else
            QVERIFY(!RsaHelper::parsePublicKeyFromX509(der));
    }

    // PKCS#1 v1.5 padding needs at least 11 bytes, so a 512-byte modulus leaves room for 501. The
    // rows 501 and 502 sit on either side of that limit.
    void encryptLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("501") << 501 << true;
        QTest::newRow("502") << 502 << false;
        QTest::newRow("4096") << 4096 << false;
    }
    void encryptLengths()
    {
        QFETCH(int, length);
        QFETCH(bool, fits);
        QByteArray plain(length, '\0');
        // A varying pattern, so that bytes lost or moved would show; an all-equal text would hide
        // a shift.
        for (int i = 0; i < length; ++i)
            plain[i] = char(i * 7 + 1);
        const auto cipher = RsaHelper::encryptByPublicKey(plain, RsaHelper::publicKeyOf(_a));
        QCOMPARE(bool(cipher), fits);
        if (!fits)
            return;
        // The ciphertext is as long as the modulus whatever the length of the text, even for an
        // empty one.
        QCOMPARE(cipher->size(), 512);
        const auto back = RsaHelper::decryptByPrivateKey(*cipher, _a);
        QVERIFY(back);
        QCOMPARE(*back, plain);
    }

    // The padding is filled with fresh random bytes, so the same text gives different ciphertexts
    // that both decrypt to it.
    void encryptionIsRandomised()
    {
        const QByteArray plain("the same message");
        const RsaPublicKey pub = RsaHelper::publicKeyOf(_a);
        const auto c1 = RsaHelper::encryptByPublicKey(plain, pub);
        const auto c2 = RsaHelper::encryptByPublicKey(plain, pub);
        QVERIFY(c1 && c2);
        QVERIFY(*c1 != *c2);
        QCOMPARE(RsaHelper::decryptByPrivateKey(*c1, _a), std::optional<QByteArray>(plain));
        QCOMPARE(RsaHelper::decryptByPrivateKey(*c2, _a), std::optional<QByteArray>(plain));
    }

    // A committed ciphertext under A: decrypts with A, gives none with B (fixed bytes, so the
    // rare accidental valid padding cannot make this test flaky).
    void wrongKeyGivesNone()
    {
        const QByteArray cipher = fixtures::read(QStringLiteral("crypto_cipher_for_a.bin"));
        QCOMPARE(cipher.size(), 512);
        QCOMPARE(RsaHelper::decryptByPrivateKey(cipher, _a), std::optional<QByteArray>("fixture message for A"));
        QVERIFY(!RsaHelper::decryptByPrivateKey(cipher, _b));
    }

    // Blocks whose padding is wrong decrypt to none, never to (implicitly rejected) random bytes.
    void badPaddingGivesNone_data()
    {
        QTest::addColumn<QByteArray>("block");
        // Builds a full block: head, padding, a zero separator and a message of tailLen bytes.
        // With a 2-byte head and a tail of 20, the padding takes 512 - 2 - 20 - 1 = 489 bytes.
        auto fill = [](QByteArray head, char pad, int tailLen) {
            QByteArray b = head;
            b += QByteArray(512 - head.size() - tailLen - 1, pad);
            b += '\0';
            b += QByteArray(tailLen, 'm');
            return b;
        };
        QTest::newRow("type 1 (signature) block") << fill(QByteArray::fromHex("0001"), char(0xff), 20);
        // Starts like a proper encryption block, but no zero follows, so there is no place where
        // the message could begin.
        QByteArray noSeparator = QByteArray::fromHex("0002") + QByteArray(510, char(0x55));
        QTest::newRow("no zero separator") << noSeparator;
        // Five padding bytes stand between 00 02 and the separator, where the standard demands
        // eight; 7 + 1 + 504 fills the 512.
        QByteArray shortPad = QByteArray::fromHex("00020101010101") + QByteArray(1, '\0') + QByteArray(504, 'm');
        QTest::newRow("padding under 8 bytes") << shortPad;
        QTest::newRow("first byte not zero") << fill(QByteArray::fromHex("0102"), char(0x33), 20);
    }
    void badPaddingGivesNone()
    {
        QFETCH(QByteArray, block);
        QCOMPARE(block.size(), 512);
        // The raw operation puts the malformed block under A's public key, so decryption recovers
        // exactly these bytes and has to judge the padding. Ordinary encryption could not produce
        // such a block.
        const QByteArray cipher = rawPublicOp(RsaHelper::publicKeyOf(_a), block);
        QCOMPARE(cipher.size(), 512);
        QVERIFY(!RsaHelper::decryptByPrivateKey(cipher, _a));
    }

    // Wrong ciphertext lengths and null keys give an empty result in every operation tried here,
    // so callers can check the result instead of the arguments.
    void decryptRejectsWrongSizes()
    {
        const auto cipher = RsaHelper::encryptByPublicKey("x", RsaHelper::publicKeyOf(_a));
        QVERIFY(cipher);
        QVERIFY(!RsaHelper::decryptByPrivateKey(*cipher + QByteArray(1, '\0'), _a));
        QVERIFY(!RsaHelper::decryptByPrivateKey(QByteArray(), _a));
        QVERIFY(!RsaHelper::decryptByPrivateKey(*cipher, RsaPrivateKey()));
        QVERIFY(!RsaHelper::encryptByPublicKey("x", RsaPublicKey()));
        QVERIFY(!RsaHelper::signRsa("x", RsaPrivateKey()));
        QVERIFY(RsaHelper::encodePublicKeyToX509(RsaPublicKey()).isEmpty());
        QVERIFY(RsaHelper::encodePrivateKeyToPKCS8(RsaPrivateKey()).isEmpty());
    }

    void signatureVectorAndVerification()
    {
        const QJsonObject sv = _vectors.value("signature").toObject();
        const QByteArray message = QByteArray::fromHex(sv.value("message_hex").toString().toLatin1());
        const auto sig = RsaHelper::signRsa(message, _a);
        QVERIFY(sig);
        QCOMPARE(sig->size(), 512);
        QCOMPARE(sig->toHex(), sv.value("signature_hex").toString().toLatin1());
        // PKCS#1 v1.5 signatures contain no randomness, which is also why a fixed vector can be
        // compared above.
        QCOMPARE(RsaHelper::signRsa(message, _a), sig);

        // OpenSSL's standard RSASSA-PKCS1-v1_5/SHA-256 verification over a key parsed by OpenSSL
        // itself from the X.509 bytes (not through RsaHelper).
        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(RsaHelper::publicKeyOf(_a));
        // d2i_PUBKEY moves the pointer it is given past what it read, so it gets a copy and not
        // the array's own pointer.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(x509.constData());
        EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, long(x509.size()));
        QVERIFY(pub);
        auto verify = [&](const QByteArray& msg) {
            EVP_MD_CTX* md = EVP_MD_CTX_new();
            // A failed set-up counts as -1. Verification reports 1 for a match and 0 or a negative
            // value otherwise, so only 1 may be taken as success.
            const int r = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pub) == 1
                ? EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig->constData()), size_t(sig->size()),
                                   reinterpret_cast<const unsigned char*>(msg.constData()), size_t(msg.size()))
                : -1;
            EVP_MD_CTX_free(md);
            return r == 1;
        };
        QVERIFY(verify(message));
        // One extra zero byte must already break the signature.
        QVERIFY(!verify(message + QByteArray(1, '\0')));
        EVP_PKEY_free(pub);
        QVERIFY(RsaHelper::verifyRsa(message, *sig, RsaHelper::publicKeyOf(_a)));
        QVERIFY(!RsaHelper::verifyRsa(message, *sig, RsaHelper::publicKeyOf(_b)));
    }

    // An allocation that fails inside the helper is caught, logged and gives the empty result;
    // nothing is thrown at the caller.
    void allocationFailureGivesNone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("X.509 reading") << QStringLiteral("X.509 reading");
        QTest::newRow("PKCS#8 reading") << QStringLiteral("PKCS#8 reading");
        QTest::newRow("public key") << QStringLiteral("public key");
    }
    void allocationFailureGivesNone()
    {
        QFETCH(QString, operation);
        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(RsaHelper::publicKeyOf(_a));
        QVERIFY(!x509.isEmpty());
        // Also an expectation: Qt Test fails the test if this warning does not appear, so the
        // logging is checked along with the result.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("RSA %1 failed: out of memory").arg(operation)));
        bool empty = false;
        // Set as late as possible, because the next operator new on this thread takes the failure,
        // wherever it is. The comparisons that follow use QStringLiteral, whose data is built in
        // at compile time, so they do not use it up.
        failNextAllocation = true;
        if (operation == QStringLiteral("X.509 reading"))
            empty = !RsaHelper::parsePublicKeyFromX509(x509);
        else if (operation == QStringLiteral("PKCS#8 reading"))
            empty = !RsaHelper::parsePrivateKeyFromPKCS8(_pkcs8A);
        else
            empty = RsaHelper::publicKeyOf(_a).isNull();
        QVERIFY(!failNextAllocation); // the helper did allocate, and that allocation failed
        QVERIFY(empty);
        // Nothing stays broken: the same call works again.
        QVERIFY(RsaHelper::parsePublicKeyFromX509(x509));
    }

    // The digests are written out as constants, so the check does not lean on another SHA-256
    // call. Empty input is hashed like any other and gives a full digest, not an empty result.
    void sha256Digest()
    {
        QCOMPARE(RsaHelper::sha256("abc").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(RsaHelper::sha256(QByteArray()).toHex(),
                 QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // The one test that makes a real key: every rule of the program's keys.
    void generatedKeyMeetsEveryRule()
    {
        const RsaKeyPair pair = RsaHelper::generateRsaKeyPair();
        QVERIFY(!pair.privateKey.isNull());
        QVERIFY(!pair.publicKey.isNull());
        QCOMPARE(pair.publicKey.n(), pair.privateKey.n());
        QCOMPARE(pair.publicKey.e(), QByteArray::fromHex("010001"));

        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *n = bn(pair.privateKey.n()), *d = bn(pair.privateKey.d()), *p = bn(pair.privateKey.p()),
               *q = bn(pair.privateKey.q());
        // p1 and q1 are copies, so that p and q stay whole when 1 is subtracted below; t is
        // scratch space that each step overwrites.
        BIGNUM *e = BN_new(), *t = BN_new(), *phi = BN_new(), *p1 = BN_dup(p), *q1 = BN_dup(q);
        BN_set_word(e, 65537);
        // The product of two 2048-bit primes can be one bit short, so the full length has to be
        // checked.
        QCOMPARE(BN_num_bits(n), 4096);
        QVERIFY(BN_cmp(p, q) > 0);
        BN_mul(t, p, q, ctx);
        QCOMPARE(BN_cmp(t, n), 0);
        BN_sub(t, p, q);
        // t holds p - q here. Primes that lie close together would let n be factored from its
        // square root, hence a lower bound on the difference.
        QVERIFY(BN_num_bits(t) >= 1365);
        // The call returns 1 for a probable prime, 0 for a composite and -1 on error, so the
        // comparison with 1 also catches an error.
        QCOMPARE(BN_check_prime(p, ctx, nullptr), 1);
        QCOMPARE(BN_check_prime(q, ctx, nullptr), 1);
        BN_sub_word(p1, 1);
        BN_sub_word(q1, 1);
        BN_mul(phi, p1, q1, ctx);
        // The second check matters because d plus any multiple of phi passes the first. In small
        // numbers, with phi = 20 and e = 3, both 7 and 27 give 1, but only 7 is below phi.
        BN_mod_mul(t, d, e, phi, ctx); // d = e^-1 mod (p-1)(q-1), and d < (p-1)(q-1)
        QVERIFY(BN_is_one(t));
        QVERIFY(BN_cmp(d, phi) < 0);
        // An inverse of e exists only if e shares no factor with p - 1 or q - 1; each is tested on
        // its own, so a failure names the prime at fault.
        BN_gcd(t, e, p1, ctx);
        QVERIFY(BN_is_one(t));
        BN_gcd(t, e, q1, ctx);
        QVERIFY(BN_is_one(t));
        // Overwrites the numbers before releasing them, as several are secret parts of the key.
        for (BIGNUM* x : {n, d, p, q, e, t, phi, p1, q1})
            BN_clear_free(x);
        BN_CTX_free(ctx);

        const QByteArray x509 = RsaHelper::encodePublicKeyToX509(pair.publicKey);
        QCOMPARE(x509.size(), 550);
        QVERIFY(x509.startsWith(x509Prefix));
        const QByteArray pkcs8 = RsaHelper::encodePrivateKeyToPKCS8(pair.privateKey);
        // The new key must survive storage: encoded and parsed again, it equals the generated one.
        const auto back = RsaHelper::parsePrivateKeyFromPKCS8(pkcs8);
        QVERIFY(back);
        QCOMPARE(*back, pair.privateKey);

        // OpenSSL's own consistency check of the whole key (CRT values included).
        const unsigned char* in = reinterpret_cast<const unsigned char*>(pkcs8.constData());
        // Loads the key without the helper's parser, so mistakes that its encoder and parser share
        // cannot cancel out. Like the call for public keys, it moves the pointer it is given.
        EVP_PKEY* loaded = d2i_AutoPrivateKey(nullptr, &in, long(pkcs8.size()));
        QVERIFY(loaded);
        EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, loaded, nullptr);
        // The first check looks at the private part alone, the second at whether the private and
        // public parts belong together.
        QCOMPARE(EVP_PKEY_private_check(check), 1);
        QCOMPARE(EVP_PKEY_pairwise_check(check), 1);
        EVP_PKEY_CTX_free(check);
        EVP_PKEY_free(loaded);

        // Finally the pair is put to use: what the new private key signs, its own public key must
        // accept.
        const auto sig = RsaHelper::signRsa("generated", pair.privateKey);
        QVERIFY(sig);
        QVERIFY(RsaHelper::verifyRsa("generated", *sig, pair.publicKey));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstRsaHelper)
#include "tst_rsa_helper.moc"
