// The chat of one contact over a real ledger file: rows to messages (and rows that must never
// break the chat), paging by (stamp, txid), pick-up of new rows by arrival, the sends and the
// attachments decrypted on demand.

#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/contact_dao.h"
#include "core/services/message_history.h"
#include "core/services/message_service.h"
#include "core/state/chat_provider.h"
#include "support/chat_sends.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QSignalSpy>
#include <QTest>
#include <SQLiteCpp/Statement.h>

using messaging::Party;

namespace {

QByteArray encryptFor(const QByteArray& plain, const AccountModel& account)
{
    return *MessageService::encryptChunks(plain, account.publicKey);
}

QByteArray metadataFor(const QString& metadata, const AccountModel& account)
{
    return *RsaHelper::encryptByPublicKey(metadata.toUtf8(), account.publicKey);
}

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

class TestChatProvider : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Party> a;
    AccountModel b;
    std::unique_ptr<MessageService> service;

    std::unique_ptr<ChatProvider> open()
    {
        auto p = std::make_unique<ChatProvider>(a->db(), a->security(), *service, b.addressHash);
        return p;
    }
    static bool settle(ChatProvider& p)
    {
        // Nothing loading, nothing left to apply.
        return QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return !p.isLoading() && !p.isLoadingMore();
        }, 20000);
    }
    QByteArray note(qint64 stamp, const QString& text, qint64 direction = 0)
    {
        return a->addRow(b.addressHash, stamp, direction, std::nullopt, text.toUtf8());
    }
    static QStringList texts(const ChatProvider& p)
    {
        QStringList out;
        for (const ChatMessageItem& m : p.messages())
            out << m.text.value_or(QStringLiteral("<none>"));
        return out;
    }
    static bool uniqueAndOrdered(const ChatProvider& p)
    {
        QSet<QByteArray> ids;
        const auto& list = p.messages();
        for (int i = 0; i < list.size(); ++i) {
            if (ids.contains(list[i].txid))
                return false;
            ids.insert(list[i].txid);
            if (i > 0) {
                const auto& x = list[i - 1];
                const auto& y = list[i];
                if (x.stamp < y.stamp || (x.stamp == y.stamp && x.txid < y.txid))
                    return false;
            }
        }
        return true;
    }
    void waitApplied(ChatProvider& p, int expectedCount)
    {
        QTRY_COMPARE_WITH_TIMEOUT(p.rowCount(), expectedCount, 20000);
    }

private Q_SLOTS:
    void init()
    {
        a = std::make_unique<Party>(fixtures::accountAPkcs8());
        b = fixtures::accountB();
        a->addContact(b);
        service = std::make_unique<MessageService>(a->db(), a->security());
        service->setFloorSource([] { return 100; });
    }
    void cleanup()
    {
        service.reset();
        a.reset();
    }

    // ------------------------------------------------------------ rows to messages

    void processRecord_data()
    {
        const AccountModel me = fixtures::accountA();
        const QByteArray blockA = encryptFor(QByteArray(500, 'a'), me);
        const QByteArray blockB = encryptFor(QByteArray(500, 'b'), me);
        const QByteArray blockC = encryptFor(QByteArray(200, 'c'), me);
        QByteArray damaged = blockB;
        damaged[100] = char(damaged[100] ^ 0x5a);
        const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(3000, 'P');
        const QByteArray pictureCipher = *AesHelper::aesEncrypt256(picture, "K", "V");

        QTest::addColumn<RecordModel>("record");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isAttachment");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<qint64>("fileLength");
        QTest::addColumn<QByteArray>("fileData");

        auto text = [&](const char* name, RecordModel r, bool shown, const QString& t) {
            QTest::newRow(name) << r << shown << t << false << QString() << QString() << qint64(0) << QByteArray();
        };
        auto file = [&](const char* name, const QString& meta, const QByteArray& cipher, bool shown,
                        const QString& fileName, const QString& type, qint64 length, const QByteArray& data) {
            QTest::newRow(name) << row(cipher, metadataFor(meta, me)) << shown << QString() << true << fileName
                                << type << length << data;
        };

        text("payment note", row(std::nullopt, QByteArray("RX-0.33")), true, "RX-0.33");
        text("malformed UTF-8 note", row(std::nullopt, QByteArray("a\xff\xfe" "b")), true,
             QStringLiteral("a\uFFFD\uFFFDb"));
        text("three blocks", row(blockA + blockB + blockC, std::nullopt), true,
             QString(500, 'a') + QString(500, 'b') + QString(200, 'c'));
        text("damaged second block", row(blockA + damaged + blockC, std::nullopt), true,
             QString(500, 'a') + QString(200, 'c'));
        text("truncated last block", row(blockA + blockB + blockC.left(300), std::nullopt), true,
             QString(500, 'a') + QString(500, 'b'));
        text("malformed UTF-8 inside", row(encryptFor("x\xc3(y", me), std::nullopt), true,
             QStringLiteral("x\uFFFD(y"));
        text("other key", row(encryptFor("secret", fixtures::accountB()), std::nullopt), false, "");
        text("junk bytes", row(QByteArray(2000, 'j'), std::nullopt), false, "");
        text("neither column", row(std::nullopt, std::nullopt), false, "");
        text("both empty", row(QByteArray(), QByteArray()), false, "");
        text("metadata over one block", row(QByteArray(10, 'e'), blockA + blockB), false, "");
        text("metadata for another key",
             row(QByteArray(10, 'e'), metadataFor("name=a\ntype=image/png", fixtures::accountB())), false, "");

        file("picture", "name=p.png\ntype=image/png\nlength=3008\nkey=K\niv=V", pictureCipher, true, "p.png",
             "image/png", 3008, picture);
        // The size is what arrived (the file's cipher keeps its length), never what the sender
        // claims in "length".
        file("no type line", "name=p.png\nlength=3008\nkey=K\niv=V", pictureCipher, true, "p.png",
             "application/octet-stream", 3008, QByteArray());
        file("no name line, claims less", "type=application/pdf\nlength=5\nkey=K\niv=V", pictureCipher, true,
             "file", "application/pdf", 3008, QByteArray());
        file("picture without iv", "name=p.png\ntype=image/png\nlength=1\nkey=K", pictureCipher, true, "p.png",
             "image/png", 3008, QByteArray());
        file("claims 10^18 bytes", "name=a\ntype=x/y\nlength=1000000000000000000", pictureCipher, true, "a", "x/y",
             3008, QByteArray());
        file("picture claims the largest size", "name=p.png\ntype=image/png\nlength=9223372036854775807\nkey=K\niv=V",
             pictureCipher, true, "p.png", "image/png", 3008, picture);
        file("claims one byte more", "name=a\ntype=x/y\nlength=3009", pictureCipher, true, "a", "x/y", 3008,
             QByteArray());
        file("absurd length", "name=a\ntype=x/y\nlength=999999999999999999999999", pictureCipher, true, "a", "x/y",
             3008, QByteArray());
        file("negative length", "name=a\ntype=x/y\nlength=-5", pictureCipher, true, "a", "x/y", 3008, QByteArray());
        file("unreadable length", "name=a\ntype=x/y\nlength=12kb", pictureCipher, true, "a", "x/y", 3008,
             QByteArray());
        file("short file", "name=a\ntype=x/y\nlength=3008", pictureCipher.left(10), true, "a", "x/y", 10,
             QByteArray());
        file("directory parts kept as sent", "name=../../etc/passwd\ntype=text/plain", pictureCipher, true,
             "../../etc/passwd", "text/plain", 3008, QByteArray());
        file("spaces and odd lines", " name = a b.txt \n=ignored\nnoequals\n type =text/plain", pictureCipher, true,
             "a b.txt", "text/plain", 3008, QByteArray());
    }
    void processRecord()
    {
        QFETCH(RecordModel, record);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(bool, isAttachment);
        QFETCH(QString, fileName);
        QFETCH(QString, mimeType);
        QFETCH(qint64, fileLength);
        QFETCH(QByteArray, fileData);
        const auto item = ChatProvider::_processRecord(record, a->account());
        QCOMPARE(item.has_value(), shown);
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
        QVERIFY(!item->text);
        QCOMPARE(item->fileName.value_or(QString()), fileName);
        QCOMPARE(item->mimeType.value_or(QString()), mimeType);
        QCOMPARE(item->fileLength.value_or(-1), fileLength);
        QCOMPARE(item->fileData.value_or(QByteArray()), fileData);
    }

    void randomRowsNeverBreakTheChat()
    {
        // Whatever bytes a sender put in the two columns, the chat loads, pages and stays sorted;
        // every row either shows or is passed over.
        QRandomGenerator rng(20261220);
        const QByteArray good = encryptFor("good", a->account());
        auto bytes = [&](int max) {
            QByteArray out(rng.bounded(max + 1), Qt::Uninitialized);
            for (char& c : out)
                c = char(rng.bounded(256));
            return out;
        };
        for (int i = 0; i < 80; ++i) {
            std::optional<QByteArray> encrypted, text;
            switch (rng.bounded(5)) {
            case 0: encrypted = bytes(1600); break;
            case 1: encrypted = good + bytes(600); break;
            case 2: text = bytes(700); break;
            case 3: encrypted = bytes(3000); text = bytes(600); break;
            default: encrypted = good.left(rng.bounded(good.size())); text = good; break;
            }
            a->addRow(b.addressHash, 1000 + rng.bounded(20), rng.bounded(4), encrypted, text);
        }
        auto p = open();
        QAbstractItemModelTester tester(p.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(settle(*p));
        while (p->hasMoreBefore()) {
            p->loadMoreBefore();
            QVERIFY(settle(*p));
        }
        QVERIFY(p->rowCount() > 0 && p->rowCount() <= 80);
        QVERIFY(uniqueAndOrdered(*p));
        // The same rows read by a second chat give the same messages.
        auto again = open();
        QVERIFY(settle(*again));
        while (again->hasMoreBefore()) {
            again->loadMoreBefore();
            QVERIFY(settle(*again));
        }
        QCOMPARE(texts(*again), texts(*p));
    }

    void noAccountShowsNothing()
    {
        QVERIFY(!ChatProvider::_processRecord(row(std::nullopt, QByteArray("RX-1.00")), std::nullopt));
    }

    void parseProperties_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("five lines") << "name=a\ntype=b\nlength=1\nkey=k\niv=v"
                                    << QVariantMap{{"name", "a"}, {"type", "b"}, {"length", "1"}, {"key", "k"}, {"iv", "v"}};
        QTest::newRow("equals first is skipped") << "=x\nname=a" << QVariantMap{{"name", "a"}};
        QTest::newRow("no equals is skipped") << "garbage\nname=a" << QVariantMap{{"name", "a"}};
        QTest::newRow("spaces trimmed") << "  name  =  a b  " << QVariantMap{{"name", "a b"}};
        QTest::newRow("split at first equals") << "key=a=b==" << QVariantMap{{"key", "a=b=="}};
        QTest::newRow("later replaces earlier") << "name=a\nname=b" << QVariantMap{{"name", "b"}};
        QTest::newRow("empty value") << "type=" << QVariantMap{{"type", ""}};
        QTest::newRow("empty text") << "" << QVariantMap{};
    }
    void parseProperties()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        const QMap<QString, QString> got = ChatProvider::_parseProperties(text);
        QVariantMap asVariant;
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            asVariant.insert(it.key(), it.value());
        QCOMPARE(asVariant, expected);
    }

    // ------------------------------------------------------------ loading and paging

    void emptyChat()
    {
        a->addRow(QByteArray(32, 7), 10, 0, std::nullopt, QByteArray("someone else"));
        auto p = open();
        QAbstractItemModelTester tester(p.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(p->isLoading());
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 0);
        QVERIFY(!p->hasMoreBefore());
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 0);
    }

    void pages()
    {
        // 60 rows, one per stamp; 5 of the newest 30 cannot be shown.
        const QSet<int> bad{59, 55, 50, 41, 31};
        for (int i = 0; i < 60; ++i) {
            if (bad.contains(i))
                a->addRow(b.addressHash, 1000 + i, 0, std::nullopt, std::nullopt);
            else if (i % 7 == 0) // some real encrypted texts among the notes
                a->addRow(b.addressHash, 1000 + i, 1, encryptFor(QByteArray::number(i), a->account()), std::nullopt);
            else
                note(1000 + i, QString::number(i));
        }
        auto p = open();
        QAbstractItemModelTester tester(p.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loading(p.get(), &ChatProvider::isLoadingChanged);
        QVERIFY(settle(*p));
        QCOMPARE(loading.count(), 1); // true was set in the constructor, then false
        // The first page reads 30 rows and shows what they give.
        QCOMPARE(p->rowCount(), 25);
        QCOMPARE(p->messages().first().text, QStringLiteral("58"));
        QCOMPARE(p->messages().last().text, QStringLiteral("30"));
        QVERIFY(p->hasMoreBefore());

        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 45); // 20 more
        QCOMPARE(p->messages().last().text, QStringLiteral("10"));
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 55);
        QVERIFY(!p->hasMoreBefore());
        QCOMPARE(p->messages().last().text, QStringLiteral("0"));
        QVERIFY(p->messages().at(p->rowCount() - 8).isSent()); // row 7 was sent by the user
        QVERIFY(uniqueAndOrdered(*p));
    }

    void equalStampsAreAllShown()
    {
        // 33 rows in 11 stamps of 3: page boundaries fall inside groups of equal stamps.
        for (int i = 0; i < 33; ++i)
            note(5000 + i / 3, QStringLiteral("m%1").arg(i));
        // A received and a sent message in the same millisecond.
        note(9000, "received", 0);
        note(9000, "sent", 1);
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 30);
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 35);
        QVERIFY(uniqueAndOrdered(*p));
        const QStringList shown = texts(*p);
        const QSet<QString> all(shown.begin(), shown.end());
        QCOMPARE(all.size(), 35);
        QVERIFY(all.contains("received") && all.contains("sent") && all.contains("m0"));
    }

    void rowsStampedAheadAreOnTheFirstPage()
    {
        note(1000, "old");
        note(QDateTime::currentMSecsSinceEpoch() + 86'400'000, "from a clock a day ahead");
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(texts(*p), (QStringList{"from a clock a day ahead", "old"}));
    }

    // ------------------------------------------------------------ new rows by arrival

    void newRowsWhateverTheirStamps()
    {
        note(2000, "b");
        note(3000, "c");
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 2);
        a->db().contactDao().updateLastSeen(b.addressHash, 1);

        note(1000, "late, from a clock behind");   // older than everything shown
        note(3000, "same stamp as the newest");
        a->addRow(QByteArray(32, 9), 2500, 0, std::nullopt, QByteArray("another chat"));
        note(4000, "newest");
        p->_pollNewMessages();
        waitApplied(*p, 5);
        QCOMPARE(texts(*p).first(), QStringLiteral("newest"));
        QCOMPARE(texts(*p).last(), QStringLiteral("late, from a clock behind"));
        QVERIFY(texts(*p).contains("same stamp as the newest"));
        QVERIFY(uniqueAndOrdered(*p));
        // Showing new messages marks the chat as seen.
        QVERIFY(a->db().contactDao().getContact(b.addressHash)->lastseen > 1);
    }

    void overlappingCallsAddNothingTwice()
    {
        for (int i = 0; i < 40; ++i)
            a->addRow(b.addressHash, 1000 + i, 0, encryptFor(QByteArray::number(i), a->account()), std::nullopt);
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 30);
        // A late row older than the paging cursor, found by the poll and then met again by paging.
        a->addRow(b.addressHash, 500, 0, encryptFor("late", a->account()), std::nullopt);
        a->addRow(b.addressHash, 5000, 0, encryptFor("new", a->account()), std::nullopt);
        p->_pollNewMessages();
        p->_pollNewMessages();
        p->loadMoreBefore();
        p->loadMoreBefore();
        p->_pollNewMessages();
        QVERIFY(settle(*p));
        QTRY_COMPARE_WITH_TIMEOUT(p->rowCount(), 42, 20000);
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 42);
        QVERIFY(uniqueAndOrdered(*p));
        QCOMPARE(texts(*p).first(), QStringLiteral("new"));
        QCOMPARE(texts(*p).last(), QStringLiteral("late"));
    }

    void rowNumberReusedAfterDeletion()
    {
        note(1000, "first");
        auto p = open();
        QVERIFY(settle(*p));
        const QByteArray x = note(2000, "shown, then its floor was undone");
        p->_pollNewMessages();
        waitApplied(*p, 2);
        const qint64 rowidX = a->count("SELECT max(rowid) FROM Record");
        {
            SQLite::Statement del(a->db().database(), "DELETE FROM Record WHERE txid = ?");
            del.bind(1, x.constData(), int(x.size()));
            del.exec();
        }
        note(1500, "arrived after the undo");
        QCOMPARE(a->count("SELECT max(rowid) FROM Record"), rowidX); // the number was reused
        p->_pollNewMessages();
        waitApplied(*p, 3);
        QVERIFY(texts(*p).contains("arrived after the undo"));
    }

    void disposeStops()
    {
        note(1000, "one");
        auto p = open();
        QVERIFY(settle(*p));
        a->db().contactDao().updateLastSeen(b.addressHash, 1);
        p->dispose();
        QVERIFY(a->db().contactDao().getContact(b.addressHash)->lastseen > 1);
        note(2000, "two");
        p->_pollNewMessages();
        QTest::qWait(50);
        QCOMPARE(p->rowCount(), 1);
    }

    void queriesUseIndexes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first page") << MessageHistory::newestSql << "USING INDEX idx_record_sender_stamp (sender=?)";
        QTest::newRow("older page") << MessageHistory::olderSql
                                    << "USING INDEX idx_record_sender_stamp (sender=? AND stamp<?)";
        QTest::newRow("new arrivals") << MessageHistory::arrivedSql << "USING INTEGER PRIMARY KEY (rowid>?)";
        QTest::newRow("re-check") << MessageHistory::sinceSql << "USING INDEX idx_record_sender_stamp (sender=? AND stamp>?)";
        QTest::newRow("row at mark") << MessageHistory::txidAtSql << "USING INTEGER PRIMARY KEY (rowid=?)";
    }
    void queriesUseIndexes()
    {
        // The chat's reads must cost what they return, not the size of the ledger.
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        SQLite::Statement plan(a->db().database(), ("EXPLAIN QUERY PLAN " + sql).toStdString());
        QStringList details;
        while (plan.executeStep())
            details << QString::fromUtf8(plan.getColumn(3).getText());
        QVERIFY2(details.join('|').contains(expected), qPrintable(details.join('|')));
        QVERIFY2(!details.join('|').contains("SCAN"), qPrintable(details.join('|')));
    }

    // ------------------------------------------------------------ sends

    void sends()
    {
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(chat_sends::text(*p, QString()), QStringLiteral("Message cannot be empty"));
        QCOMPARE(chat_sends::text(*p, "hi"), QStringLiteral("Insufficient available balance (Need $0.03)"));
        QVERIFY(!p->isSending());
        a->addMoney(1'000'000'000);
        a->addMoney(1'000'000'000);
        QCOMPARE(chat_sends::text(*p, "hi"), QString());
        QCOMPARE(chat_sends::pay(*p, 10'000'000, 1), QStringLiteral("Each payment slice must be greater than $0.01"));
        QCOMPARE(chat_sends::pay(*p, 100'000'000, 2), QString());
        QCOMPARE(a->outbox().size(), 2);
    }

    void contactKeyArrivingLater()
    {
        const QByteArray stranger = fixtures::accountC().addressHash;
        a->addContact(stranger, std::nullopt);
        a->addMoney(1'000'000'000);
        ChatProvider p(a->db(), a->security(), *service, stranger);
        QVERIFY(settle(p));
        QCOMPARE(chat_sends::text(p, "hi"), QStringLiteral("Waiting for contact public key"));
        a->db().contactDao().setPublicKey(stranger, fixtures::accountC().publicKeyX509);
        QCOMPARE(chat_sends::text(p, "hi"), QString());
    }

    void attachmentSend()
    {
        a->addMoney(1'000'000'000);
        auto p = open();
        QVERIFY(settle(*p));
        QSignalSpy finished(p.get(), &ChatProvider::attachmentSendFinished);
        QVERIFY(p->sendFileAttachment(QByteArray(500'000, 'x'), "doc.pdf", "application/pdf"));
        QVERIFY(p->isSending());
        QVERIFY(!p->sendFileAttachment("y", "y.txt", "text/plain")); // one at a time
        QVERIFY(!p->sendTextMessage("meanwhile")); // nor a text or a payment beside it
        QVERIFY(!p->sendPayment(100'000'000, 1));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), QString());
        QVERIFY(!p->isSending());
        QCOMPARE(a->outbox().size(), 1);

        QVERIFY(p->sendFileAttachment(QByteArray(), "empty.txt", "text/plain"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().first().toString(), MessageService::emptyFileText);
    }

    void attachmentFromFile_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("asUrl");
        QTest::addColumn<QString>("error");
        QTest::newRow("path") << qint64(1000) << false << QString();
        QTest::newRow("file URL") << qint64(1000) << true << QString();
        QTest::newRow("too big") << qint64(MessageService::maxFileBytes + 4096) << false
                                 << "File size exceeds limit (24MB)";
        QTest::newRow("missing") << qint64(-1) << false << ChatProvider::fileUnreadableText;
    }
    void attachmentFromFile()
    {
        QFETCH(qint64, size);
        QFETCH(bool, asUrl);
        QFETCH(QString, error);
        a->addMoney(1'000'000'000);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes v2.txt"));
        if (size >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'w'));
        }
        auto p = open();
        QVERIFY(settle(*p));
        QSignalSpy finished(p.get(), &ChatProvider::attachmentSendFinished);
        QVERIFY(p->sendFileAttachmentFromFile(asUrl ? QUrl::fromLocalFile(path).toString() : path, "text/plain"));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), error);
        QCOMPARE(a->outbox().size(), error.isEmpty() ? 1 : 0);
        if (error.isEmpty()) {
            const auto up = messaging::decodeUpload(a->outbox().first());
            const auto meta = RsaHelper::decryptByPrivateKey(*up.outputs[0].text, b.privateKey);
            QVERIFY(meta && meta->startsWith("name=notes v2.txt\ntype=text/plain\nlength=1000\n"));
        }
    }

    void attachmentOnDemand()
    {
        const QByteArray pdf = "%PDF-1.4\n" + QByteArray(100'000, 'd');
        const QByteArray cipher = *AesHelper::aesEncrypt256(pdf, "kkkk", "iiii");
        a->addRow(b.addressHash, 2000, 0, cipher,
                  metadataFor("name=report.pdf\ntype=application/pdf\nlength=100009\nkey=kkkk\niv=iiii",
                              a->account()));
        note(1000, "plain");
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 2);
        const QModelIndex first = p->index(0);
        QCOMPARE(p->data(first, ChatProvider::IsAttachmentRole).toBool(), true);
        QCOMPARE(p->data(first, ChatProvider::FileNameRole).toString(), QStringLiteral("report.pdf"));
        QCOMPARE(p->data(first, ChatProvider::FileLengthRole).toLongLong(), 100009);
        QVERIFY(!p->data(first, ChatProvider::FileDataRole).isValid()); // not a picture: not decrypted
        QCOMPARE(p->roleNames().value(ChatProvider::FileNameRole), QByteArray("fileName"));

        QCOMPARE(p->decryptAttachment(1), -1); // a text row
        QSignalSpy decrypted(p.get(), &ChatProvider::attachmentDecrypted);
        const int id = p->decryptAttachment(0);
        QVERIFY(id > 0);
        QVERIFY(decrypted.wait(20000));
        QCOMPARE(decrypted.first().at(0).toInt(), id);
        QCOMPARE(decrypted.first().at(1).toByteArray(), pdf);
        QCOMPARE(decrypted.first().at(2).toString(), QString());
        QCOMPARE(p->attachmentBytes(0), std::optional<QByteArray>(pdf));
    }
};

QTEST_GUILESS_MAIN(TestChatProvider)
#include "tst_chat_provider.moc"
