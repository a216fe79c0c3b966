// Building, signing and queueing texts, attachments and payments: amounts, limits, the order of
// the checks, what lands in the outbox and in the ledger.

#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/services/message_service.h"
#include "support/direct_sender.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"
#include "support/send_outcomes.h"

#include <QSignalSpy>
#include <QTest>
#include <SQLiteCpp/Statement.h>
#include <functional>
#include <sqlite3.h>

using messaging::Party;
using messaging::Upload;

namespace {

// The tests fix the current floor here through setFloorSource, so the age rule gives the same
// result in any run. A record added at floor 95 is exactly 100 - 5 and can be spent; one added at
// 96 is still too young and does not count towards the balance.
constexpr qint64 kFloor = 100; // records at floor <= 95 are payable

// Every statement the connection runs, in order, as its SQL text.
int recordStatement(unsigned, void* context, void*, void* sql)
{
    // With SQLITE_TRACE_STMT, SQLite passes the statement's unexpanded SQL text as the fourth
    // argument. For statements run inside a trigger it passes a comment beginning with "--"
    // instead, and the test below drops those.
    const char* text = static_cast<const char*>(sql);
    // simplified() trims the text and folds runs of whitespace and line breaks into single spaces,
    // so the prefix checks later do not depend on how the SQL was laid out in the source.
    if (text && !QByteArray(text).startsWith("--"))
        static_cast<QList<QByteArray>*>(context)->append(QByteArray(text).simplified());
    return 0;
}

// Finds the first statement at or after from that satisfies match, or gives -1. The position from
// itself is included in the search.
qsizetype indexWhere(const QList<QByteArray>& statements, qsizetype from,
                     const std::function<bool(const QByteArray&)>& match)
{
    // Clamping matters because callers feed in the result of an earlier search. A -1 from a miss
    // starts the scan at 0 instead of indexing before the list.
    for (qsizetype i = qMax<qsizetype>(0, from); i < statements.size(); ++i)
        if (match(statements[i]))
            return i;
    // Since -1 is below any real index, a missing statement also fails the "comes later than"
    // comparisons in the test that uses this.
    return -1;
}

// Takes a QString rather than a QChar because a character outside the Basic Multilingual Plane
// needs two UTF-16 units. QString(n, QChar) could not repeat the emoji used in the length rows.
QString repeatChar(const QString& c, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += c;
    return s;
}

} // namespace

// Each test sends through a real MessageService over the database of party a, then reads back what
// was queued in the outbox and which records were marked used. Account b has no database here; its
// keys serve to check that the recipient can read what was sent. An empty SendOutcome means the
// send was queued, and a filled one carries the refusal, which is why the tests write !result for
// success. Amounts are integers in which 10'000'000 is $0.01, so $1.00 is 1'000'000'000.
class TestMessageService : public QObject
{
    Q_OBJECT

private:
    // Declared before service, which is built on this party's database and security objects.
    // Members are destroyed in reverse order, so service goes first, as it also does in cleanup().
    std::unique_ptr<Party> a;
    AccountModel b;
    std::unique_ptr<MessageService> service;
    ContactModel contactB;

    // Decodes the queued packet when the outbox holds exactly one, and otherwise gives a default
    // Upload. Check ok or the outbox size before indexing outputs, since a default one may have
    // nothing to index.
    Upload onlyUpload()
    {
        const QList<QByteArray> packets = a->outbox();
        if (packets.size() != 1)
            return {};
        return messaging::decodeUpload(packets.first());
    }
    // Reads the record afresh from the database, so the value is what was stored and not a cached
    // copy. The id must belong to an existing record, because the result is dereferenced without a
    // check.
    qint64 used(const QByteArray& txid) { return a->db().recordDao().getRecord(txid)->used; }

private Q_SLOTS:
    // Qt Test runs this before every test function and again before every data row, so no money,
    // reservation or outbox entry carries over from one row to the next.
    void init()
    {
        a = std::make_unique<Party>(fixtures::accountAPkcs8());
        b = fixtures::accountB();
        service = std::make_unique<MessageService>(a->db(), a->security());
        // Without a fixed floor, whether a record is old enough would depend on the moment the
        // test runs.
        service->setFloorSource([] { return kFloor; });
        contactB = a->addContact(b);
    }
    void cleanup()
    {
        // The service goes first because it was constructed from the party's database and security
        // objects.
        service.reset();
        a.reset();
    }

    // ------------------------------------------------------------ texts

    void textLength_data()
    {
        // The limit counts UTF-8 bytes, not characters. 750 two-byte, 500 three-byte and 375
        // four-byte characters all come to exactly 1500 bytes and pass, although the strings
        // differ in length. One more ASCII letter after 750 two-byte characters makes 1501 and is
        // refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<SendOutcome>("outcome");
        const SendOutcome tooLong = refused(SendRefusal::textTooLong);
        QTest::newRow("1500 ascii") << QString(1500, QLatin1Char('x')) << SendOutcome();
        QTest::newRow("1501 ascii") << QString(1501, QLatin1Char('x')) << tooLong;
        QTest::newRow("750 two-byte") << repeatChar(QStringLiteral("é"), 750) << SendOutcome();
        QTest::newRow("750 two-byte + 1") << repeatChar(QStringLiteral("é"), 750) + "a" << tooLong;
        QTest::newRow("500 three-byte") << repeatChar(QStringLiteral("中"), 500) << SendOutcome();
        QTest::newRow("501 three-byte (1503 bytes, 501 chars)") << repeatChar(QStringLiteral("中"), 501) << tooLong;
        QTest::newRow("375 four-byte") << repeatChar(QStringLiteral("😀"), 375) << SendOutcome();
    }
    void textLength()
    {
        QFETCH(QString, text);
        QFETCH(SendOutcome, outcome);
        // This equals the $0.03 a text needs, so a refusal in these rows comes from the length and
        // not from the balance.
        a->addMoney(30'000'000);
        const auto result = service->sendTextMessage(contactB, text);
        QCOMPARE(result, outcome);
        // A refused text must leave the outbox empty, and an accepted one must add a single
        // packet.
        QCOMPARE(a->outbox().size(), outcome ? 0 : 1);
        if (!outcome) {
            const Upload up = onlyUpload();
            QVERIFY(up.ok);
            // The contact reads exactly the UTF-8 bytes of the text.
            QCOMPARE(messaging::decryptBlocks(up.outputs[0].encrypted, b), text.toUtf8());
        }
    }

    void chunks_data()
    {
        // The text is cut into blocks of at most 500 bytes, and each block encrypts to 512 bytes.
        // For example 501 bytes need two blocks, so 1024 bytes of ciphertext, and 1001 bytes need
        // three, so 1536.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("cipherBytes");
        QTest::newRow("1") << 1 << 512;
        QTest::newRow("500") << 500 << 512;
        QTest::newRow("501") << 501 << 1024;
        QTest::newRow("1000") << 1000 << 1024;
        QTest::newRow("1001") << 1001 << 1536;
        QTest::newRow("1500") << 1500 << 1536;
    }
    void chunks()
    {
        QFETCH(int, bytes);
        QFETCH(int, cipherBytes);
        a->addMoney(30'000'000);
        QString text;
        // The running alphabet makes the blocks differ, so a swapped or repeated block would show
        // up. 500 % 26 is 6 and 1000 % 26 is 12, so the three blocks start with 'a', 'g' and 'm'.
        for (int i = 0; i < bytes; ++i)
            text += QChar(QLatin1Char(char('a' + i % 26)));
        QVERIFY(!service->sendTextMessage(contactB, text));
        const Upload up = onlyUpload();
        QVERIFY(up.ok);
        QCOMPARE(up.outputs.size(), 2);
        QCOMPARE(up.outputs[0].encrypted.size(), cipherBytes);
        QCOMPARE(up.outputs[1].encrypted.size(), cipherBytes);
        // Each party reads its own copy; the other party's copy is not readable by it.
        QCOMPARE(messaging::decryptBlocks(up.outputs[0].encrypted, b), text.toUtf8());
        QCOMPARE(messaging::decryptBlocks(up.outputs[1].encrypted, a->account()), text.toUtf8());
        // Decryption with the wrong private key must give no value at all, rather than garbage
        // bytes.
        QVERIFY(!messaging::decryptBlocks(up.outputs[0].encrypted, a->account()));
    }

    void textTransaction()
    {
        const QByteArray r1 = a->addMoney(20'000'000);
        const QByteArray r2 = a->addMoney(15'000'000);
        // Sets lastseen to a value far below the current time, so the last check can only pass if
        // the send itself moved it.
        a->db().contactDao().updateLastSeen(contactB.address, 5);
        // The clock is read on both sides of the send. The stamp cannot be known in advance, but
        // it has to fall inside this window.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(!service->sendTextMessage(contactB, QStringLiteral("hello")));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const Upload up = onlyUpload();
        QVERIFY(up.ok);
        // Neither record alone reaches $0.03, so both are spent, each with its own signature.
        QCOMPARE(up.inputIds.size(), 2);
        // Compared as sets because this test makes no claim about the order in which the records
        // are chosen.
        QCOMPARE(QSet<QByteArray>(up.inputIds.begin(), up.inputIds.end()), (QSet<QByteArray>{r1, r2}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(up.signatures[i].size(), 512);
            // What is signed is the input's own id, so a signature at index i is valid for the id
            // at index i and not for its neighbour.
            QVERIFY(RsaHelper::verifyRsa(up.inputIds[i], up.signatures[i], a->account().publicKey));
        }
        const auto& pay = up.outputs[0];
        const auto& change = up.outputs[1];
        QCOMPARE(pay.recipient, b.addressHash);
        QCOMPARE(pay.sender, a->address());
        QCOMPARE(pay.value, 10'000'000);
        QCOMPARE(pay.direction, 0);
        // A text message travels in the encrypted field. The separate text field stays unset here;
        // attachments use it for their metadata and payments for their label.
        QVERIFY(!pay.text);
        QCOMPARE(change.recipient, a->address());
        QCOMPARE(change.sender, b.addressHash); // the user's copy names the contact
        // The inputs total 35'000'000. The contact's output takes 10'000'000 and the fee another
        // 10'000'000, which leaves 15'000'000 to return to the sender.
        QCOMPARE(change.value, 15'000'000);
        QCOMPARE(change.direction, 1);
        // Fee: inputs minus outputs.
        QCOMPARE(35'000'000 - pay.value - change.value, 10'000'000);
        QVERIFY(pay.stamp >= before && pay.stamp <= after);
        // The sender's copy is stamped one millisecond after the contact's, so the two outputs
        // never share a stamp.
        QCOMPARE(change.stamp, pay.stamp + 1);

        // Both records reserved for 10 floors with the note; lastseen moved to the send.
        for (const QByteArray& id : {r1, r2}) {
            // Reserving a record sets used and appends a note to the record's test field. It does
            // not fill usedby, which has to stay empty at this point.
            const auto row = a->db().recordDao().getRecord(id);
            QCOMPARE(row->used, 10);
            QVERIFY(!row->usedby);
            QVERIFY(row->test->endsWith(QStringLiteral("\n# used=10")));
        }
        QVERIFY(a->db().contactDao().getContact(contactB.address)->lastseen >= before);
    }

    void selection_data()
    {
        // A text needs 30'000'000 in payable records, of which 20'000'000 is spent on the
        // contact's output and the fee. The expected change is therefore the payable inputs less
        // 20'000'000: 35'000'000 gives 15'000'000.
        QTest::addColumn<QList<qint64>>("values");
        QTest::addColumn<QList<qint64>>("floors");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<qint64>("change");
        QTest::newRow("exactly 0.03") << QList<qint64>{30'000'000} << QList<qint64>{1} << true << qint64(10'000'000);
        QTest::newRow("20M + 15M") << QList<qint64>{20'000'000, 15'000'000} << QList<qint64>{1, 1} << true
                                   << qint64(15'000'000);
        QTest::newRow("one unit short") << QList<qint64>{29'999'999} << QList<qint64>{1} << false << qint64(0);
        QTest::newRow("at floor top-5 is payable")
            << QList<qint64>{30'000'000} << QList<qint64>{95} << true << qint64(10'000'000);
        // Floor 96 is one above the last payable floor, so the balance counts as zero although the
        // record's value alone would be enough.
        QTest::newRow("too young, not counted") << QList<qint64>{30'000'000} << QList<qint64>{96} << false << qint64(0);
        QTest::newRow("young one not spent")
            << QList<qint64>{30'000'000, 50'000'000} << QList<qint64>{1, 96} << true << qint64(10'000'000);
    }
    void selection()
    {
        QFETCH(QList<qint64>, values);
        QFETCH(QList<qint64>, floors);
        QFETCH(bool, sent);
        QFETCH(qint64, change);
        QList<QByteArray> ids;
        // values and floors are parallel lists. Entry i of both describes one record, so a new row
        // must give them the same length.
        for (int i = 0; i < values.size(); ++i)
            ids.append(a->addMoney(values[i], floors[i]));
        const auto result = service->sendTextMessage(contactB, QStringLiteral("hi"));
        // A refusal must change nothing: no packet in the outbox, and no record marked as used.
        if (!sent) {
            QCOMPARE(result, refused(SendRefusal::textInsufficient));
            QCOMPARE(a->outbox().size(), 0);
            for (const QByteArray& id : ids)
                QCOMPARE(used(id), 0);
            return;
        }
        // A successful result is empty, so value_or supplies a default failure for the message
        // argument instead of dereferencing an empty optional.
        QVERIFY2(!result, qPrintable(refusalText(result.value_or(SendFailure{}))));
        const Upload up = onlyUpload();
        QCOMPARE(up.outputs[0].value, 10'000'000);
        QCOMPARE(up.outputs[1].value, change);
        // In the row with a young record, the 50'000'000 at floor 96 must stay at 0 even though it
        // is the larger of the two. Records that are old enough get 10.
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(used(ids[i]), floors[i] <= kFloor - 5 ? 10 : 0);
    }

    void toSelf()
    {
        // The contact added here is the sender's own account, so the recipient and the sender
        // share one address.
        const ContactModel me = a->addContact(a->account());
        // One record already covers the need, so the second must stay out of the transaction.
        // Spending both would give an output of 40'000'000 instead of the 10'000'000 checked
        // below.
        a->addMoney(30'000'000);
        a->addMoney(30'000'000);
        QVERIFY(!service->sendTextMessage(me, QStringLiteral("note to self")));
        const Upload up = onlyUpload();
        // No separate copy is made for the sender when both sides are the same account. The single
        // output carries direction 0 and also returns the change.
        QCOMPARE(up.outputs.size(), 1);
        QCOMPARE(up.outputs[0].direction, 0);
        QCOMPARE(up.outputs[0].recipient, a->address());
        QCOMPARE(up.outputs[0].sender, a->address());
        QCOMPARE(up.outputs[0].value, 30'000'000 - 20'000'000);
        QCOMPARE(messaging::decryptBlocks(up.outputs[0].encrypted, a->account()), QByteArray("note to self"));
    }

    void textRefusals_data()
    {
        // Each kind breaks one precondition and leaves the rest intact, so the refusal can be
        // traced to that one cause.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<SendOutcome>("outcome");
        QTest::newRow("empty") << "empty" << refused(SendRefusal::emptyText);
        QTest::newRow("no account") << "noAccount" << refused(SendRefusal::noAccount);
        QTest::newRow("no key") << "noKey" << refused(SendRefusal::waitingForKey);
        QTest::newRow("bad key") << "badKey" << refused(SendRefusal::invalidKey);
    }
    void textRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(SendOutcome, outcome);
        // Far more than a text needs, so a lack of money cannot be the reason for any of these
        // refusals.
        a->addMoney(100'000'000);
        // Works on a copy, so removing or spoiling the key does not alter contactB.
        ContactModel contact = contactB;
        QString text = QStringLiteral("hello");
        if (kind == "empty")
            text.clear();
        if (kind == "noAccount")
            a->security().deleteAccount();
        if (kind == "noKey")
            contact.publickey.reset();
        if (kind == "badKey")
            contact.publickey = QByteArray("not a key");
        QCOMPARE(service->sendTextMessage(contact, text), outcome);
        QCOMPARE(a->outbox().size(), 0);
        QCOMPARE(a->count("SELECT count(*) FROM Record WHERE used != 0"), 0);
    }

    // ------------------------------------------------------------ attachments

    void attachmentTransaction()
    {
        // Exactly the $0.30 a file needs: 100'000'000 for the contact's output, 100'000'000 back
        // to the sender and 100'000'000 as the fee.
        a->addMoney(300'000'000);
        const QByteArray file(2'000'000, 'f');
        QVERIFY(
            !messaging::sendFile(*service, contactB, file, QStringLiteral("photo.png"), QStringLiteral("image/png")));
        const Upload up = onlyUpload();
        QVERIFY(up.ok);
        QCOMPARE(up.outputs.size(), 2);
        QCOMPARE(up.outputs[0].value, 100'000'000);
        QCOMPARE(up.outputs[1].value, 100'000'000);
        QCOMPARE(up.outputs[1].stamp, up.outputs[0].stamp + 1);
        // The file is encrypted once and both outputs carry the same ciphertext. What differs is
        // the metadata, which is encrypted separately to each reader's key and holds the key and
        // iv needed to open the file.
        QCOMPARE(up.outputs[0].encrypted, up.outputs[1].encrypted);
        // The ciphertext is as long as the file, so encryption adds no padding or header that
        // would count towards the size limit.
        QCOMPARE(up.outputs[0].encrypted.size(), file.size());

        // The contact's metadata: five lines in order, readable by B only.
        const auto meta = RsaHelper::decryptByPrivateKey(*up.outputs[0].text, b.privateKey);
        QVERIFY(meta);
        const QStringList lines = QString::fromUtf8(*meta).split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("name=photo.png"));
        QCOMPARE(lines[1], QStringLiteral("type=image/png"));
        QCOMPARE(lines[2], QStringLiteral("length=2000000"));
        // The key and the iv are each 32 characters after their prefixes. mid(4) and mid(3) below
        // cut off "key=" and "iv=" before decrypting.
        QVERIFY(lines[3].startsWith("key=") && lines[3].size() == 4 + 32);
        QVERIFY(lines[4].startsWith("iv=") && lines[4].size() == 3 + 32);
        const auto plain = AesHelper::aesDecrypt256(up.outputs[0].encrypted, lines[3].mid(4), lines[4].mid(3));
        QCOMPARE(*plain, file);
        // The user's own copy carries the same metadata for the user's key.
        QCOMPARE(RsaHelper::decryptByPrivateKey(*up.outputs[1].text, a->account().privateKey), meta);
    }

    void attachmentToSelf()
    {
        const ContactModel me = a->addContact(a->account());
        a->addMoney(500'000'000);
        QVERIFY(!messaging::sendFile(*service, me, QByteArray(1000, 'z'), QStringLiteral("a.pdf"),
                                     QStringLiteral("application/pdf")));
        const Upload up = onlyUpload();
        QCOMPARE(up.outputs.size(), 1);
        // With a single output, everything but the 100'000'000 fee comes back to the sender, which
        // leaves 400'000'000.
        QCOMPARE(up.outputs[0].value, 500'000'000 - 100'000'000);
        QVERIFY(RsaHelper::decryptByPrivateKey(*up.outputs[0].text, a->account().privateKey));
    }

    void attachmentLimits_data()
    {
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<qint64>("money");
        QTest::addColumn<SendOutcome>("outcome");
        // Fixed metadata is 92 bytes; with type "a/b" and a 1-digit size the name may take 405.
        QTest::newRow("metadata 501") << qint64(1) << 405 << qint64(300'000'000) << SendOutcome();
        // The name is one character past the limit: 92 fixed bytes, 3 for the type, 1 for the size
        // digit and 406 for the name make 502. The metadata is encrypted as a single block, which
        // takes at most 501 bytes.
        QTest::newRow("metadata 502") << qint64(1) << 406 << qint64(300'000'000)
                                      << refused(SendRefusal::metadataEncryptionFailed);
        QTest::newRow("exactly 0.30") << qint64(10) << 4 << qint64(300'000'000) << SendOutcome();
        QTest::newRow("below 0.30") << qint64(10) << 4 << qint64(299'999'999) << refused(SendRefusal::fileInsufficient);
        QTest::newRow("empty file") << qint64(0) << 4 << qint64(300'000'000) << refused(SendRefusal::fileEmpty);
        // 25'165'824 is 24 * 1024 * 1024, the largest size the file check accepts. The transaction
        // built from it is still refused by the smaller limit on the whole message, so the two
        // checks report different refusals.
        QTest::newRow("24 MiB passes the file check, not the size check")
            << qint64(25'165'824) << 4 << qint64(300'000'000) << refused(SendRefusal::messageTooLarge);
        // One byte more is stopped by the file check, which shows that this check comes before the
        // one on the whole message.
        QTest::newRow("24 MiB + 1") << qint64(25'165'825) << 4 << qint64(300'000'000)
                                    << refused(SendRefusal::fileTooBig);
    }
    void attachmentLimits()
    {
        QFETCH(qint64, fileSize);
        QFETCH(int, nameLength);
        QFETCH(qint64, money);
        QFETCH(SendOutcome, outcome);
        const QByteArray r = a->addMoney(money);
        const auto result = messaging::sendFile(*service, contactB, QByteArray(fileSize, 'q'),
                                                QString(nameLength, QLatin1Char('n')), QStringLiteral("a/b"));
        QCOMPARE(result, outcome);
        QCOMPARE(a->outbox().size(), outcome ? 0 : 1);
        // Checks the ledger along with the outbox. A refusal at any stage, even a late one such as
        // the size check, must leave the record unreserved.
        QCOMPARE(used(r), outcome ? 0 : 10);
    }

    void attachmentsDiffer()
    {
        // Each record covers exactly one file. The first send reserves one of them, so the second
        // send has to take the other.
        a->addMoney(300'000'000);
        a->addMoney(300'000'000);
        const QByteArray file(5000, 'd');
        QVERIFY(!messaging::sendFile(*service, contactB, file, "x.bin", "application/octet-stream"));
        QVERIFY(!messaging::sendFile(*service, contactB, file, "x.bin", "application/octet-stream"));
        const QList<QByteArray> packets = a->outbox();
        QCOMPARE(packets.size(), 2);
        const Upload u1 = messaging::decodeUpload(packets[0]);
        const Upload u2 = messaging::decodeUpload(packets[1]);
        // The same file sent twice must not give the same ciphertext. The decrypted metadata is
        // compared as well, since it holds the key and iv, while the name, type and length lines
        // are the same in both.
        QVERIFY(u1.outputs[0].encrypted != u2.outputs[0].encrypted);
        const auto m1 = RsaHelper::decryptByPrivateKey(*u1.outputs[0].text, b.privateKey);
        const auto m2 = RsaHelper::decryptByPrivateKey(*u2.outputs[0].text, b.privateKey);
        QVERIFY(m1 && m2 && *m1 != *m2);
        // Different records were spent.
        QVERIFY(u1.inputIds.first() != u2.inputIds.first());
    }

    // ------------------------------------------------------------ payments

    void payment_data()
    {
        // The amount is divided by the count in whole units, and the need is all slices plus
        // 20'000'000. For $1.00 in 3, each slice is 333'333'333, the slices sum to 999'999'999,
        // and the need is 1'019'999'999. The unit lost in the division is not charged.
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("money");
        QTest::addColumn<SendOutcome>("outcome");
        QTest::addColumn<qint64>("slice");
        QTest::addColumn<int>("slices");
        QTest::addColumn<QString>("rx");
        QTest::addColumn<QString>("tx");
        // clang-format off
        QTest::newRow("1.00 in 3, need met exactly") << qint64(1'000'000'000) << 3 << qint64(1'019'999'999) << SendOutcome()
                                                     << qint64(333'333'333) << 3 << "RX-0.33" << "TX-1.00";
        QTest::newRow("1.00 in 3, one unit short") << qint64(1'000'000'000) << 3 << qint64(1'019'999'998)
                                                   << refused(SendRefusal::paymentInsufficient) << qint64(0) << 0 << "" << "";
        // 30'000'000 / 3 is exactly 10'000'000, and a slice must be greater than $0.01, not equal
        // to it. The next row's 31'000'000 gives 10'333'333 and passes.
        QTest::newRow("0.03 in 3") << qint64(30'000'000) << 3 << qint64(1'000'000'000)
                                   << refused(SendRefusal::sliceTooSmall) << qint64(0) << 0 << "" << "";
        QTest::newRow("0.031 in 3") << qint64(31'000'000) << 3 << qint64(1'000'000'000) << SendOutcome()
                                    << qint64(10'333'333) << 3 << "RX-0.01" << "TX-0.03";
        // A count below 1 is treated as 1 rather than refused, so the whole amount goes out as one
        // slice.
        QTest::newRow("count 0 is 1") << qint64(50'000'000) << 0 << qint64(1'000'000'000) << SendOutcome()
                                      << qint64(50'000'000) << 1 << "RX-0.05" << "TX-0.05";
        QTest::newRow("count -4 is 1") << qint64(50'000'000) << -4 << qint64(1'000'000'000) << SendOutcome()
                                       << qint64(50'000'000) << 1 << "RX-0.05" << "TX-0.05";
        QTest::newRow("two of 5 cents") << qint64(100'000'000) << 2 << qint64(1'000'000'000) << SendOutcome()
                                        << qint64(50'000'000) << 2 << "RX-0.05" << "TX-0.10";
        // A million slices cannot fit in 5 MB: refused without building them.
        QTest::newRow("a million slices") << qint64(20'000'000'000'000) << 1'000'000 << qint64(30'000'000'000'000)
                                          << refused(SendRefusal::paymentTooLarge) << qint64(0) << 0 << "" << "";
        // clang-format on
    }
    void payment()
    {
        QFETCH(qint64, amount);
        QFETCH(int, count);
        QFETCH(qint64, money);
        QFETCH(SendOutcome, outcome);
        QFETCH(qint64, slice);
        QFETCH(int, slices);
        QFETCH(QString, rx);
        QFETCH(QString, tx);
        a->addMoney(money);
        // A marker value that the last check expects to find unchanged, unlike after a text, which
        // moves lastseen to the time of the send.
        a->db().contactDao().updateLastSeen(contactB.address, 7);
        const auto result = service->sendPayment(amount, contactB, count);
        QCOMPARE(result, outcome);
        if (outcome) {
            QCOMPARE(a->outbox().size(), 0);
            return;
        }
        const Upload up = onlyUpload();
        QVERIFY(up.ok);
        // The slices come first and the change is the last output, so index slices is the change.
        QCOMPARE(up.outputs.size(), slices + 1);
        const qint64 t = up.outputs[0].stamp;
        for (int j = 0; j < slices; ++j) {
            QCOMPARE(up.outputs[j].value, slice);
            QCOMPARE(up.outputs[j].direction, 0);
            QCOMPARE(up.outputs[j].recipient, b.addressHash);
            // Stamps rise by one per output and the change takes t + slices, so no two outputs of
            // a payment share a stamp.
            QCOMPARE(up.outputs[j].stamp, t + j);
            QVERIFY(up.outputs[j].encrypted.isEmpty());
            // The label is stored as plain UTF-8, not encrypted. The recipient's names the value
            // of one slice and the sender's names the total: two slices of 50'000'000 give
            // "RX-0.05" and "TX-0.10".
            QCOMPARE(*up.outputs[j].text, rx.toUtf8());
        }
        const auto& change = up.outputs[slices];
        QCOMPARE(change.direction, 1);
        QCOMPARE(change.recipient, a->address());
        QCOMPARE(change.sender, b.addressHash);
        QCOMPARE(change.stamp, t + slices);
        // The fee is 10'000'000 whatever the number of slices. In the row with two slices of 5
        // cents the change is 1'000'000'000 - 100'000'000 - 10'000'000 = 890'000'000.
        QCOMPARE(change.value, money - slices * slice - 10'000'000);
        QCOMPARE(*change.text, tx.toUtf8());
        // A payment leaves lastseen alone.
        QCOMPARE(a->db().contactDao().getContact(contactB.address)->lastseen, 7);
    }

    void paymentTakesLargestFirst()
    {
        const QByteArray r50 = a->addMoney(50'000'000'000);
        const QByteArray r30 = a->addMoney(30'000'000'000);
        const QByteArray r20 = a->addMoney(20'000'000'000);
        // need = 34.98 + 0.02 = 35 dollars
        QVERIFY(!service->sendPayment(34'980'000'000, contactB, 1));
        const Upload up = onlyUpload();
        // The $50 record alone covers the $35 needed. Starting from the smaller ones would have
        // taken two inputs, $20 and $30.
        QCOMPARE(up.inputIds, QList<QByteArray>{r50});
        QCOMPARE(used(r50), 10);
        QCOMPARE(used(r30), 0);
        QCOMPARE(used(r20), 0);
    }

    void paymentFromManySmallRecords()
    {
        // 40 one-cent records (as received texts leave them) pay $0.30 in 2 slices: every record
        // is an input with a valid signature of its own id, in the order they were chosen.
        QList<QByteArray> records;
        for (int i = 0; i < 40; ++i)
            records.append(a->addMoney(10'000'000));
        // The need is 300'000'000 plus 20'000'000, so 32 records of 10'000'000 meet it exactly and
        // the other 8 must stay unspent.
        QVERIFY(!service->sendPayment(300'000'000, contactB, 2));
        const Upload up = onlyUpload();
        QCOMPARE(up.inputIds.size(), 32); // need 0.32
        for (int i = 0; i < up.inputIds.size(); ++i)
            QVERIFY(RsaHelper::verifyRsa(up.inputIds[i], up.signatures[i], a->account().publicKey));
        // The inputs total 320'000'000. After the payment and the fee, 10'000'000 is left as
        // change.
        QCOMPARE(up.outputs.last().value, 320'000'000 - 300'000'000 - 10'000'000);
        QCOMPARE(a->count("SELECT count(*) FROM Record WHERE used = 10"), 32);
    }

    void paymentRefusedWithoutAccount()
    {
        // Money is added first so that the missing account is the one thing left to refuse for.
        a->addMoney(1'000'000'000);
        a->security().deleteAccount();
        QCOMPARE(service->sendPayment(100'000'000, contactB, 1), refused(SendRefusal::noAccount));
    }

    // ------------------------------------------------------------ one send at a time

    void sendWhileAttachmentEncrypts()
    {
        // As the send queue sends a file: encrypted on a worker first, records chosen after. A
        // payment built meanwhile (the queue builds those at once) takes records the file's
        // transaction then leaves alone.
        const QByteArray r1 = a->addMoney(300'000'000);
        // Two records of $0.30 each: the payment needs $0.12 and takes one, and the file needs the
        // whole of the other. If the file had to share a record with the payment, it could not be
        // sent.
        const QByteArray r2 = a->addMoney(300'000'000);
        auto cipher = service->encryptAttachment(contactB, QByteArray(2'000'000, 'p'), QStringLiteral("big.bin"),
                                                 QStringLiteral("x/y"));
        QVERIFY(!service->sendPayment(100'000'000, contactB, 1));
        // QTRY keeps the event loop running while it polls, and the long timeout leaves room for
        // encryption on a slow machine. result() is read only after the future has finished.
        QTRY_VERIFY_WITH_TIMEOUT(cipher.isFinished(), 20000);
        QCOMPARE(service->sendEncodedAttachment(contactB, cipher.result()), SendOutcome());
        QVERIFY(!service->isSending());
        const QList<QByteArray> packets = a->outbox();
        QCOMPARE(packets.size(), 2);
        // The two transactions spend different records.
        QCOMPARE(messaging::decodeUpload(packets[0]).inputIds.size(), 1);
        // One input per packet matters for the comparison that follows: with a single id in each
        // list, unequal lists mean that no record is shared.
        QCOMPARE(messaging::decodeUpload(packets[1]).inputIds.size(), 1);
        QVERIFY(messaging::decodeUpload(packets[0]).inputIds != messaging::decodeUpload(packets[1]).inputIds);
        QCOMPARE(used(r1), 10);
        QCOMPARE(used(r2), 10);
        // Nothing is left for a third send.
        QCOMPARE(service->sendTextMessage(contactB, QStringLiteral("now")), refused(SendRefusal::textInsufficient));
    }

    void sendFromInsideASend()
    {
        // Storage is synchronous, so the only way to start a send while one is being built on
        // this thread is from code it calls out to; that send is refused and spends nothing.
        const QByteArray r1 = a->addMoney(30'000'000);
        // Either record could pay for a text, so the inner send is not refused for lack of money.
        // Reaching busy shows that it was stopped for being nested.
        const QByteArray r2 = a->addMoney(30'000'000);
        SendOutcome inner;
        // The slot acts only while a send is running, and not again once inner holds an outcome. A
        // direct connection runs it inside the outer call, before sendTextMessage returns.
        connect(service.get(), &MessageService::isSendingChanged, this, [&] {
            if (service->isSending() && !inner)
                inner = service->sendTextMessage(contactB, QStringLiteral("inner"));
        });
        QVERIFY(!service->sendTextMessage(contactB, QStringLiteral("outer")));
        QCOMPARE(inner, refused(SendRefusal::busy));
        QCOMPARE(a->outbox().size(), 1);
        // The sum is 10 when exactly one of the two records was reserved, whichever one the outer
        // send chose.
        QCOMPARE(used(r1) + used(r2), 10);
    }

    void failureWhileMarkingQueuesNothing()
    {
        // Queueing and marking land together: when marking the spent record fails, the upload is
        // not left in the outbox with its record still offered to the next send.
        const QByteArray r = a->addMoney(30'000'000);
        // The trigger aborts any update of the used column, which makes the marking step fail
        // while the rest of the database keeps working.
        a->db().database().exec("CREATE TRIGGER refuse BEFORE UPDATE OF used ON Record "
                                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        // A direct call lets the database exception through to the caller. Requests made through
        // DirectSender turn the same failure into a refusal instead, as a later test checks.
        QVERIFY_THROWS_EXCEPTION(std::exception, service->sendTextMessage(contactB, QStringLiteral("hi")));
        QCOMPARE(a->outbox().size(), 0);
        QCOMPARE(used(r), 0);
        // The sending flag must be cleared on the exception path too, or every later send would be
        // refused as busy.
        QVERIFY(!service->isSending());
        a->db().database().exec("DROP TRIGGER refuse");
        // Sending again with the same record shows that the failed attempt left it free to spend.
        QVERIFY(!service->sendTextMessage(contactB, QStringLiteral("hi")));
        QCOMPARE(a->outbox().size(), 1);
    }

    // The user is told the send is queued once its transaction commits, so that one commit is
    // synced to the disk (synchronous = FULL); the connection goes back to NORMAL right after, and
    // a refused send never touches the setting.
    void queuedSendIsCommittedWithFullSync_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("queued");
        QTest::newRow("text") << "text" << true;
        QTest::newRow("payment") << "payment" << true;
        QTest::newRow("attachment") << "attachment" << true;
        QTest::newRow("refused for want of money") << "poor" << false;
    }
    void queuedSendIsCommittedWithFullSync()
    {
        QFETCH(QString, kind);
        QFETCH(bool, queued);
        // 400'000'000 is enough for each of the three kinds, the file being the dearest at
        // 300'000'000. The "poor" kind gets nothing and falls through to the text branch.
        if (kind != QStringLiteral("poor"))
            a->addMoney(400'000'000);
        QList<QByteArray> statements;
        sqlite3* handle = a->db().database().getHandle();
        // The trace is set on the connection the service writes through, since statements run on
        // another connection would not be seen. It keeps a pointer to statements, so that list
        // must outlive the trace.
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, recordStatement, &statements);
        SendOutcome error;
        if (kind == QStringLiteral("payment"))
            error = service->sendPayment(50'000'000, contactB, 1);
        else if (kind == QStringLiteral("attachment"))
            error = messaging::sendFile(*service, contactB, QByteArray(2000, 'f'), "f.bin", "application/octet-stream");
        else
            error = service->sendTextMessage(contactB, QStringLiteral("hi"));
        // A zero mask with a null callback ends the trace, so the queries made by the checks below
        // are not added to the list.
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        QCOMPARE(!error.has_value(), queued);
        QCOMPARE(a->outbox().size(), queued ? 1 : 0);

        const auto full = [](const QByteArray& q) { return q.toUpper().startsWith("PRAGMA SYNCHRONOUS = FULL"); };
        // The search for this one starts at the raise and must land after the commit. A return to
        // NORMAL that comes too early fails the comparison, and so does one that never comes, as
        // that gives -1.
        const auto normal = [](const QByteArray& q) { return q.toUpper().startsWith("PRAGMA SYNCHRONOUS = NORMAL"); };
        if (!queued) {
            QCOMPARE(indexWhere(statements, 0, full), -1);
        } else {
            const qsizetype raised = indexWhere(statements, 0, full);
            QVERIFY2(raised >= 0, statements.join(" | ").constData());
            // Looks for the insert from the raise onwards. An insert made before the setting was
            // raised would not be found, and the -1 would fail the check that follows.
            const qsizetype insert = indexWhere(statements, raised, [](const QByteArray& q) {
                return q.toUpper().contains("INSERT") && q.contains("Dart");
            });
            QVERIFY(insert > raised);
            const qsizetype commit =
                indexWhere(statements, insert, [](const QByteArray& q) { return q.toUpper() == "COMMIT"; });
            QVERIFY(commit > insert);
            // Nothing lowered the setting between raising it and the commit.
            QVERIFY(indexWhere(statements, raised, normal) > commit);
        }
        // The synchronous setting belongs to a connection, so it has to be read back through the
        // same one. SQLite reports it as a number: 1 is NORMAL and 2 is FULL.
        SQLite::Statement sync(a->db().database(), "PRAGMA synchronous");
        QVERIFY(sync.executeStep());
        QCOMPARE(sync.getColumn(0).getInt(), 1); // NORMAL
    }

    // The words each refusal reaches the user in (the chat shows them as they are).
    void refusalWords_data()
    {
        QTest::addColumn<SendOutcome>("outcome");
        QTest::addColumn<QString>("words");
        // Shortens the rows. detail stays empty for refusals with fixed wording and matters for
        // those whose text includes the cause.
        const auto row = [](const char* name, SendRefusal r, const char* words, const QString& detail = {}) {
            QTest::newRow(name) << refused(r, detail) << QString::fromUtf8(words);
        };
        row("empty text", SendRefusal::emptyText, "Message cannot be empty");
        row("text too long", SendRefusal::textTooLong, "Message exceeds length limit (1500 bytes)");
        row("no account", SendRefusal::noAccount, "No active account found");
        row("waiting for key", SendRefusal::waitingForKey, "Waiting for contact public key");
        row("invalid key", SendRefusal::invalidKey, "Invalid recipient public key");
        row("encryption", SendRefusal::encryptionFailed, "Encryption failed");
        row("own encryption", SendRefusal::selfEncryptionFailed, "Encryption for sender failed");
        row("file encryption", SendRefusal::fileEncryptionFailed, "File encryption failed");
        row("metadata encryption", SendRefusal::metadataEncryptionFailed, "Metadata encryption failed");
        // Here the detail is the whole text shown. In the two store refusals further down it
        // follows a fixed beginning and a colon.
        row("encryption threw", SendRefusal::encryptionAborted, "std::bad_alloc", QStringLiteral("std::bad_alloc"));
        row("text short", SendRefusal::textInsufficient, "Insufficient available balance (Need $0.03)");
        row("file short", SendRefusal::fileInsufficient, "Insufficient available balance (Need $0.30)");
        row("payment short", SendRefusal::paymentInsufficient, "Insufficient available balance");
        row("slice", SendRefusal::sliceTooSmall, "Each payment slice must be greater than $0.01");
        row("busy", SendRefusal::busy, "Another message is still being sent");
        row("file empty", SendRefusal::fileEmpty, "The file is empty");
        row("file too big", SendRefusal::fileTooBig, "File size exceeds limit (24MB)");
        row("message too large", SendRefusal::messageTooLarge, "Exceed transaction size limit (5MB)");
        row("payment too large", SendRefusal::paymentTooLarge, "Exceed transaction size limit");
        row("signing", SendRefusal::signingFailed, "Failed to sign transaction");
        row("message not stored", SendRefusal::messageNotStored, "Could not store the message: disk I/O error",
            QStringLiteral("disk I/O error"));
        row("payment not stored", SendRefusal::paymentNotStored, "Could not store the payment: database is locked",
            QStringLiteral("database is locked"));
    }
    void refusalWords()
    {
        // Dereferenced below without a check, so each row must hold a refusal and not an empty
        // outcome.
        QFETCH(SendOutcome, outcome);
        QFETCH(QString, words);
        QCOMPARE(refusalText(*outcome), words);
    }

    // A failing database reaches the asker of a request as the store refusal with its text.
    void requestGivesTheStoreFailure()
    {
        a->addMoney(1'000'000'000);
        a->db().database().exec("CREATE TRIGGER refuse BEFORE UPDATE OF used ON Record "
                                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
        // The outer optional tells whether the callback has run at all, and the inner one whether
        // the send was refused. A plain SendOutcome could not tell "not answered yet" from "sent".
        std::optional<SendOutcome> text;
        std::optional<SendOutcome> payment;
        messaging::DirectSender sender(*service);
        sender.requestTextMessage(contactB, QStringLiteral("hi"), this, [&](const SendOutcome& o) { text = o; });
        // A single record serves both requests. The payment can get as far as marking it only
        // because the failed text left it unreserved.
        sender.requestPayment(20'000'000, contactB, 1, this, [&](const SendOutcome& o) { payment = o; });
        // The callbacks write to local variables by reference, so both answers are awaited before
        // anything is read.
        QTRY_VERIFY(text && payment);
        QVERIFY(*text && (*text)->refusal == SendRefusal::messageNotStored);
        QVERIFY((*text)->detail.contains(QStringLiteral("disk is full")));
        QVERIFY(*payment && (*payment)->refusal == SendRefusal::paymentNotStored);
        QVERIFY((*payment)->detail.contains(QStringLiteral("disk is full")));
        a->db().database().exec("DROP TRIGGER refuse");
    }

    void asyncRefusalIsImmediate()
    {
        // An empty file is refused before any work is handed to a worker, so the future is already
        // finished when it is returned. The test checks it at once, without running the event
        // loop.
        auto future = messaging::sendFileAsync(*service, contactB, QByteArray(), "e", "x/y");
        QVERIFY(future.isFinished());
        QCOMPARE(future.result(), refused(SendRefusal::fileEmpty));
        QVERIFY(!service->isSending());
    }
};

// Runs the tests under QCoreApplication, so no display is needed while QTRY still has an event
// loop to spin. The moc include after it is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestMessageService)
#include "tst_message_service.moc"
