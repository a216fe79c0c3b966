// The message format both ways: what a text, an attachment and a payment look like in a ledger
// row, byte for byte where the other side depends on it, and what the chat makes of any row,
// including rows a stranger filled with junk.

#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/services/message_codec.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QTest>

namespace {

// Encrypts a text the way a message's encrypted column holds it. The result is dereferenced
// without a check, so this suits input that is known to encrypt.
QByteArray encryptFor(const QByteArray& plain, const AccountModel& account)
{
    return *MessageCodec::encryptChunks(plain, account.publicKey);
}

// One direct RSA call without chunks, so the metadata has to fit a single block.
QByteArray metadataFor(const QString& metadata, const AccountModel& account)
{
    return *RsaHelper::encryptByPublicKey(metadata.toUtf8(), account.publicKey);
}

// The columns that are set decide how a row is read: text alone is a plain note, encrypted alone
// is a chunked message, and both together are an attachment whose metadata sits in the text
// column. An absent column is nullopt, which differs from an empty one. The stamp and direction
// are fixed values that decodeRecord() later expects to find unchanged.
RecordModel row(std::optional<QByteArray> encrypted, std::optional<QByteArray> text)
{
    RecordModel r;
    r.txid = messaging::newTxid();
    r.stamp = 1234;
    r.direction = 1;
    r.encrypted = std::move(encrypted);
    r.text = std::move(text);
    return r;
}

} // namespace

// Tests each direction against something other than itself: encoded text is opened block by block
// with RsaHelper, and the rows to decode are put together by the helpers above. The attachment
// round trip then joins the two halves. Account A is mostly the reader; account B is the contact,
// or the owner of a key that must not fit.
class TestMessageCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ encoding

    void textBlocks_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("blocks");
        // Nothing to encrypt is a success with an empty result, not a failure.
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("one byte") << 1 << 1;
        QTest::newRow("one chunk") << 500 << 1;
        QTest::newRow("one past a chunk") << 501 << 2;
        QTest::newRow("the longest text") << 1500 << 3;
    }
    void textBlocks()
    {
        // 500 plain bytes per 512-byte block, in order: the reader splits at 512 and joins.
        QFETCH(int, length);
        QFETCH(int, blocks);
        const AccountModel me = fixtures::accountA();
        QByteArray plain(length, Qt::Uninitialized);
        // The letters repeat every 26 bytes and a chunk has 500, so the second chunk begins with
        // "g" and not "a". Blocks that are swapped or repeated therefore change the joined text.
        for (int i = 0; i < length; ++i)
            plain[i] = char('a' + i % 26);
        const auto cipher = MessageCodec::encryptChunks(plain, me.publicKey);
        QVERIFY(cipher);
        // The size tells the number of blocks: 1500 bytes give 3 blocks, or 1536 bytes.
        QCOMPARE(cipher->size(), qsizetype(blocks) * MessageCodec::rsaBlockBytes);
        QByteArray joined;
        for (int b = 0; b < blocks; ++b) {
            // Each block is opened by itself, because a reader must be able to decrypt one without
            // its neighbours.
            const auto part = RsaHelper::decryptByPrivateKey(cipher->mid(b * 512, 512), me.privateKey);
            QVERIFY(part);
            // Every block but the last is full. For 501 bytes the second holds min(500, 501 - 500)
            // = 1.
            QCOMPARE(part->size(), qMin(500, length - b * 500));
            joined += *part;
        }
        QCOMPARE(joined, plain);
    }

    void metadataLines()
    {
        // The order of the lines, the unquoted space in the name and the missing line break at the
        // end are all part of the format.
        QCOMPARE(MessageCodec::attachmentMetadata("a b.pdf", "application/pdf", 1234, "KEY", "IV"),
                 QStringLiteral("name=a b.pdf\ntype=application/pdf\nlength=1234\nkey=KEY\niv=IV"));
    }

    void paymentNotes_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QByteArray>("slice");
        QTest::addColumn<QByteArray>("change");
        // A dollar is 1'000'000'000 units, so 333'333'333 is shown as 0.33, with two decimals. The
        // two notes differ in their prefix alone.
        QTest::newRow("a third of a dollar") << qint64(333'333'333) << QByteArray("RX-0.33") << QByteArray("TX-0.33");
        QTest::newRow("one dollar") << qint64(1'000'000'000) << QByteArray("RX-1.00") << QByteArray("TX-1.00");
    }
    void paymentNotes()
    {
        QFETCH(qint64, units);
        QFETCH(QByteArray, slice);
        QFETCH(QByteArray, change);
        QCOMPARE(MessageCodec::paymentSliceNote(units), slice);
        QCOMPARE(MessageCodec::paymentChangeNote(units), change);
    }

    void attachmentRoundTrip()
    {
        // What the sender encodes, the contact's chat and the sender's own copy decode.
        const AccountModel contact = fixtures::accountB();
        const AccountModel me = fixtures::accountA();
        const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(5000, 'p');
        // The file is encrypted once and shared; the metadata comes twice, once for each public
        // key, so both sides can open the same bytes.
        const auto encoded =
            MessageCodec::encodeAttachment(picture, "p.png", "image/png", contact.publicKey, me.publicKey);
        QVERIFY(!encoded.error);
        QCOMPARE(encoded.encryptedFile.size(), picture.size()); // the stream cipher keeps the size
        QVERIFY(encoded.encryptedFile != picture);
        for (const auto& [account, metadata] :
             {std::pair{contact, encoded.metadataForContact}, std::pair{me, encoded.metadataForSelf}}) {
            // The encrypted metadata goes into the text column, next to the file in the encrypted
            // column.
            const auto item = MessageCodec::decodeRecord(row(encoded.encryptedFile, metadata), account);
            QVERIFY(item && item->isAttachment);
            QCOMPARE(*item->fileName, QStringLiteral("p.png"));
            QCOMPARE(*item->fileData, picture);
            RecordModel stored = row(encoded.encryptedFile, metadata);
            // The second way to the bytes, which returns either the file or a message. std::get
            // throws if the message is held, so a failure cannot pass as data.
            const auto file = MessageCodec::decodeAttachmentFile(stored, account);
            QCOMPARE(std::get<QByteArray>(file), picture);
        }
        // Someone else holds neither key.
        QVERIFY(!MessageCodec::decodeRecord(row(encoded.encryptedFile, encoded.metadataForContact), me));
    }

    void attachmentFileFailures()
    {
        const AccountModel me = fixtures::accountA();
        const QByteArray cipher = *AesHelper::aesEncrypt256("data", "K", "V");
        // Flattens both outcomes to a string, with a marker for bytes, so that success and the
        // error messages can be compared alike.
        const auto textOf = [](const std::variant<QByteArray, QString>& v) {
            return std::holds_alternative<QString>(v) ? std::get<QString>(v) : QStringLiteral("<bytes>");
        };
        // The row is the same good one as in the last check, so the message is due to the absent
        // account alone.
        QCOMPARE(textOf(MessageCodec::decodeAttachmentFile(row(cipher, metadataFor("key=K\niv=V", me)), std::nullopt)),
                 QStringLiteral("No active account found"));
        QCOMPARE(textOf(MessageCodec::decodeAttachmentFile(std::nullopt, me)),
                 QStringLiteral("The attachment is no longer stored"));
        // The iv line is what this row lacks compared with the last check; a key by itself is not
        // enough.
        QCOMPARE(textOf(MessageCodec::decodeAttachmentFile(row(cipher, metadataFor("key=K", me)), me)),
                 QStringLiteral("The attachment could not be decrypted"));
        QCOMPARE(textOf(MessageCodec::decodeAttachmentFile(row(cipher, metadataFor("key=K\niv=V", me)), me)),
                 QStringLiteral("<bytes>"));
    }

    // ------------------------------------------------------------ decoding

    void decodeRecord_data()
    {
        const AccountModel me = fixtures::accountA();
        // A different letter for each block lets the decoded text tell which blocks came through.
        // None exceeds 500 bytes, so each is exactly one block.
        const QByteArray blockA = encryptFor(QByteArray(500, 'a'), me);
        const QByteArray blockB = encryptFor(QByteArray(500, 'b'), me);
        const QByteArray blockC = encryptFor(QByteArray(200, 'c'), me);
        QByteArray damaged = blockB;
        // Changes one byte and keeps the length, so the blocks around it stay at their places and
        // this one alone fails to decrypt.
        damaged[100] = char(damaged[100] ^ 0x5a);
        const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(3000, 'P');
        // The key and iv here must be the same strings as in the metadata lines of the file rows
        // below.
        const QByteArray pictureCipher = *AesHelper::aesEncrypt256(picture, "K", "V");

        QTest::addColumn<RecordModel>("record");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isAttachment");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<qint64>("fileLength");
        QTest::addColumn<QByteArray>("fileData");

        // Adds a row for a message or note and fills the attachment columns with empty values. For
        // a row that is not shown they are never compared.
        auto text = [&](const char* name, RecordModel r, bool shown, const QString& t) {
            QTest::newRow(name) << r << shown << t << false << QString() << QString() << qint64(0) << QByteArray();
        };
        // Adds an attachment row, with the metadata encrypted for the reader. Empty data means
        // that the file is listed without its decrypted contents.
        auto file = [&](const char* name, const QString& meta, const QByteArray& cipher, bool shown,
                        const QString& fileName, const QString& type, qint64 length, const QByteArray& data) {
            QTest::newRow(name) << row(cipher, metadataFor(meta, me)) << shown << QString() << true << fileName << type
                                << length << data;
        };

        text("payment note", row(std::nullopt, QByteArray("RX-0.33")), true, "RX-0.33");
        // The literal is split because "b" is a hexadecimal digit and would otherwise be read as
        // part of the escape before it. Each of the two invalid bytes becomes one U+FFFD.
        text("malformed UTF-8 note",
             row(std::nullopt,
                 QByteArray("a\xff\xfe"
                            "b")),
             true, QStringLiteral("a\uFFFD\uFFFDb"));
        text("three blocks", row(blockA + blockB + blockC, std::nullopt), true,
             QString(500, 'a') + QString(500, 'b') + QString(200, 'c'));
        // A block that cannot be opened is left out, and the text goes on with the next: 500 times
        // "a", then 200 times "c".
        text("damaged second block", row(blockA + damaged + blockC, std::nullopt), true,
             QString(500, 'a') + QString(200, 'c'));
        // The last 300 bytes are less than a block of 512 and are dropped, while the two full
        // blocks still show.
        text("truncated last block", row(blockA + blockB + blockC.left(300), std::nullopt), true,
             QString(500, 'a') + QString(500, 'b'));
        // The byte c3 announces a second byte that "(" cannot be, so it alone is replaced and the
        // bracket stays.
        text("malformed UTF-8 inside", row(encryptFor("x\xc3(y", me), std::nullopt), true, QStringLiteral("x\uFFFD(y"));
        text("other key", row(encryptFor("secret", fixtures::accountB()), std::nullopt), false, "");
        // Three full blocks and a rest of 464 bytes, none of which opens. With no readable block
        // the row is hidden, not shown as an empty text.
        text("junk bytes", row(QByteArray(2000, 'j'), std::nullopt), false, "");
        text("neither column", row(std::nullopt, std::nullopt), false, "");
        text("both empty", row(QByteArray(), QByteArray()), false, "");
        // Both blocks would open with the reader's key; the row is refused because metadata may
        // take one block at most.
        text("metadata over one block", row(QByteArray(10, 'e'), blockA + blockB), false, "");
        text("metadata for another key",
             row(QByteArray(10, 'e'), metadataFor("name=a\ntype=image/png", fixtures::accountB())), false, "");

        // An image type with both key and iv: the contents are decrypted along with the record.
        // The size is 8 + 3000 bytes.
        file("picture", "name=p.png\ntype=image/png\nlength=3008\nkey=K\niv=V", pictureCipher, true, "p.png",
             "image/png", 3008, picture);
        // The size is what arrived (the file's cipher keeps its length), never what the sender
        // claims in "length".
        file("no type line", "name=p.png\nlength=3008\nkey=K\niv=V", pictureCipher, true, "p.png",
             "application/octet-stream", 3008, QByteArray());
        // The key and iv are present, yet the data stays empty because the type is not an image. A
        // missing name becomes "file".
        file("no name line, claims less", "type=application/pdf\nlength=5\nkey=K\niv=V", pictureCipher, true, "file",
             "application/pdf", 3008, QByteArray());
        // The picture cannot be decrypted without the iv, but the attachment is still listed with
        // its name, type and size.
        file("picture without iv", "name=p.png\ntype=image/png\nlength=1\nkey=K", pictureCipher, true, "p.png",
             "image/png", 3008, QByteArray());
        file("claims 10^18 bytes", "name=a\ntype=x/y\nlength=1000000000000000000", pictureCipher, true, "a", "x/y",
             3008, QByteArray());
        // The claimed length is the largest a qint64 can hold, so any sum with it would overflow.
        // The picture must decode regardless.
        file("picture claims the largest size", "name=p.png\ntype=image/png\nlength=9223372036854775807\nkey=K\niv=V",
             pictureCipher, true, "p.png", "image/png", 3008, picture);
        file("claims one byte more", "name=a\ntype=x/y\nlength=3009", pictureCipher, true, "a", "x/y", 3008,
             QByteArray());
        // Too large for 64 bits, so it cannot even be read as a number; the row is shown like the
        // others.
        file("absurd length", "name=a\ntype=x/y\nlength=999999999999999999999999", pictureCipher, true, "a", "x/y",
             3008, QByteArray());
        file("negative length", "name=a\ntype=x/y\nlength=-5", pictureCipher, true, "a", "x/y", 3008, QByteArray());
        file("unreadable length", "name=a\ntype=x/y\nlength=12kb", pictureCipher, true, "a", "x/y", 3008, QByteArray());
        // Ten bytes arrived, so the size is 10 in spite of the claimed 3008.
        file("short file", "name=a\ntype=x/y\nlength=3008", pictureCipher.left(10), true, "a", "x/y", 10, QByteArray());
        // The name is passed on unchanged, so code that builds a path from it cannot count on a
        // bare file name.
        file("directory parts kept as sent", "name=../../etc/passwd\ntype=text/plain", pictureCipher, true,
             "../../etc/passwd", "text/plain", 3008, QByteArray());
        // Spaces around names and values are trimmed and the one inside "a b.txt" is kept. The two
        // lines without a usable name are skipped and do not spoil the rest.
        file("spaces and odd lines", " name = a b.txt \n=ignored\nnoequals\n type =text/plain", pictureCipher, true,
             "a b.txt", "text/plain", 3008, QByteArray());
    }
    void decodeRecord()
    {
        QFETCH(RecordModel, record);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(bool, isAttachment);
        QFETCH(QString, fileName);
        QFETCH(QString, mimeType);
        QFETCH(qint64, fileLength);
        QFETCH(QByteArray, fileData);
        const AccountModel me = fixtures::accountA();
        const auto item = MessageCodec::decodeRecord(record, me);
        QCOMPARE(item.has_value(), shown);
        // A hidden row has nothing further to compare.
        if (!item)
            return;
        QCOMPARE(item->stamp, record.stamp);
        QCOMPARE(item->direction, record.direction);
        QCOMPARE(item->txid, record.txid);
        QCOMPARE(item->isAttachment, isAttachment);
        if (!isAttachment) {
            QCOMPARE(item->text.value_or(QString()), text);
            return;
        }
        // An attachment carries no text at all, which is not the same as an empty one.
        QVERIFY(!item->text);
        QCOMPARE(item->fileName.value_or(QString()), fileName);
        QCOMPARE(item->mimeType.value_or(QString()), mimeType);
        // No row expects -1, so a missing length fails instead of passing as a number. For the
        // data below, missing and empty count as the same.
        QCOMPARE(item->fileLength.value_or(-1), fileLength);
        QCOMPARE(item->fileData.value_or(QByteArray()), fileData);
    }

    void noAccountShowsNothing()
    {
        // The note is not encrypted and would need no key, but without an account even this is
        // hidden.
        QVERIFY(!MessageCodec::decodeRecord(row(std::nullopt, QByteArray("RX-1.00")), std::nullopt));
    }

    void parseProperties_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("five lines") << "name=a\ntype=b\nlength=1\nkey=k\niv=v"
                                    << QVariantMap{
                                           {"name", "a"}, {"type", "b"}, {"length", "1"}, {"key", "k"}, {"iv", "v"}};
        QTest::newRow("equals first is skipped") << "=x\nname=a" << QVariantMap{{"name", "a"}};
        QTest::newRow("no equals is skipped") << "garbage\nname=a" << QVariantMap{{"name", "a"}};
        QTest::newRow("spaces trimmed") << "  name  =  a b  " << QVariantMap{{"name", "a b"}};
        // Later equals signs belong to the value, so one that ends in base64 padding survives.
        QTest::newRow("split at first equals") << "key=a=b==" << QVariantMap{{"key", "a=b=="}};
        QTest::newRow("later replaces earlier") << "name=a\nname=b" << QVariantMap{{"name", "b"}};
        // An empty value is kept as an entry, whereas a line with nothing before the equals sign
        // is dropped.
        QTest::newRow("empty value") << "type=" << QVariantMap{{"type", ""}};
        QTest::newRow("empty text") << "" << QVariantMap{};
    }
    void parseProperties()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        const QMap<QString, QString> got = MessageCodec::parseProperties(text);
        // Copied into a QVariantMap, the type the rows use for the expected entries, so the two
        // can be compared directly.
        QVariantMap asVariant;
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            asVariant.insert(it.key(), it.value());
        QCOMPARE(asVariant, expected);
    }
};

QTEST_GUILESS_MAIN(TestMessageCodec)
#include "tst_message_codec.moc"
