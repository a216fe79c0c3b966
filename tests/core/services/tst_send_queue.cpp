// The send queue over a real ledger file and message service, without a socket: the test plays
// the connection (its conditions) and the server's answers, and lands the transactions in the
// ledger itself. Where the chat's order or bubbles matter, a ChatProvider reads the same file.

#include "core/database/dart_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/ledger/ledger_applier.h"
#include "core/models/dart_item.h"
#include "core/models/tx_in.h"
#include "core/network/protocol_commands.h"
#include "core/services/message_codec.h"
#include "core/services/message_service.h"
#include "core/services/send_queue.h"
#include "core/state/chat_provider.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"
#include "support/send_outcomes.h"
#include "support/sync_chain.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QException>
#include <QTest>
#include <QThreadPool>
#include <atomic>

using messaging::Party;
using Admission = SendQueue::Admission;
using State = SendItem::State;
using Reason = SendItem::Reason;

Q_DECLARE_METATYPE(SendQueue::Admission)

class TestSendQueue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Party> a;
    ContactModel b;
    std::unique_ptr<MessageService> service;
    std::unique_ptr<SendQueue> queue;
    SendQueue::Conditions now{true, 100, 100};
    qint64 clock = 1'000'000;

    QList<SendItem> items() { return a->db().sendQueueDao().items(); }

    // The transaction of a built item comes back in `floor` (unconfirmedFloor: pending) as the
    // server sends it, through the ledger's own path: the user's copy is stored, its inputs
    // are marked spent by it.
    void land(const SendItem& item, const QByteArray& packet, qint64 floor)
    {
        DartItem upload;
        upload.content = packet;
        LedgerApplier ledger(a->db());
        ledger.setMyAddress(a->address());
        ledger.applyTransaction(upload.transaction(), floor);
        QVERIFY(a->db().recordDao().getRecord(item.copyId).has_value());
    }
    // `n` empty floors pass through the ledger, counting reservations down as they do.
    void passFloors(int n)
    {
        sync_chain::Chain chain;
        for (int f = 0; f < _floorsPassed + n; ++f)
            chain.addFloor();
        LedgerApplier ledger(a->db());
        ledger.setMyAddress(a->address());
        LedgerApplier::BundleRun run{chain.bundle(_floorsPassed + 1, _floorsPassed + n), 0, false};
        QCOMPARE(ledger.continueBundle(run, false, 1000), LedgerApplier::BundleStep::success);
        _floorsPassed += n;
    }
    int _floorsPassed = 0;
    // A floor holds another transaction that spends `input` (the account on another device).
    void spendElsewhere(const QByteArray& input, qint64 floor)
    {
        const QByteArray other = messaging::newTxid().left(32);
        QVERIFY(a->db().recordDao().setUsed(input, TxIn::spendMarker(0, other), floor,
                                            QStringLiteral("\n# spent elsewhere"))
                > 0);
    }
    // Sent, accepted by the server and never seen again within the delivery period.
    SendItem sendAndTimeOut(const QString& text)
    {
        queue->setDeliveryPeriod(500);
        if (queue->enqueueText(b, text))
            return {};
        const SendItem sent = items().at(0);
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadAccepted);
        clock += 500;
        queue->pump();
        return items().at(0);
    }
    static bool settle(ChatProvider& chat)
    {
        return QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !chat.isLoading() && !chat.isLoadingMore();
            },
            20000);
    }
    static QStringList texts(const ChatProvider& chat)
    {
        QStringList out;
        for (const ChatMessageItem& m : chat.messages())
            out << m.text.value_or(QStringLiteral("<none>"));
        return out;
    }

private Q_SLOTS:
    void init()
    {
        _floorsPassed = 0;
        a = std::make_unique<Party>(fixtures::accountAPkcs8());
        b = a->addContact(fixtures::accountB());
        service = std::make_unique<MessageService>(a->db(), a->security());
        service->setFloorSource([this] { return now.currentFloor; });
        queue = std::make_unique<SendQueue>(a->db(), *service, [this] { return now; });
        queue->setClock([this] { return clock; });
        now = {true, 100, 100};
    }
    void cleanup()
    {
        // An encryption a test held must not outlive the objects it reports to.
        QThreadPool::globalInstance()->waitForDone();
        queue.reset();
        service.reset();
        a.reset();
    }

    void admission_data()
    {
        QTest::addColumn<qint64>("payable");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<Admission>("expected");
        const qint64 need = MessageService::textNeed;
        QTest::newRow("whole balance short")
            << qint64(0) << need - 1 << true << qint64(9) << qint64(9) << Admission::refuse;
        QTest::newRow("whole short while offline")
            << qint64(0) << qint64(0) << false << qint64(9) << qint64(9) << Admission::refuse;
        QTest::newRow("payable short") << need - 1 << need << true << qint64(9) << qint64(9) << Admission::waitFunds;
        QTest::newRow("offline") << need << need << false << qint64(9) << qint64(9) << Admission::waitConnection;
        QTest::newRow("catching up") << need << need << true << qint64(8) << qint64(9) << Admission::catchingUp;
        QTest::newRow("level, covered") << need << need << true << qint64(9) << qint64(9) << Admission::build;
        QTest::newRow("ahead of the announcement")
            << need << need << true << qint64(10) << qint64(9) << Admission::build;
    }
    void admission()
    {
        QFETCH(qint64, payable);
        QFETCH(qint64, whole);
        QFETCH(bool, connected);
        QFETCH(qint64, current);
        QFETCH(qint64, announced);
        QFETCH(Admission, expected);
        QCOMPARE(SendQueue::admit(MessageService::textNeed, payable, whole, {connected, current, announced}), expected);
    }

    // Only when the whole balance is short is the send refused with today's text; a reserved
    // record counts toward the whole balance, so a second text waits for funds instead.
    void wholeBalanceDecidesRefusal()
    {
        QCOMPARE(queue->enqueueText(b, QStringLiteral("no money")), refused(SendRefusal::textInsufficient));
        QVERIFY(items().isEmpty());

        a->addMoney(19'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("first")), std::nullopt);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("second")), std::nullopt);
        const QList<SendItem> stored = items();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].state, State::sending);
        QCOMPARE(stored[1].state, State::waiting);
        QCOMPARE(stored[1].reason, Reason::funds);
        QCOMPARE(a->outbox().size(), 1);
    }

    // Offline and while catching up an item waits and says why; once level it is built.
    void waitsForConnectionAndCatchUp()
    {
        a->addMoney(1'000'000'000, 1);
        now = {false, 100, 100};
        QCOMPARE(queue->enqueueText(b, QStringLiteral("later")), std::nullopt);
        QCOMPARE(items().at(0).reason, Reason::connection);
        now = {true, 100, 140};
        queue->pump();
        QCOMPARE(items().at(0).reason, Reason::catchingUp);
        QCOMPARE(a->outbox().size(), 0);
        now = {true, 140, 140};
        queue->pump();
        QCOMPARE(items().at(0).state, State::sending);
        QCOMPARE(a->outbox().size(), 1);
    }

    // Five texts with one spendable record: one goes out; the others wait in the order typed,
    // saying how many floors the change of the one before still needs, and follow one by one
    // as it comes back deep enough.
    void fiveTextsGoOutInOrder()
    {
        a->addMoney(19'000'000'000, 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(queue->enqueueText(b, QStringLiteral("text %1").arg(i)), std::nullopt);
        QCOMPARE(a->outbox().size(), 1);
        for (int round = 1; round < 5; ++round) {
            const QList<SendItem> stored = items();
            const SendItem& last = stored[round - 1];
            QCOMPARE(last.state, State::sending);
            QCOMPARE(stored[round].reason, Reason::funds);
            // The change of the last send comes back in a floor; two floors later it is not
            // deep enough yet, five floors later it is.
            land(last, a->outbox().constLast(), now.currentFloor);
            now.currentFloor += 2;
            now.announcedFloor = now.currentFloor;
            queue->pump();
            QCOMPARE(items().at(round).reason, Reason::settling);
            QCOMPARE(items().at(round).note, QStringLiteral("3"));
            QCOMPARE(a->outbox().size(), round);
            now.currentFloor += 3;
            now.announcedFloor = now.currentFloor;
            queue->pump();
            QCOMPARE(a->outbox().size(), round + 1);
        }
        const QList<SendItem> stored = items();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(stored[i].state, i < 4 ? State::confirmed : State::sending);
            if (i > 0)
                QVERIFY(stored[i].builtAt >= stored[i - 1].builtAt);
        }
    }

    // A refusal is no verdict: the item says so and is followed on; Retry sends the same
    // transaction again. A send whose transaction never comes back says so after the period
    // (and is still followed); Discard removes it.
    void refusalRetryTimeoutDiscard()
    {
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        queue->setDeliveryPeriod(500);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("refused")), std::nullopt);
        const QByteArray first = a->outbox().at(0);
        const SendItem sent = items().at(0);
        // The client takes an answered item out of the outbox before it says so.
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadUnspendable);
        QCOMPARE(items().at(0).state, State::notDelivered);
        QCOMPARE(items().at(0).reason, Reason::refused);
        QVERIFY(!items().at(0).ended());

        QVERIFY(queue->retry(sent.id));
        const SendItem again = items().at(0);
        QCOMPARE(again.state, State::sending);
        QCOMPARE(again.copyId, sent.copyId);
        QCOMPARE(a->outbox(), QList<QByteArray>{first});
        a->db().dartDao().remove(*again.dartUid);
        queue->uploadAnswered(*again.dartUid, Protocol::cmdUploadAccepted);
        QCOMPARE(items().at(0).state, State::accepted);

        clock += 499;
        queue->pump();
        QCOMPARE(items().at(0).state, State::accepted);
        clock += 1;
        queue->pump();
        QCOMPARE(items().at(0).state, State::notDelivered);
        QCOMPARE(items().at(0).reason, Reason::timedOut);

        QVERIFY(queue->discard(sent.id));
        QVERIFY(items().isEmpty());
        QCOMPARE(a->outbox().size(), 0);
    }

    // Answers name no upload, so none of them settles a send: whatever the server answered,
    // a landing is a delivery, and only a floor showing one of its records spent by another
    // transaction ends it (then, and only then, Retry builds a new transaction). A pending
    // spend, which anyone can forge, proves nothing.
    void onlyTheLedgerSettlesASend_data()
    {
        QTest::addColumn<QList<int>>("answers"); // to the first copy, and to each copy sent again
        QTest::addColumn<QString>("evidence");   // "lands", "pending spend", "floor spend"
        QTest::addColumn<int>("finalState");
        QTest::addColumn<int>("finalReason");
        QTest::newRow("refused, then its other copy lands")
            << QList<int>{227} << "lands" << int(State::confirmed) << int(Reason::none);
        QTest::newRow("invalid, then it lands")
            << QList<int>{225} << "lands" << int(State::confirmed) << int(Reason::none);
        QTest::newRow("accepted, sent again and refused, then it lands")
            << QList<int>{224, 227} << "lands" << int(State::confirmed) << int(Reason::none);
        QTest::newRow("refused, an input spent by a forged pending")
            << QList<int>{227} << "pending spend" << int(State::notDelivered) << int(Reason::refused);
        QTest::newRow("refused, an input spent in a floor")
            << QList<int>{227} << "floor spend" << int(State::notDelivered) << int(Reason::spentElsewhere);
        QTest::newRow("accepted, an input spent in a floor")
            << QList<int>{224} << "floor spend" << int(State::notDelivered) << int(Reason::spentElsewhere);
    }
    void onlyTheLedgerSettlesASend()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QString, evidence);
        QFETCH(int, finalState);
        QFETCH(int, finalReason);
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("answered")), std::nullopt);
        const QByteArray first = a->outbox().at(0);
        const QByteArray input = messaging::decodeUpload(first).inputIds.at(0);
        const SendItem sent = items().at(0);
        for (int i = 0; i < answers.size(); ++i) {
            const SendItem now = items().at(0);
            QVERIFY(now.dartUid);
            a->db().dartDao().remove(*now.dartUid);
            queue->uploadAnswered(*now.dartUid, answers.at(i));
            if (i + 1 < answers.size()) {
                // Accepted and not seen: it goes out again as the same transaction.
                QCOMPARE(items().at(0).state, State::accepted);
                clock += SendQueue::acceptedUnseenMs;
                queue->pump();
                QCOMPARE(a->outbox(), QList<QByteArray>{first});
            }
        }
        // Twelve floors go by, past any countdown: its records stay reserved while it is
        // followed, so no other send can take them.
        passFloors(12);
        QVERIFY(a->db().recordDao().getRecord(input)->used > 0);

        if (evidence == QLatin1String("lands"))
            land(sent, first, 101);
        else
            spendElsewhere(input, evidence == QLatin1String("floor spend") ? 101 : Protocol::unconfirmedFloor);
        queue->pump();
        const SendItem after = items().at(0);
        QCOMPARE(int(after.state), finalState);
        QCOMPARE(int(after.reason), finalReason);
        QVERIFY(a->outbox().isEmpty());
        if (after.state == State::confirmed)
            return;
        // Retry: the same bytes while it may still land, a new transaction once it cannot.
        const RecordModel before = *a->db().recordDao().getRecord(input);
        QVERIFY(queue->retry(sent.id));
        if (before.usedby && finalReason != int(Reason::spentElsewhere)) {
            // Sent again, it reserves its records only where no spend was seen: the one seen
            // (even a forged pending one) stays as the ledger showed it.
            const RecordModel after = *a->db().recordDao().getRecord(input);
            QCOMPARE(after.usedby, before.usedby);
            QCOMPARE(after.used, before.used);
        }
        QCOMPARE(a->outbox().size(), 1);
        const bool fresh = finalReason == int(Reason::spentElsewhere);
        QCOMPARE(a->outbox().at(0) != first, fresh);
        QCOMPARE(items().at(0).copyId != sent.copyId, fresh);
        if (fresh)
            QVERIFY(!messaging::decodeUpload(a->outbox().at(0)).inputIds.contains(input));
    }

    // A file that was refused keeps its bytes: Retry sends the same transaction again, and once
    // a floor shows its money spent by another one it is encrypted and built anew from them;
    // Discard drops it with its bytes.
    void aRefusedFileIsRetriedAndDiscarded()
    {
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        const QByteArray bytes(3000, 'z');
        QCOMPARE(queue->enqueueFile(b, bytes, QStringLiteral("z.bin"), QStringLiteral("application/octet-stream")),
                 std::nullopt);
        QTRY_COMPARE(a->outbox().size(), 1);
        const QByteArray first = a->outbox().at(0);
        SendItem sent = items().at(0);
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadUnspendable);
        QCOMPARE(items().at(0).reason, Reason::refused);
        QCOMPARE(items().at(0).body, bytes);

        QVERIFY(queue->retry(sent.id));
        QCOMPARE(a->outbox(), QList<QByteArray>{first});
        sent = items().at(0);
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadUnspendable);
        spendElsewhere(messaging::decodeUpload(first).inputIds.at(0), 101);
        queue->pump();
        QCOMPARE(items().at(0).reason, Reason::spentElsewhere);
        QVERIFY(queue->retry(sent.id));
        QTRY_COMPARE(a->outbox().size(), 1);
        QVERIFY(a->outbox().at(0) != first);
        QCOMPARE(items().at(0).state, State::sending);
        QVERIFY(items().at(0).copyId != sent.copyId);

        QVERIFY(queue->discard(sent.id));
        QVERIFY(items().isEmpty());
        QVERIFY(a->outbox().isEmpty());
        QCOMPARE(a->count("SELECT count(*) FROM SendQueueUpload"), 0);
    }

    // The own copy coming back moves the item to on the ledger, then to confirmed.
    void followsTheLedger()
    {
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("tracked")), std::nullopt);
        SendItem item = items().at(0);
        RecordModel row;
        row.txid = item.copyId;
        row.floor = Protocol::unconfirmedFloor;
        row.recipient = a->address();
        row.sender = b.address;
        row.stamp = item.copyStamp;
        row.direction = 1;
        a->db().recordDao().insert(row);
        queue->pump();
        QCOMPARE(items().at(0).state, State::onLedger);
        a->db().recordDao().deleteFloor(Protocol::unconfirmedFloor);
        row.floor = 101;
        a->db().recordDao().insert(row);
        queue->pump();
        QCOMPARE(items().at(0).state, State::confirmed);
        QVERIFY(items().at(0).body.isEmpty());
    }

    // The server's answers name no upload: an acceptance meant for another one can reach an
    // item whose own upload was refused, and is then followed by nothing. Such an item goes
    // out again as the same transaction once its copy has not come back for a while, and then
    // gets its real answer; one whose copy does come back is left alone.
    void anAcceptanceFollowedByNothingIsCheckedAgain_data()
    {
        QTest::addColumn<bool>("copyComes");
        QTest::addColumn<int>("realAnswer");
        QTest::newRow("never seen, then refused") << false << int(Protocol::cmdUploadUnspendable);
        QTest::newRow("never seen, then known") << false << int(Protocol::cmdUploadAccepted);
        QTest::newRow("its copy comes back pending") << true << 0;
    }
    void anAcceptanceFollowedByNothingIsCheckedAgain()
    {
        QFETCH(bool, copyComes);
        QFETCH(int, realAnswer);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("answered for another")), std::nullopt);
        const QByteArray first = a->outbox().at(0);
        const SendItem sent = items().at(0);
        // The client drops the outbox row when it takes the answer as this item's.
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadAccepted);
        QCOMPARE(items().at(0).state, State::accepted);
        if (copyComes)
            land(sent, first, Protocol::unconfirmedFloor);

        clock += SendQueue::acceptedUnseenMs - 1;
        queue->pump();
        QVERIFY(a->outbox().isEmpty());
        clock += 1;
        queue->pump();
        if (copyComes) {
            QCOMPARE(items().at(0).state, State::onLedger);
            QVERIFY(a->outbox().isEmpty());
            return;
        }
        const SendItem again = items().at(0);
        QCOMPARE(again.state, State::sending);
        QCOMPARE(a->outbox().size(), 1);
        QCOMPARE(a->outbox().at(0), first);
        QCOMPARE(again.copyId, sent.copyId);
        QVERIFY(again.dartUid && *again.dartUid != *sent.dartUid);

        a->db().dartDao().remove(*again.dartUid);
        queue->uploadAnswered(*again.dartUid, realAnswer);
        if (realAnswer == Protocol::cmdUploadUnspendable) {
            // Now the user sees it and can try again.
            QCOMPARE(items().at(0).state, State::notDelivered);
            QCOMPARE(items().at(0).reason, Reason::refused);
            return;
        }
        QCOMPARE(items().at(0).state, State::accepted);
        land(sent, first, 101);
        queue->pump();
        QCOMPARE(items().at(0).state, State::confirmed);
        QVERIFY(a->outbox().isEmpty());
    }

    // A send that timed out may still be in a server's pending list. Whatever happens then,
    // the ledger can take it only once: landing late it is delivered; retried while its records
    // are not spent by anything else it goes out again as the same transaction; only once one
    // of them is seen spent by another transaction is it built anew.
    void timedOutSendLandsOnlyOnce_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("spentElsewhere");
        QTest::newRow("lands late without a retry") << false << false;
        QTest::newRow("retried, then the first lands") << true << false;
        QTest::newRow("retried after its record was spent elsewhere") << true << true;
    }
    void timedOutSendLandsOnlyOnce()
    {
        QFETCH(bool, retry);
        QFETCH(bool, spentElsewhere);
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("late")), std::nullopt);
        const QByteArray first = a->outbox().at(0);
        const messaging::Upload firstUpload = messaging::decodeUpload(first);
        QCOMPARE(firstUpload.inputIds.size(), 1);
        queue->setDeliveryPeriod(500);
        const SendItem sent = items().at(0);
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadAccepted);
        clock += 500;
        queue->pump();
        QCOMPARE(items().at(0).state, State::notDelivered);
        QCOMPARE(items().at(0).reason, Reason::timedOut);

        if (spentElsewhere) {
            const QByteArray other = messaging::newTxid().left(32);
            QVERIFY(a->db().recordDao().setUsed(firstUpload.inputIds.at(0), TxIn::spendMarker(0, other), 101,
                                                QStringLiteral("\n# spent elsewhere"))
                    > 0);
        }
        if (retry) {
            QVERIFY(queue->retry(sent.id));
            const SendItem again = items().at(0);
            QCOMPARE(again.state, State::sending);
            QCOMPARE(a->outbox().size(), 1);
            if (spentElsewhere) {
                // The first can never land now: a fresh transaction on other records.
                QVERIFY(again.copyId != sent.copyId);
                const messaging::Upload fresh = messaging::decodeUpload(a->outbox().at(0));
                QVERIFY(!fresh.inputIds.contains(firstUpload.inputIds.at(0)));
                return;
            }
            QCOMPARE(a->outbox().at(0), first);
            QCOMPARE(again.copyId, sent.copyId);
            // Reserved again, so no other send takes its record meanwhile.
            QCOMPARE(a->db().recordDao().getRecord(firstUpload.inputIds.at(0))->used, MessageService::reservationCount);
        }
        land(sent, first, 101);
        queue->pump();
        const QList<SendItem> after = items();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).state, State::confirmed);
        QCOMPARE(after.at(0).reason, Reason::none);
    }

    // Discarded after it timed out, the message leaves the chat; should its transaction land
    // after all, it did go out and shows as the stored row, once, with no state of the queue.
    void discardedSendThatLandsShowsAsTheStoredRow()
    {
        a->addMoney(1'000'000'000, 1);
        const SendItem timedOut = sendAndTimeOut(QStringLiteral("gone?"));
        QCOMPARE(timedOut.state, State::notDelivered);
        const QByteArray packet = *a->db().sendQueueDao().upload(timedOut.id);
        ChatProvider chat(a->db(), a->security(), b.address);
        QVERIFY(settle(chat));
        QCOMPARE(texts(chat), QStringList{QStringLiteral("gone?")});
        QCOMPARE(chat.messages().at(0).delivery, int(State::notDelivered));

        QVERIFY(queue->discard(timedOut.id));
        chat.noteQueueChanged(chat.contactAddress());
        QCOMPARE(chat.rowCount(), 0);

        land(timedOut, packet, 101);
        queue->pump();
        QVERIFY(items().isEmpty());
        chat.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(chat.rowCount(), 1, 20000);
        QVERIFY(settle(chat));
        QCOMPARE(texts(chat), QStringList{QStringLiteral("gone?")});
        QCOMPARE(chat.messages().at(0).txid, timedOut.copyId);
        QCOMPARE(chat.messages().at(0).queueId, qint64(0));
        QCOMPARE(chat.messages().at(0).delivery, -1);
    }

    // Confirmed items leave the queue's work: a look at the queue reads as many rows after many
    // confirmed sends as after one, and the table keeps only the newest few for the chat.
    void confirmedItemsCostNothing()
    {
        const int sends = SendQueue::keptConfirmed + 8;
        qint64 readsAfterFirst = -1;
        for (int i = 0; i < sends; ++i) {
            a->addMoney(1'000'000'000, 1);
            QCOMPARE(queue->enqueueText(b, QStringLiteral("text %1").arg(i)), std::nullopt);
            const SendItem built = items().constLast();
            QCOMPARE(built.state, State::sending);
            land(built, a->outbox().constLast(), 101);
            queue->pump();
            QCOMPARE(a->db().sendQueueDao().item(built.id)->state, State::confirmed);
            // One item still waits, so a look has real work besides the confirmed ones.
            now.connected = false;
            QCOMPARE(queue->enqueueText(b, QStringLiteral("waits %1").arg(i)), std::nullopt);
            const qint64 before = a->db().sendQueueDao().rowsRead();
            queue->pump();
            const qint64 reads = a->db().sendQueueDao().rowsRead() - before;
            if (i == 0)
                readsAfterFirst = reads;
            QCOMPARE(reads, readsAfterFirst);
            QVERIFY(queue->discard(items().constLast().id));
            now.connected = true;
        }
        QVERIFY(a->count("SELECT count(*) FROM SendQueue") <= SendQueue::keptConfirmed);
        QVERIFY(a->count("SELECT count(*) FROM SendQueueUpload") == 0);
        QCOMPARE(items().constLast().state, State::confirmed);
    }

    // A file is encrypted on the pool: the queue's thread keeps serving its events meanwhile,
    // and the text typed after the file waits for it and goes out after it.
    void fileEncryptsOffTheQueueThread()
    {
        QSemaphore gate;
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
        service->setAttachmentEncoder([&](const QByteArray& bytes, const QString& name, const QString& mimeType,
                                          const RsaPublicKey& contactKey, const RsaPublicKey& selfKey) {
            entered = true;
            gate.tryAcquire(1, 3000); // held by the test; let go on its own should the test fail
            auto cipher = MessageCodec::encodeAttachment(bytes, name, mimeType, contactKey, selfKey);
            finished = true;
            return cipher;
        });
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueFile(b, QByteArray(4096, 'f'), QStringLiteral("f.bin"),
                                    QStringLiteral("application/octet-stream")),
                 std::nullopt);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("after the file")), std::nullopt);
        QTRY_VERIFY(entered);

        bool served = false;
        bool encryptedWhenServed = true;
        QMetaObject::invokeMethod(
            queue.get(),
            [&] {
                served = true;
                encryptedWhenServed = finished;
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(served);
        QVERIFY(!encryptedWhenServed);
        // Looks at the queue meanwhile build nothing: the text keeps its place behind the file.
        queue->pump();
        QCOMPARE(a->outbox().size(), 0);
        QCOMPARE(items().at(0).state, State::waiting);
        QCOMPARE(items().at(1).state, State::waiting);

        gate.release();
        QTRY_COMPARE(a->outbox().size(), 2);
        const QList<SendItem> stored = items();
        QCOMPARE(stored.at(0).state, State::sending);
        QCOMPARE(stored.at(1).state, State::sending);
        QVERIFY(*stored.at(0).dartUid < *stored.at(1).dartUid);
        const messaging::Upload file = messaging::decodeUpload(a->outbox().at(0));
        QVERIFY(file.outputs.at(1).text.has_value()); // the file's metadata rides on its copy
        QVERIFY(!messaging::decodeUpload(a->outbox().at(1)).outputs.at(1).text.has_value());
    }

    // A file whose encryption fails is not delivered and does not wait: its item ends with the
    // failure as the user reads it, and the text behind it goes out.
    void aFileWhoseEncryptionFailsEnds_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("note");
        QTest::newRow("metadata") << false << "Metadata encryption failed";
        QTest::newRow("thrown") << true << "out of memory";
    }
    void aFileWhoseEncryptionFailsEnds()
    {
        QFETCH(bool, throws);
        QFETCH(QString, note);
        service->setAttachmentEncoder(
            [throws](const QByteArray&, const QString&, const QString&, const RsaPublicKey&, const RsaPublicKey&) {
                // A QException crosses the thread pool as itself (others arrive as an unnamed one).
                struct OutOfMemory : QException
                {
                    void raise() const override { throw *this; }
                    OutOfMemory* clone() const override { return new OutOfMemory(*this); }
                    const char* what() const noexcept override { return "out of memory"; }
                };
                if (throws)
                    throw OutOfMemory();
                MessageCodec::EncodedAttachment failed;
                failed.error = SendFailure{SendRefusal::metadataEncryptionFailed};
                return failed;
            });
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueFile(b, QByteArray(64, 'f'), QStringLiteral("f.bin"),
                                    QStringLiteral("application/octet-stream")),
                 std::nullopt);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("behind the file")), std::nullopt);
        QTRY_COMPARE(items().at(0).state, State::notDelivered);
        const SendItem file = items().at(0);
        QCOMPARE(file.reason, Reason::failed);
        QCOMPARE(file.note, note);
        QVERIFY(file.ended());
        QTRY_COMPARE(items().at(1).state, State::sending);
        QCOMPARE(a->outbox().size(), 1);
    }

    // The transaction carries the time it was built, as peers expect; the user's own copy,
    // once stored, stands where the message was typed, however long it waited.
    void wireCarriesTheBuildTime_data()
    {
        QTest::addColumn<qint64>("waited");
        QTest::newRow("built at once") << qint64(0);
        QTest::newRow("waited ten minutes") << qint64(600'000);
        QTest::newRow("waited two hours") << qint64(7'200'000);
    }
    void wireCarriesTheBuildTime()
    {
        QFETCH(qint64, waited);
        a->addMoney(1'000'000'000, 1);
        now.connected = waited == 0;
        QCOMPARE(queue->enqueueText(b, QStringLiteral("typed")), std::nullopt);
        const qint64 typed = items().at(0).stamp;
        QCOMPARE(typed, clock);
        clock += waited;
        now.connected = true;
        queue->pump();
        const SendItem built = items().at(0);
        QCOMPARE(built.state, State::sending);
        QCOMPARE(built.copyStamp, typed);
        const messaging::Upload up = messaging::decodeUpload(a->outbox().at(0));
        QCOMPARE(up.outputs.at(1).stamp, clock);
        QCOMPARE(up.outputs.at(0).stamp, clock - 1);
        land(built, a->outbox().at(0), Protocol::unconfirmedFloor);
        QCOMPARE(a->db().recordDao().getRecord(built.copyId)->stamp, typed);
    }

    // A message that arrives between typing and building stays after the queued one in the
    // chat, while it waits, once built and once its stored row has taken over.
    void arrivalWhileWaitingKeepsTheChatOrder()
    {
        a->addMoney(1'000'000'000, 1);
        now.connected = false;
        QCOMPARE(queue->enqueueText(b, QStringLiteral("mine")), std::nullopt);
        const qint64 typed = items().at(0).stamp;
        a->addRow(b.address, typed + 50, 0, *MessageCodec::encryptChunks("theirs", a->account().publicKey),
                  std::nullopt, 100);
        ChatProvider chat(a->db(), a->security(), b.address);
        QVERIFY(settle(chat));
        const QStringList order{QStringLiteral("theirs"), QStringLiteral("mine")}; // newest first
        QCOMPARE(texts(chat), order);

        clock += 60'000;
        now.connected = true;
        queue->pump();
        const SendItem built = items().at(0);
        QCOMPARE(built.state, State::sending);
        chat.noteQueueChanged(chat.contactAddress());
        QCOMPARE(texts(chat), order);

        land(built, a->outbox().at(0), 101);
        queue->pump();
        QSignalSpy applied(&chat, &ChatProvider::messagesApplied);
        chat.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(applied.count() > 0, 20000);
        QCOMPARE(texts(chat), order);
        QCOMPARE(chat.messages().at(1).txid, built.copyId);
        QCOMPARE(chat.messages().at(1).delivery, int(State::confirmed));

        // A chat opened now reads the stored row itself.
        ChatProvider reopened(a->db(), a->security(), b.address);
        QVERIFY(settle(reopened));
        QCOMPARE(texts(reopened), order);
        QCOMPARE(reopened.messages().at(1).txid, built.copyId);
    }

    // Building lands whole: when the item's new state cannot be written, the outbox row and the
    // reservation go too, so the item is not built a second time beside a queued first copy.
    void buildLandsWholeOrNotAtAll()
    {
        const QByteArray record = a->addMoney(1'000'000'000, 1);
        QVERIFY(items().isEmpty()); // the queue's table exists from its first use on
        a->db().database().exec("CREATE TEMP TRIGGER failUpdate BEFORE UPDATE ON SendQueue "
                                "BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, queue->enqueueText(b, QStringLiteral("once")));
        QCOMPARE(items().size(), 1);
        QCOMPARE(items().at(0).state, State::waiting);
        QCOMPARE(a->outbox().size(), 0);
        QCOMPARE(a->db().recordDao().getRecord(record)->used, qint64(0));

        a->db().database().exec("DROP TRIGGER failUpdate");
        queue->pump();
        QCOMPARE(items().at(0).state, State::sending);
        QCOMPARE(a->outbox().size(), 1);
    }

    // While a bundle is being applied the floors stored so far are not the server's chain yet:
    // a text waits as catching up, a Retry and a payment wait too, and all go once the bundle
    // is stored.
    void nothingIsBuiltBetweenTheFloorsOfABundle()
    {
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("first")), std::nullopt);
        const SendItem first = items().at(0);
        a->db().dartDao().remove(*first.dartUid);
        queue->uploadAnswered(*first.dartUid, Protocol::cmdUploadUnspendable);
        now.applyingBundle = true;
        QCOMPARE(queue->enqueueText(b, QStringLiteral("mid-bundle")), std::nullopt);
        QCOMPARE(items().at(1).state, State::waiting);
        QCOMPARE(items().at(1).reason, Reason::catchingUp);
        QVERIFY(queue->retry(first.id));
        std::optional<SendOutcome> paid;
        queue->pay(100'000'000, b, 1, [&paid](const SendOutcome& e) { paid = e; });
        queue->pump();
        QVERIFY(a->outbox().isEmpty());
        QVERIFY(!paid.has_value());
        QCOMPARE(items().at(0).state, State::notDelivered);

        now.applyingBundle = false;
        queue->pump();
        QVERIFY(paid.has_value());
        QCOMPARE(*paid, std::nullopt);
        QCOMPARE(items().at(0).state, State::sending);
        QCOMPARE(items().at(1).state, State::sending);
        QCOMPARE(a->outbox().size(), 3);
        QCOMPARE(a->count("SELECT count(*) FROM SendQueuePayment"), 1);
    }

    // A refusal can be the answer to another upload (answers name none). A refused send whose
    // copy has not come back goes out once more by itself, as the same transaction: taken now,
    // it is delivered; refused again, it stays refused for the user to decide, and nothing more
    // is sent by itself.
    void aRefusalMeantForAnotherUploadHealsOnce_data()
    {
        QTest::addColumn<int>("secondAnswer");
        QTest::newRow("its own answer is an acceptance") << int(Protocol::cmdUploadAccepted);
        QTest::newRow("refused again") << int(Protocol::cmdUploadUnspendable);
    }
    void aRefusalMeantForAnotherUploadHealsOnce()
    {
        QFETCH(int, secondAnswer);
        a->addMoney(1'000'000'000, 1);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("answered for another")), std::nullopt);
        const QByteArray first = a->outbox().at(0);
        const SendItem sent = items().at(0);
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadUnspendable);
        QCOMPARE(items().at(0).reason, Reason::refused);
        clock += SendQueue::acceptedUnseenMs - 1;
        queue->pump();
        QVERIFY(a->outbox().isEmpty());
        clock += 1;
        queue->pump();
        QCOMPARE(a->outbox(), QList<QByteArray>{first});
        QCOMPARE(items().at(0).state, State::sending);
        const SendItem again = items().at(0);
        a->db().dartDao().remove(*again.dartUid);
        queue->uploadAnswered(*again.dartUid, secondAnswer);
        if (secondAnswer == Protocol::cmdUploadAccepted) {
            land(sent, first, 101);
            queue->pump();
            QCOMPARE(items().at(0).state, State::confirmed);
            return;
        }
        QCOMPARE(items().at(0).reason, Reason::refused);
        clock += 2 * SendQueue::acceptedUnseenMs;
        queue->pump();
        QVERIFY(a->outbox().isEmpty());
        QCOMPARE(items().at(0).state, State::notDelivered);
    }

    // A payment the ledger has shown nothing of is told as not made only once that silence
    // means something: past its delivery period, with the client level with the server (floors
    // not read yet may hold it), no copy left to go out, and a last while for one on its way.
    // Its records stay reserved until then.
    void aPaymentIsToldNotMadeOnlyWhenNothingCanBringIt()
    {
        a->addMoney(1'000'000'000, 1);
        queue->setDeliveryPeriod(1000);
        QSignalSpy told(queue.get(), &SendQueue::paymentNotMade);
        std::optional<SendOutcome> paid;
        queue->pay(100'000'000, b, 1, [&paid](const SendOutcome& e) { paid = e; });
        QVERIFY(paid.has_value());
        QCOMPARE(*paid, std::nullopt);
        const QByteArray input = messaging::decodeUpload(a->outbox().at(0)).inputIds.at(0);
        now.announcedFloor = now.currentFloor + 30; // behind the server
        clock += 5000;
        queue->pump();
        QCOMPARE(told.count(), 0);
        QCOMPARE(a->outbox().size(), 1);       // still being sent
        now.announcedFloor = now.currentFloor; // level again: no copy may go out any more
        queue->pump();
        QCOMPARE(told.count(), 0);
        QVERIFY(a->outbox().isEmpty());
        QVERIFY(a->db().recordDao().getRecord(input)->used > 0);
        clock += 999;
        queue->pump();
        QCOMPARE(told.count(), 0);
        clock += 1;
        queue->pump();
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(2).value<SendItem::Reason>(), Reason::timedOut);
        QCOMPARE(a->db().recordDao().getRecord(input)->used, qint64(0));
        QCOMPARE(a->count("SELECT count(*) FROM SendQueuePayment"), 0);
    }
};

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
