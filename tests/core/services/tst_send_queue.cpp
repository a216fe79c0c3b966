// The send queue over a real ledger file and message service, without a socket: the test plays
// the connection (its conditions) and the server's answers.

#include "core/database/dart_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/network/protocol_commands.h"
#include "core/services/message_service.h"
#include "core/services/send_queue.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QTest>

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

private Q_SLOTS:
    void init()
    {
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
        QTest::newRow("whole balance short") << qint64(0) << need - 1 << true << qint64(9) << qint64(9) << Admission::refuse;
        QTest::newRow("whole short while offline") << qint64(0) << qint64(0) << false << qint64(9) << qint64(9) << Admission::refuse;
        QTest::newRow("payable short") << need - 1 << need << true << qint64(9) << qint64(9) << Admission::waitFunds;
        QTest::newRow("offline") << need << need << false << qint64(9) << qint64(9) << Admission::waitConnection;
        QTest::newRow("catching up") << need << need << true << qint64(8) << qint64(9) << Admission::catchingUp;
        QTest::newRow("level, covered") << need << need << true << qint64(9) << qint64(9) << Admission::build;
        QTest::newRow("ahead of the announcement") << need << need << true << qint64(10) << qint64(9) << Admission::build;
    }
    void admission()
    {
        QFETCH(qint64, payable);
        QFETCH(qint64, whole);
        QFETCH(bool, connected);
        QFETCH(qint64, current);
        QFETCH(qint64, announced);
        QFETCH(Admission, expected);
        QCOMPARE(SendQueue::admit(MessageService::textNeed, payable, whole, {connected, current, announced}),
                 expected);
    }

    // Only when the whole balance is short is the send refused with today's text; a reserved
    // record counts toward the whole balance, so a second text waits for funds instead.
    void wholeBalanceDecidesRefusal()
    {
        QCOMPARE(queue->enqueueText(b, QStringLiteral("no money")),
                 std::optional<QString>(MessageService::textInsufficientText()));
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

    // Five texts with one spendable record: one goes out; the others wait in the order typed
    // and follow one by one as change comes back deep enough.
    void fiveTextsGoOutInOrder()
    {
        a->addMoney(19'000'000'000, 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(queue->enqueueText(b, QStringLiteral("text %1").arg(i)), std::nullopt);
        QCOMPARE(a->outbox().size(), 1);
        for (int round = 1; round < 5; ++round) {
            // The change of the last send comes back and is buried five floors deep.
            const QList<SendItem> stored = items();
            const SendItem& last = stored[round - 1];
            QCOMPARE(last.state, State::sending);
            a->insertRow(b.address, last.copyStamp, 1, QByteArray("x"), std::nullopt, now.currentFloor, 0);
            a->addMoney(19'000'000'000 - round * MessageService::textCost, now.currentFloor);
            now.currentFloor += 5;
            now.announcedFloor = now.currentFloor;
            queue->pump();
            QCOMPARE(a->outbox().size(), round + 1);
        }
        const QList<SendItem> stored = items();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(stored[i].state, State::sending);
            if (i > 0)
                QVERIFY(stored[i].builtAt >= stored[i - 1].builtAt);
        }
    }

    // A refusal ends as not delivered; Retry builds it again with fresh records; a send whose
    // transaction never comes back ends as not delivered after the period; Discard removes it.
    void refusalRetryTimeoutDiscard()
    {
        a->addMoney(1'000'000'000, 1);
        a->addMoney(1'000'000'000, 1);
        queue->setDeliveryPeriod(500);
        QCOMPARE(queue->enqueueText(b, QStringLiteral("refused")), std::nullopt);
        const SendItem sent = items().at(0);
        // The client takes an answered item out of the outbox before it says so.
        a->db().dartDao().remove(*sent.dartUid);
        queue->uploadAnswered(*sent.dartUid, Protocol::cmdUploadUnspendable);
        QCOMPARE(items().at(0).state, State::notDelivered);
        QCOMPARE(items().at(0).reason, Reason::refused);

        QVERIFY(queue->retry(sent.id));
        const SendItem again = items().at(0);
        QCOMPARE(again.state, State::sending);
        QVERIFY(again.copyId != sent.copyId);
        QCOMPARE(a->outbox().size(), 1);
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
};

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
