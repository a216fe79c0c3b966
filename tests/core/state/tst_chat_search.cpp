// Finding words in a chat over a real ledger file: the walk through pages of rows with equal
// stamps, the order and number of the matches, stepping, stopping, file names and payments' notes,
// rows that no longer decrypt, and revealing a match the chat has not loaded yet.

#include "core/services/message_codec.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/db_transaction.h"
#include "core/state/chat_provider.h"
#include "core/state/action_guard.h"
#include "core/state/chat_search.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using messaging::Party;

// Fills a temporary party's ledger with rows for one contact, runs a ChatSearch beside a
// ChatProvider on the same database, and checks the hits against an order worked out independently
// of the search. The usual path is rows first, then the chat, then find(), then a wait that turns
// the event loop until the search stops running. Rows are stored under transactions that end
// before the chat opens. Hits are compared by txid, because stamps may repeat and row numbers
// change as the chat loads other windows.
class TestChatSearch : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can build a new party, and with it a new database, for every
    // test and data row. The chat and search objects are locals of the test functions, so they are
    // gone before cleanup() drops the database they were given.
    std::unique_ptr<Party> a;
    AccountModel b;

    // The two values that decide a row's place in the expected order: stamp first, txid where
    // stamps are equal.
    struct Stored
    {
        qint64 stamp;
        QByteArray txid;
    };

    // Stores a text as content encrypted to A's own key, with no note, so the search has to
    // decrypt it to match. The sender is B whatever the direction; 0 is a received row. Returns
    // the txid, which tests keep to recognise the row among the hits.
    QByteArray encrypted(qint64 stamp, const QString& text, qint64 direction = 0)
    {
        return a->addRow(b.addressHash, stamp, direction,
                         *MessageCodec::encryptChunks(text.toUtf8(), a->account().publicKey), std::nullopt);
    }
    // Stores the text unencrypted in the last column and leaves the content empty, which is the
    // other form a searchable row can take. Such rows cost no decryption, so thousands of them are
    // cheap.
    QByteArray note(qint64 stamp, const QString& text)
    {
        return a->addRow(b.addressHash, stamp, 0, std::nullopt, text.toUtf8());
    }
    // Fills both columns: the metadata with name and type is really encrypted to A, while the
    // content is plain junk. A match on the name therefore shows that the search gets by without
    // decrypting the file itself.
    QByteArray attachment(qint64 stamp, const QString& name, const QString& type)
    {
        const QString metadata = MessageCodec::attachmentMetadata(name, type, 4, "kkkk", "iiii");
        return a->addRow(b.addressHash, stamp, 0, QByteArray("junk"),
                         *RsaHelper::encryptByPublicKey(metadata.toUtf8(), a->account().publicKey));
    }
    // The reference order for hits(): highest stamp first, and within one stamp the highest txid
    // first. The tie-break is needed because equal stamps alone would leave the order open and the
    // comparison would fail at random.
    static QList<QByteArray> newestFirst(QList<Stored> rows)
    {
        std::sort(rows.begin(), rows.end(), [](const Stored& x, const Stored& y) {
            return x.stamp != y.stamp ? x.stamp > y.stamp : x.txid > y.txid;
        });
        QList<QByteArray> out;
        for (const Stored& r : rows)
            out << r.txid;
        return out;
    }
    // Turns the event loop until neither the first load nor a further page is pending; false after
    // 20 seconds.
    static bool settle(ChatProvider& p)
    {
        return QTest::qWaitFor([&] { return !p.isLoading() && !p.isLoadingMore(); }, 20000);
    }
    // Waits only for the search to stop running. That also happens after a failed read, so tests
    // that care whether the whole chat was searched check isComplete() as well.
    static bool done(ChatSearch& s)
    {
        return QTest::qWaitFor([&] { return !s.isRunning(); }, 60000);
    }

private Q_SLOTS:
    void init()
    {
        a = std::make_unique<Party>(fixtures::accountAPkcs8());
        b = fixtures::accountB();
        a->addContact(b);
    }
    void cleanup() { a.reset(); }

    void equalStampsAcrossPages_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<bool>("chatLoaded");
        // Here find() is called while the chat may still be loading, so the search must not depend
        // on the chat's first page. The other case lets the chat settle first and spreads the work
        // over four workers.
        QTest::newRow("one worker, chat not loaded yet") << 1 << false;
        QTest::newRow("four workers, first page known") << 4 << true;
    }
    void equalStampsAcrossPages()
    {
        // Groups of 7 rows share a stamp, so batches of 64 rows end inside a group; every third
        // row matches, in mixed case, as an encrypted text or a plain note.
        QFETCH(int, workers);
        QFETCH(bool, chatLoaded);
        QList<Stored> matching;
        {
            DbTransaction tx(a->db().database());
            // With 64 rows a batch this makes 203 rows, or 29 full groups of 7. The newest batch
            // takes nine groups (63 rows) and one row of the tenth, so a walk that continued by
            // stamp alone would skip or repeat rows of that group.
            for (int i = 0; i < 3 * ChatSearch::batchRows + 11; ++i) {
                const qint64 stamp = 5000 + i / 7;
                const bool hit = i % 3 == 0;
                const QString text =
                    hit ? QStringLiteral("row %1 with a NeeDle").arg(i) : QStringLiteral("row %1").arg(i);
                // Every fifth row is encrypted, with odd ones stored as sent. Row 15 is thus an
                // encrypted, sent match, row 3 a plain received one.
                const QByteArray txid = i % 5 == 0 ? encrypted(stamp, text, i % 2) : note(stamp, text);
                if (hit)
                    matching << Stored{stamp, txid};
            }
            tx.commit();
        }
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        if (chatLoaded)
            QVERIFY(settle(chat));
        ChatSearch search(a->db(), a->security(), chat);
        search.setWorkerCount(workers);
        QSignalSpy finished(&search, &ChatSearch::finished);
        QSignalSpy progress(&search, &ChatSearch::progressChanged);
        // The spaces around the word are trimmed before the search, and the trimmed form is what
        // query() returns.
        search.find(QStringLiteral("  needle "));
        QCOMPARE(search.query(), QStringLiteral("needle"));
        QVERIFY(done(search));
        QCOMPARE(finished.size(), 1);
        QVERIFY(search.isComplete());
        QCOMPARE(search.progress(), 100);
        QVERIFY(progress.size() >= 3); // it moved through the batches, not in one jump
        // The order has to hold for four workers too, whatever order their batches finish in.
        QCOMPARE(search.hits(), newestFirst(matching));
        QCOMPARE(search.count(), int(matching.size()));
        QCOMPARE(search.current(), 0);
        QCOMPARE(search.currentTxid(), newestFirst(matching).first());
    }

    void steppingBothWaysRevealsTheMatch()
    {
        // Matches far older than the first page: stepping to one makes the chat jump to the
        // messages around it, without reading the thousands in between.
        QList<Stored> matching;
        constexpr int rows = 3000;
        {
            DbTransaction tx(a->db().database());
            for (int i = 0; i < rows; ++i) {
                // The hits get stamps 1003, 2500 and 3990. Newest first, expected[0] is row 2990,
                // ten from the end, expected[1] is row 1500 and expected[2] is row 3, with only
                // three older rows behind it.
                const bool hit = i == 3 || i == 1500 || i == rows - 10;
                const QByteArray txid =
                    note(1000 + i, hit ? QStringLiteral("find me %1").arg(i) : QStringLiteral("filler"));
                if (hit)
                    matching << Stored{1000 + i, txid};
            }
            tx.commit();
        }
        const QList<QByteArray> expected = newestFirst(matching);
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        QVERIFY(settle(chat));
        ChatSearch search(a->db(), a->security(), chat);
        search.find(QStringLiteral("FIND ME"));
        QVERIFY(done(search));
        QCOMPARE(search.count(), 3);
        // currentRow() stays negative until the chat has loaded the match, so it is tested before
        // it is used as an index. Comparing the txid as well catches an index left over from an
        // earlier window.
        const auto shownRowIs = [&](const QByteArray& txid) {
            return QTest::qWaitFor(
                [&] { return search.currentRow() >= 0 && chat.messages().at(search.currentRow()).txid == txid; },
                20000);
        };
        QCOMPARE(search.current(), 0);
        QVERIFY(shownRowIs(expected[0]));
        search.next();
        QCOMPARE(search.current(), 1);
        QVERIFY(shownRowIs(expected[1])); // past the first page: loaded for it
        // A window around it, paged on from there; not the 1,500 rows in between.
        QVERIFY2(chat.rowCount() <= 4 * ChatProvider::firstPageRows, qPrintable(QString::number(chat.rowCount())));
        // Row 1500 has unread messages on both sides, so the window must report more in each
        // direction; otherwise a reader could not scroll out of it.
        QVERIFY(chat.hasMoreAfter() && chat.hasMoreBefore());
        search.next();
        QVERIFY(shownRowIs(expected[2]));
        QVERIFY(chat.rowCount() <= 4 * ChatProvider::firstPageRows);
        search.next(); // from the oldest to the newest
        QCOMPARE(search.current(), 0);
        QVERIFY(shownRowIs(expected[0]));
        // From 0 this wraps to 2, the oldest. The next step back follows without waiting for the
        // chat: current() changes at once, and only the row shown arrives later.
        search.previous(); // and back round
        QCOMPARE(search.current(), 2);
        search.previous();
        QCOMPARE(search.current(), 1);
        QVERIFY(shownRowIs(expected[1]));

        // Closing forgets the query and the hits, unlike stop(), which keeps what was found.
        search.close();
        QCOMPARE(search.count(), 0);
        QCOMPARE(search.current(), -1);
        QCOMPARE(search.currentRow(), -1);
        QCOMPARE(search.query(), QString());
    }

    void nextWaitsForTheNextMatchWhileRunning()
    {
        // The newest match is in the first batch, the other one two batches further.
        {
            DbTransaction tx(a->db().database());
            // Read newest first in batches of 64, rows 199 to 136 come first and hold hit 190; hit
            // 20 lies in the third batch, rows 71 to 8. All rows are encrypted and there is one
            // worker, so the search is still busy when the first hit is reported.
            for (int i = 0; i < 200; ++i)
                encrypted(1000 + i, i == 190 || i == 20 ? QStringLiteral("hit %1").arg(i) : QStringLiteral("no"));
            tx.commit();
        }
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        ChatSearch search(a->db(), a->security(), chat);
        search.setWorkerCount(1);
        search.find(QStringLiteral("hit"));
        QVERIFY(QTest::qWaitFor([&] { return search.count() == 1; }, 20000));
        QCOMPARE(search.current(), 0);
        QVERIFY(search.isRunning());
        // On a finished search this step would wrap round to the first match. While running, it is
        // remembered instead, and current() moves to 1 when hit 20 arrives.
        search.next(); // not found yet: the next one found becomes current
        QCOMPARE(search.current(), 0);
        QVERIFY(done(search));
        QCOMPARE(search.count(), 2);
        QCOMPARE(search.current(), 1);
    }

    void stopMidSearch()
    {
        {
            DbTransaction tx(a->db().database());
            // Every one of the 512 rows matches, so the count shows directly how far the search
            // got.
            for (int i = 0; i < 8 * ChatSearch::batchRows; ++i)
                encrypted(1000 + i, QStringLiteral("message %1").arg(i));
            tx.commit();
        }
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        ChatSearch search(a->db(), a->security(), chat);
        search.setWorkerCount(1);
        QSignalSpy finished(&search, &ChatSearch::finished);
        search.find(QStringLiteral("message"));
        QVERIFY(search.isRunning());
        QVERIFY(QTest::qWaitFor([&] { return search.count() > 0; }, 20000));
        // Takes effect before it returns: the checks below run without a turn of the event loop,
        // and finished has already been emitted once.
        search.stop();
        QVERIFY(!search.isRunning());
        QVERIFY(!search.isComplete());
        QCOMPARE(finished.size(), 1);
        // Taken right after the stop and compared again after the pause, to catch a batch that was
        // still with a worker and reports late.
        const int found = search.count();
        const int progress = search.progress();
        QVERIFY2(found < 8 * ChatSearch::batchRows, qPrintable(QString::number(found)));
        QVERIFY(progress < 100);
        // Nothing that was still out comes in later.
        QTest::qWait(300);
        QCOMPARE(search.count(), found);
        QCOMPARE(search.progress(), progress);
        QCOMPARE(finished.size(), 1);
        // What was found can still be stepped through.
        search.next();
        QCOMPARE(search.current(), 1);

        // A new search runs to the end.
        search.setWorkerCount(4);
        // Reuses the stopped search. The earlier hits must be dropped, or they would be added to
        // the 111 expected below.
        search.find(QStringLiteral("message 1"));
        QVERIFY(done(search));
        QVERIFY(search.isComplete());
        // "message 1", "message 1x", "message 1xx" below 512.
        QCOMPARE(search.count(), 1 + 10 + 100);
    }

    void readFailureIsNotCompletion()
    {
        // The rows go away under a running search (a read fails): it ends, says so, and does not
        // claim to have searched the whole chat.
        {
            DbTransaction tx(a->db().database());
            for (int i = 0; i < 4 * ChatSearch::batchRows; ++i)
                encrypted(1000 + i, QStringLiteral("message %1").arg(i));
            tx.commit();
        }
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        ChatSearch search(a->db(), a->security(), chat);
        search.setWorkerCount(1);
        QSignalSpy finished(&search, &ChatSearch::finished);
        // ActionGuard is one shared instance, so the spy is set up before the search starts and
        // counts only failures from here on.
        QSignalSpy failed(&ActionGuard::instance(), &ActionGuard::failed);
        search.find(QStringLiteral("message"));
        QVERIFY(search.isRunning());
        // Renaming the table makes later reads fail while the database stays open. No event loop
        // turn lies between find() and this line, and the count of 192 expected below relies on
        // three batches of 64 being read by then. A change to how far the search reads ahead
        // changes that number.
        a->db().database().exec("ALTER TABLE Record RENAME TO RecordAway");
        QVERIFY(done(search));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!search.isComplete());
        QVERIFY(search.progress() < 100);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("failure_load_messages"));
        QCOMPARE(search.count(), 3 * ChatSearch::batchRows); // the batches read before
    }

    void whatIsFound_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file name") << "holiday" << QStringList{"picture"};
        QTest::newRow("file extension") << ".PDF" << QStringList{"document"};
        QTest::newRow("payment note") << "rx-1.5" << QStringList{"payment"};
        QTest::newRow("text, any case") << "GRÜN" << QStringList{"text"};
        // The picture is stored with exactly this type, yet must not match: only the name in the
        // metadata is searched.
        QTest::newRow("not the mime type") << "image/png" << QStringList{};
        QTest::newRow("chinese") << "你好" << QStringList{"chinese"};
        // The letter is in "see you", "report.pdf" and "Holiday.png". The payment "RX-1.50" holds
        // a zero, not an o, so it stays out.
        QTest::newRow("several, newest first") << "o" << QStringList{"chinese", "document", "picture"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void whatIsFound()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Maps each txid to a readable label, since txids are known only once the rows are stored.
        // A hit on an unknown row would give an empty label and fail the comparison.
        QHash<QByteArray, QString> names;
        names.insert(attachment(1000, "Holiday.png", "image/png"), "picture");
        names.insert(attachment(2000, "report.pdf", "application/pdf"), "document");
        names.insert(note(3000, "RX-1.50"), "payment");
        names.insert(encrypted(4000, QString::fromUtf8("Das Gras ist grün"), 1), "text");
        names.insert(encrypted(5000, QString::fromUtf8("你好, see you")), "chinese");
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        ChatSearch search(a->db(), a->security(), chat);
        search.find(query);
        QVERIFY(done(search));
        QStringList found;
        for (const QByteArray& txid : search.hits())
            found << names.value(txid);
        QCOMPARE(found, expected);
    }

    void rowsThatNoLongerDecryptArePassedOver()
    {
        // Rows for another key (the contact's), junk, a partial row and metadata that is not for
        // us: none of them is shown by the chat, none is a match.
        const AccountModel c = fixtures::accountC();
        a->addRow(b.addressHash, 1000, 0, *MessageCodec::encryptChunks("secret for c", c.publicKey), std::nullopt);
        a->addRow(b.addressHash, 1001, 0, QByteArray(512, 's'), std::nullopt);
        a->addRow(b.addressHash, 1002, 0, QByteArray("secret"),
                  *RsaHelper::encryptByPublicKey("name=secret.txt\ntype=text/plain", c.publicKey));
        // The oldest stamp of the four, so the search meets the three unreadable rows first and
        // has to go on past them to find this one.
        const QByteArray good = encrypted(999, "the secret we can read");
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        QVERIFY(settle(chat));
        QCOMPARE(chat.rowCount(), 1);
        ChatSearch search(a->db(), a->security(), chat);
        search.find("SECRET");
        QVERIFY(done(search));
        // Rows that cannot be decrypted do not count as a failed read, so the search still ends as
        // complete.
        QVERIFY(search.isComplete());
        QCOMPARE(search.hits(), QList<QByteArray>{good});
        // Row numbers count the messages the chat shows, not the stored rows; with the three
        // others left out, the match is row 0.
        QCOMPARE(search.currentRow(), 0);
    }

    // The expected list is flat, a start and a length for each match: "ab" in "xAbyab" gives 1, 2
    // and then 4, 2.
    void matchRanges_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("ranges");
        // clang-format off
        QTest::newRow("twice, any case") << "ab" << "xAbyab" << QVariantList{1, 2, 4, 2};
        // The search goes on after the end of a match, so the "aa" starting at 1 is not reported.
        QTest::newRow("no overlap") << "aa" << "aaaa" << QVariantList{0, 2, 2, 2};
        QTest::newRow("none") << "q" << "abc" << QVariantList{};
        // Positions count UTF-16 units, as QString does. The emoji takes two, which puts the x at
        // 2.
        QTest::newRow("after a surrogate pair") << "x" << QString::fromUtf8("😀x") << QVariantList{2, 1};
        // clang-format on
    }
    void matchRanges()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(QVariantList, ranges);
        ChatProvider chat(a->db(), a->security(), b.addressHash);
        ChatSearch search(a->db(), a->security(), chat);
        QCOMPARE(search.matchRanges(text), QVariantList{}); // no search open
        // The ranges depend on the query alone: the chat is empty here, and they are asked for
        // without waiting for the search to end.
        search.find(query);
        QCOMPARE(search.matchRanges(text), ranges);
    }
};

// Runs the tests under a QCoreApplication, which gives the waits their event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestChatSearch)
#include "tst_chat_search.moc"
