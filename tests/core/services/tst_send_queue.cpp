// The send queue over a real ledger file and message service, without a socket: the test plays
// the connection (its conditions) and the server's answers, and lands the transactions in the
// ledger itself. Where the chat's order or bubbles matter, a ChatProvider reads the same file.

#include "core/database/dart_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/models/tx_in.h"
#include "core/network/protocol_commands.h"
#include "core/services/message_codec.h"
#include "core/services/message_service.h"
#include "core/services/send_queue.h"
#include "core/state/chat_provider.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QSemaphore>
#include <QSignalSpy>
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

    // The user's own copy of a built item comes back in `floor`, as the server sends it: with
    // the stamp and the content the upload carries.
    void land(const SendItem& item, const QByteArray& packet, qint64 floor)
    {
        const messaging::Upload up = messaging::decodeUpload(packet);
        QVERIFY(up.ok);
        QCOMPARE(up.outputs.size(), 2);
        const messaging::UploadOutput& copy = up.outputs.at(1);
        RecordModel row;
        row.txid = item.copyId;
        row.floor = floor;
        row.recipient = a->address();
        row.sender = b.address;
        row.stamp = copy.stamp;
        row.value = copy.value;
        row.direction = copy.direction;
        row.encrypted = copy.encrypted;
        row.text = copy.text;
        QVERIFY(a->db().recordDao().insert(row) > 0);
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
        return QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return !chat.isLoading() && !chat.isLoadingMore();
        }, 20000);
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
            QCOMPARE(a->db().recordDao().getRecord(firstUpload.inputIds.at(0))->used,
                     MessageService::reservationCount);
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
        chat._reloadQueue();
        QCOMPARE(chat.rowCount(), 0);

        land(timedOut, packet, 101);
        queue->pump();
        QVERIFY(items().isEmpty());
        chat._pollNewMessages();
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
            queue.get(), [&] { served = true; encryptedWhenServed = finished; }, Qt::QueuedConnection);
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

    // The user's own copy carries the time the message was typed, not the time it was built;
    // only an item that waited so long that its pending copy would be dropped as homeless
    // carries the oldest time still safe.
    void copyCarriesTheTypedTime_data()
    {
        QTest::addColumn<qint64>("waited");
        QTest::addColumn<qint64>("expectedFromTyped");
        QTest::newRow("built at once") << qint64(0) << qint64(0);
        QTest::newRow("waited ten minutes") << qint64(600'000) << qint64(0);
        QTest::newRow("waited two hours")
            << qint64(7'200'000) << qint64(7'200'000 - SendQueue::typedStampReachMs);
    }
    void copyCarriesTheTypedTime()
    {
        QFETCH(qint64, waited);
        QFETCH(qint64, expectedFromTyped);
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
        QCOMPARE(built.copyStamp, typed + expectedFromTyped);
        const messaging::Upload up = messaging::decodeUpload(a->outbox().at(0));
        QCOMPARE(up.outputs.at(1).stamp, built.copyStamp);
        QCOMPARE(up.outputs.at(0).stamp, built.copyStamp - 1);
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
        chat._reloadQueue();
        QCOMPARE(texts(chat), order);

        land(built, a->outbox().at(0), 101);
        queue->pump();
        QSignalSpy applied(&chat, &ChatProvider::messagesApplied);
        chat._pollNewMessages();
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
};

QTEST_GUILESS_MAIN(TestSendQueue)
#include "tst_send_queue.moc"
