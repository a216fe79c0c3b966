// The chat of one contact over a real ledger file: rows that must never break the chat, paging by
// (stamp, txid), jumps to a window of the history paged on both ways, pick-up of new rows by
// arrival and the attachments decrypted on demand.

#include "core/services/message_codec.h"
#include "core/crypto/aes_helper.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/contact_dao.h"
#include "core/database/db_transaction.h"
#include "core/database/message_history_dao.h"
#include "core/state/chat_provider.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <SQLiteCpp/Statement.h>

using messaging::Party;

namespace {

// Makes the content of the encrypted column. Tests pass the party's own account, so the chat under
// test holds the key that opens it. The result is used unchecked, so encryption is presumed to
// succeed.
QByteArray encryptFor(const QByteArray& plain, const AccountModel& account)
{
    return *MessageCodec::encryptChunks(plain, account.publicKey);
}

// Makes the text column of an attachment row, where the encrypted column holds the file itself.
QByteArray metadataFor(const QString& metadata, const AccountModel& account)
{
    return *RsaHelper::encryptByPublicKey(metadata.toUtf8(), account.publicKey);
}

} // namespace

class TestChatProvider : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Party> a;
    AccountModel b;

    std::unique_ptr<ChatProvider> open()
    {
        auto p = std::make_unique<ChatProvider>(a->db(), a->security(), b.addressHash);
        return p;
    }
    static bool settle(ChatProvider& p)
    {
        // Nothing loading, nothing left to apply.
        return QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !p.isLoading() && !p.isLoadingMore();
            },
            20000);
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
    }
    void cleanup() { a.reset(); }

    // ------------------------------------------------------------ rows to messages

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
            case 0:
                encrypted = bytes(1600);
                break;
            case 1:
                encrypted = good + bytes(600);
                break;
            case 2:
                text = bytes(700);
                break;
            case 3:
                encrypted = bytes(3000);
                text = bytes(600);
                break;
            default:
                encrypted = good.left(rng.bounded(good.size()));
                text = good;
                break;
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

    // ------------------------------------------------------------ loading and paging

    void emptyChat()
    {
        // The ledger is not empty, but its only row belongs to another sender and must not show up
        // here.
        a->addRow(QByteArray(32, 7), 10, 0, std::nullopt, QByteArray("someone else"));
        auto p = open();
        QAbstractItemModelTester tester(p.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Loading is already true when the constructor returns, so an interface can tell "not
        // loaded yet" from "empty".
        QVERIFY(p->isLoading());
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 0);
        QVERIFY(!p->hasMoreBefore());
        // Asking for older rows when there are none must do no harm, and must not leave the
        // loading flag set, or settle would time out.
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 0);
    }

    void pages()
    {
        // 60 rows, one per stamp; 5 of the newest 30 cannot be shown.
        const QSet<int> bad{59, 55, 50, 41, 31};
        // Row i has stamp 1000 + i and the text i, so a text in the checks below names its row
        // directly.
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
        // The first page covers rows 59 to 30. Row 59 cannot be shown, so 58 comes first; 30 rows
        // less the 5 bad ones leave 25.
        QCOMPARE(p->messages().first().text, QStringLiteral("58"));
        QCOMPARE(p->messages().last().text, QStringLiteral("30"));
        QVERIFY(p->hasMoreBefore());

        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 45); // 20 more
        QCOMPARE(p->messages().last().text, QStringLiteral("10"));
        // The older pages hold 20 rows: the second took 29 to 10, so this one finds only 9 to 0.
        // That brings the count to 55 and ends the paging.
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 55);
        QVERIFY(!p->hasMoreBefore());
        QCOMPARE(p->messages().last().text, QStringLiteral("0"));
        // With 55 rows, index 54 is row 0, so index 55 - 8 = 47 is row 7, one of the encrypted
        // rows written with direction 1.
        QVERIFY(p->messages().at(p->rowCount() - 8).isSent()); // row 7 was sent by the user
        QVERIFY(uniqueAndOrdered(*p));
    }

    void jumpsOpenAWindow_data()
    {
        QTest::addColumn<QString>("jump");
        QTest::addColumn<int>("target"); // the row shown, by its number (text); -1: the oldest
        QTest::addColumn<bool>("moreBefore");
        QTest::addColumn<bool>("moreAfter");
        QTest::newRow("oldest") << "oldest" << 0 << false << true;
        QTest::newRow("around a far row") << "around" << 700 << true << true;
        QTest::newRow("around the oldest row") << "around" << 0 << false << true;
        QTest::newRow("around the second newest row") << "around" << 1998 << true << false;
    }
    void jumpsOpenAWindow()
    {
        // 2,000 rows; the newest 3 unread. A jump reads a page where it lands, nothing in between;
        // paging on from there both ways meets every row once, rows arriving meanwhile included.
        constexpr int total = 2000;
        QList<QByteArray> txids;
        {
            DbTransaction tx(a->db().database());
            for (int i = 0; i < total; ++i)
                txids << note(1000 + 10 * i, QString::number(i), i % 5 == 4 ? 1 : 0);
            tx.commit();
        }
        a->db().contactDao().updateLastSeen(b.addressHash, 1000 + 10 * (total - 4));
        auto p = open();
        QAbstractItemModelTester tester(p.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(settle(*p));
        const QByteArray firstUnread = txids[total - 3];
        QCOMPARE(p->messages().at(p->firstUnreadRow()).txid, firstUnread);
        QVERIFY(!p->hasMoreAfter());

        QFETCH(QString, jump);
        QFETCH(int, target);
        QFETCH(bool, moreBefore);
        QFETCH(bool, moreAfter);
        if (jump == "oldest")
            p->showOldest();
        else
            QVERIFY(p->showMessage(txids[target]));
        QVERIFY(p->isLoading());
        QVERIFY(settle(*p));
        QVERIFY(p->rowOf(txids[target]) >= 0);
        QVERIFY2(p->rowCount() <= ChatProvider::firstPageRows + 1, qPrintable(QString::number(p->rowCount())));
        QCOMPARE(p->hasMoreBefore(), moreBefore);
        QCOMPARE(p->hasMoreAfter(), moreAfter);
        QVERIFY(uniqueAndOrdered(*p));

        // While the window is away from the newest, a row arriving past it waits for paging to
        // reach it; one arriving inside it (stamped late) shows at once.
        const QByteArray late = note(1000 + 10 * total, "late");
        const QByteArray inside = note(1000 + 10 * target + 5, "inside");
        p->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(p->rowOf(inside) >= 0, 20000);
        QCOMPARE(p->rowOf(late) >= 0, !moreAfter);

        // Paged out to both ends: every row once, in order.
        while (p->hasMoreAfter()) {
            p->loadMoreAfter();
            QVERIFY(settle(*p));
        }
        while (p->hasMoreBefore()) {
            p->loadMoreBefore();
            QVERIFY(settle(*p));
        }
        QCOMPARE(p->rowCount(), total + 2);
        QVERIFY(uniqueAndOrdered(*p));
        QCOMPARE(p->messages().first().txid, late);
        QCOMPARE(p->messages().last().text, QStringLiteral("0"));

        // Back to the newest page: the unread line where the chat opened it.
        p->showOldest();
        QVERIFY(settle(*p));
        p->showNewest();
        QVERIFY(settle(*p));
        QVERIFY(!p->hasMoreAfter() && p->hasMoreBefore());
        QCOMPARE(p->rowCount(), ChatProvider::firstPageRows);
        QCOMPARE(p->messages().first().txid, late);
        QCOMPARE(p->messages().at(p->firstUnreadRow()).txid, firstUnread);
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
        // The first page took the two rows at 9000 and 28 of the 33 others: the three each of
        // stamps 5010 to 5002, then one of the three at 5001. A cursor holding only the stamp
        // would now skip the other two or repeat the first; the txid beside it settles where to go
        // on.
        p->loadMoreBefore();
        QVERIFY(settle(*p));
        QCOMPARE(p->rowCount(), 35);
        QVERIFY(uniqueAndOrdered(*p));
        const QStringList shown = texts(*p);
        const QSet<QString> all(shown.begin(), shown.end());
        // All 35 texts differ, so a set of 35 means that none was lost and none came twice.
        QCOMPARE(all.size(), 35);
        QVERIFY(all.contains("received") && all.contains("sent") && all.contains("m0"));
    }

    // The first page must not stop at the present time: a sender's clock may run ahead, and
    // 86'400'000 ms is a full day. Such a row simply sorts first.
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

        note(1000, "late, from a clock behind"); // older than everything shown
        note(3000, "same stamp as the newest");
        a->addRow(QByteArray(32, 9), 2500, 0, std::nullopt, QByteArray("another chat"));
        note(4000, "newest");
        p->refresh();
        waitApplied(*p, 5);
        QCOMPARE(texts(*p).first(), QStringLiteral("newest"));
        QCOMPARE(texts(*p).last(), QStringLiteral("late, from a clock behind"));
        QVERIFY(texts(*p).contains("same stamp as the newest"));
        QVERIFY(uniqueAndOrdered(*p));
        // Showing new messages marks the chat as seen.
        QVERIFY(a->db().contactDao().getContact(b.addressHash)->lastseen > 1);
    }

    // A message that arrives while the user does not see the chat (the window hidden or
    // unfocused) stays unread, under the "New messages" line, until the chat is seen again.
    void arrivalsWhileNotAttendedStayUnread()
    {
        note(2000, "read before");
        a->db().contactDao().updateLastSeen(b.addressHash, 2500);
        auto p = open();
        QVERIFY(settle(*p));
        QCOMPARE(p->firstUnreadRow(), -1);
        a->db().contactDao().updateLastSeen(b.addressHash, 2500);
        QSignalSpy unreadChanged(p.get(), &ChatProvider::firstUnreadRowChanged);

        p->setAttended(false);
        note(3000, "while away");
        note(4000, "also while away");
        note(3500, "mine, typed elsewhere", 1);
        p->refresh();
        waitApplied(*p, 4);
        QCOMPARE(a->db().contactDao().getContact(b.addressHash)->lastseen, 2500);
        QCOMPARE(p->unreadCount(), 2);
        QVERIFY(!unreadChanged.isEmpty());
        QCOMPARE(p->firstUnreadRow(), p->rowOf(p->messages().at(2).txid));
        QCOMPARE(texts(*p).at(p->firstUnreadRow()), QStringLiteral("while away"));
        QVERIFY(p->data(p->index(p->firstUnreadRow()), ChatProvider::FirstUnreadRole).toBool());

        // Seen again: read, and the line stays where the unread part began.
        p->setAttended(true);
        QVERIFY(a->db().contactDao().getContact(b.addressHash)->lastseen > 4000);
        QCOMPARE(texts(*p).at(p->firstUnreadRow()), QStringLiteral("while away"));
        note(5000, "seen as it comes");
        p->refresh();
        waitApplied(*p, 5);
        QCOMPARE(p->unreadCount(), 2);
        QCOMPARE(texts(*p).at(p->firstUnreadRow()), QStringLiteral("while away"));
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
        p->refresh();
        p->refresh();
        p->loadMoreBefore();
        p->loadMoreBefore();
        p->refresh();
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
        p->refresh();
        waitApplied(*p, 2);
        const qint64 rowidX = a->count("SELECT max(rowid) FROM Record");
        {
            SQLite::Statement del(a->db().database(), "DELETE FROM Record WHERE txid = ?");
            del.bind(1, x.constData(), int(x.size()));
            del.exec();
        }
        note(1500, "arrived after the undo");
        QCOMPARE(a->count("SELECT max(rowid) FROM Record"), rowidX); // the number was reused
        p->refresh();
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
        p->refresh();
        // A pause, not a wait: a disposed chat reads nothing more.
        QTest::qWait(50);
        QCOMPARE(p->rowCount(), 1);
    }

    void queriesUseIndexes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first page") << MessageHistoryDao::newestSql << "USING INDEX idx_record_sender_stamp (sender=?)";
        QTest::newRow("older page") << MessageHistoryDao::olderSql
                                    << "USING INDEX idx_record_sender_stamp (sender=? AND stamp<?)";
        QTest::newRow("oldest page") << MessageHistoryDao::oldestSql
                                     << "USING INDEX idx_record_sender_stamp (sender=?)";
        QTest::newRow("newer page") << MessageHistoryDao::newerSql
                                    << "USING INDEX idx_record_sender_stamp (sender=? AND stamp>?)";
        QTest::newRow("new arrivals") << MessageHistoryDao::arrivedSql << "USING INTEGER PRIMARY KEY (rowid>?)";
        QTest::newRow("re-check") << MessageHistoryDao::sinceSql
                                  << "USING INDEX idx_record_sender_stamp (sender=? AND stamp>?)";
        QTest::newRow("row at mark") << MessageHistoryDao::txidAtSql << "USING INTEGER PRIMARY KEY (rowid=?)";
        QTest::newRow("conversation size")
            << MessageHistoryDao::countSql << "USING COVERING INDEX idx_record_sender_stamp (sender=?)";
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

    void attachmentOnDemand()
    {
        const QByteArray pdf = "%PDF-1.4\n" + QByteArray(100'000, 'd');
        const QByteArray cipher = *AesHelper::aesEncrypt256(pdf, "kkkk", "iiii");
        a->addRow(b.addressHash, 2000, 0, cipher,
                  metadataFor("name=report.pdf\ntype=application/pdf\nlength=100009\nkey=kkkk\niv=iiii", a->account()));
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

// A core application is enough here as well: the model and its signals need an event loop but no
// display.
QTEST_GUILESS_MAIN(TestChatProvider)
#include "tst_chat_provider.moc"
