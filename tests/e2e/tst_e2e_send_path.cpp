// The whole road of a typed text, from the chat's input through the send queue and the sync
// client to the node, in the situations where sending at once would go wrong: typed while the
// client is still catching up with floors that spent its records, typed faster than change comes
// back, and answered with a refusal or with silence.

#include "support/chat_sends.h"
#include "devnode/devnode_server.h"
#include "e2e_party.h"
#include "support/fixture_keys.h"

#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/models/tx_record.h"
#include "core/services/sync_engine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

using e2e::Party;

namespace {
constexpr qint64 dollar = 1'000'000'000;
constexpr int wait = 30000;

// Where one upload of the node went: which connection sent it and what it was answered.
struct Upload
{
    quint64 connection = 0;
    int answer = 0;
    QByteArray txId;
    QByteArray record;
};

// The texts of the rows a chat received (not the user's own), by the transaction that carried them.
QHash<QByteArray, QString> receivedByTx(const ChatProvider& chat)
{
    QHash<QByteArray, QString> out;
    for (const ChatMessageItem& m : chat.messages())
        if (!m.isSent() && m.text)
            out.insert(m.txid.left(32), *m.text);
    return out;
}

std::optional<SendItem> onlyItem(Party& p)
{
    const QList<SendItem> items = p.db->sendQueueDao().items(false);
    if (items.size() != 1)
        return std::nullopt;
    return items.first();
}

bool delivered(SendItem::State s)
{
    return s == SendItem::State::accepted || s == SendItem::State::onLedger || s == SendItem::State::confirmed;
}
} // namespace

class TstE2eSendPath : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevnodeServer> node;
    QTimer floors;
    QList<Upload> uploads;
    QHash<quint64, QByteArray> lastRecord;

    void startNode(int maxFloorsPerBundle = 64)
    {
        DevnodeOptions o;
        o.port = 0;
        o.floorMs = 0;
        o.pendingCheckMs = 1000;
        o.giftValue = 0; // the test hands out every record itself
        o.maxFloorsPerBundle = maxFloorsPerBundle;
        node = std::make_unique<DevnodeServer>(o);
        QVERIFY(node->start());
        uploads.clear();
        lastRecord.clear();
        connect(node.get(), &DevnodeServer::packetReceived, this,
                [this](quint64 id, int cmd, const QByteArray& payload) {
                    if (cmd == 193)
                        lastRecord[id] = payload;
                });
        connect(node.get(), &DevnodeServer::uploadAnswered, this,
                [this](quint64 id, int answer, const QByteArray& txId) {
                    uploads.append({id, answer, txId, lastRecord.value(id)});
                });
        floors.setInterval(100);
        QObject::disconnect(&floors, nullptr, nullptr, nullptr);
        connect(&floors, &QTimer::timeout, node.get(), [this] { node->makeFloor(); });
        floors.start();
    }

    // Uploads of transactions spending the address's outputs, with their answers, in order.
    QList<Upload> uploadsFrom(const QByteArray& payer) const
    {
        QList<Upload> out;
        for (const Upload& u : uploads) {
            const auto walked = TxRecord::walk(u.record);
            if (!walked || walked->inputRecords.isEmpty())
                continue;
            const auto in = walked->input(0);
            const auto spent = in ? node->ledger().output(in->prevOutputId, true) : std::nullopt;
            if (spent && spent->recipient == payer)
                out.append(u);
        }
        return out;
    }

    // A and its contact B, both level with the node, A holding `records` outputs of a dollar.
    void meet(Party& a, Party& b, int records)
    {
        for (int i = 0; i < records; ++i)
            node->mint(a.address(), dollar);
        a.start();
        b.start();
        QCOMPARE(a.addContact(b.account, QStringLiteral("B")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(b.address())->publickey.has_value(), wait);
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() == records * dollar, wait);
    }

private Q_SLOTS:
    void cleanup()
    {
        floors.stop();
        node.reset();
    }

    // The client comes back after another copy of the same account spent its record: until it
    // has read the floors that say so, the record looks spendable, and a text built from it
    // would be refused. Typed during the catch-up or before the connection, it waits and goes
    // out once the client is level, paid from the change it learnt of.
    void waitsForTheCatchUp_data()
    {
        QTest::addColumn<bool>("typedOffline");
        QTest::newRow("typed while catching up") << false;
        QTest::newRow("typed before connecting") << true;
    }

    void waitsForTheCatchUp()
    {
        QFETCH(bool, typedOffline);
        startNode(1); // one floor per bundle, so the catch-up lasts long enough to type into
        Party late(fixtures::accountAPkcs8(), node->endpoint());
        Party b(fixtures::accountBPkcs8(), node->endpoint());
        meet(late, b, 1);
        QTRY_VERIFY_WITH_TIMEOUT(late.currentFloor() >= node->ledger().topFloor() - 1, wait);
        const QSet<QByteArray> seenBefore = late.unspentRows();
        QCOMPARE(seenBefore.size(), 1);
        ChatProvider& chat = late.openChat(b.address());
        ChatInputController& input = late.input(chat);
        late.context->syncEngine().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!node->connectionOf(late.address()).has_value(), wait);

        // The other copy spends the record, and the chain moves on well past it.
        {
            Party other(fixtures::accountAPkcs8(), node->endpoint());
            other.start();
            QCOMPARE(other.addContact(b.account, QStringLiteral("B")), QString());
            QTRY_VERIFY_WITH_TIMEOUT(other.contact(b.address())->publickey.has_value(), wait);
            QTRY_VERIFY_WITH_TIMEOUT(other.payableBalance() == dollar, wait);
            ChatProvider& otherChat = other.openChat(b.address());
            QCOMPARE(chat_sends::text(other.input(otherChat), QStringLiteral("from the other copy")), QString());
            QTRY_VERIFY_WITH_TIMEOUT(node->ledger().isSpent(*seenBefore.begin(), false), wait);
        }
        floors.stop();
        for (int i = 0; i < 400; ++i)
            node->makeFloor();
        floors.start();
        QVERIFY(late.unspentRows() == seenBefore); // still believes in the spent record

        const QString text = QStringLiteral("typed before the client was level");
        if (typedOffline) {
            QCOMPARE(chat_sends::text(input, text), QString());
            QCOMPARE(onlyItem(late)->reason, SendItem::Reason::connection);
            late.context->syncEngine().start();
        } else {
            late.context->syncEngine().start();
            QTRY_VERIFY_WITH_TIMEOUT(late.announcedFloor() > late.currentFloor() + 100, wait);
            QCOMPARE(chat_sends::text(input, text), QString());
            const std::optional<SendItem> item = onlyItem(late);
            QVERIFY(item);
            QCOMPARE(item->state, SendItem::State::waiting);
            QCOMPARE(item->reason, SendItem::Reason::catchingUp);
        }

        QTRY_VERIFY_WITH_TIMEOUT(
            delivered(onlyItem(late)->state) || onlyItem(late)->state == SendItem::State::notDelivered, wait);
        QCOMPARE(onlyItem(late)->reason, SendItem::Reason::none);
        QVERIFY(late.currentFloor() >= node->ledger().topFloor() - 5);
        // Nothing was refused, and the record the other copy spent was spent once only.
        for (const Upload& u : uploads)
            QCOMPARE(u.answer, 224);
        const QList<Upload> fromA = uploadsFrom(late.address());
        QCOMPARE(fromA.size(), 2); // the other copy's text, then this one
        const auto walked = TxRecord::walk(fromA.last().record);
        QVERIFY(walked);
        for (qsizetype i = 0; i < walked->inputRecords.size(); ++i)
            QVERIFY(!seenBefore.contains(walked->input(i)->prevOutputId));
        ChatProvider& bChat = b.openChat(late.address());
        QTRY_VERIFY_WITH_TIMEOUT(receivedByTx(bChat).values().contains(text), wait);
        QCOMPARE(receivedByTx(bChat).size(), 2);
    }

    // Five texts typed quickly while the user holds one record: each has to wait for the change
    // of the one before; all reach the node, in the order typed, none refused.
    void quickTextsFromOneRecordKeepTheirOrder()
    {
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party b(fixtures::accountBPkcs8(), node->endpoint());
        meet(a, b, 1);
        QCOMPARE(a.unspentRows().size(), 1);
        ChatProvider& chat = a.openChat(b.address());
        ChatInputController& input = a.input(chat);

        QStringList typed;
        QElapsedTimer typing;
        typing.start();
        for (int i = 1; i <= 5; ++i) {
            typed.append(QStringLiteral("quick %1").arg(i));
            QCOMPARE(chat_sends::text(input, typed.last()), QString());
            if (i < 5)
                // A pause by design: the user's typing pace.
                QTest::qWait(300);
        }
        QVERIFY2(typing.elapsed() < 2000, qPrintable(QString::number(typing.elapsed())));

        ChatProvider& bChat = b.openChat(a.address());
        QTRY_COMPARE_WITH_TIMEOUT(receivedByTx(bChat).size(), 5, wait);
        const QHash<QByteArray, QString> byTx = receivedByTx(bChat);
        QStringList arrived;
        for (const Upload& u : uploadsFrom(a.address())) {
            QCOMPARE(u.answer, 224);
            if (!arrived.contains(byTx.value(u.txId))) // a repeated upload is answered again
                arrived.append(byTx.value(u.txId));
        }
        QCOMPARE(arrived, typed);
        QCOMPARE(node->uploadsRejected(), qint64(0));
        for (const SendItem& item : a.db->sendQueueDao().items(false))
            QVERIFY(delivered(item.state));
    }

    // What the node does with each try of the text, in order: the last one takes it.
    void notDeliveredThenRetried_data()
    {
        QTest::addColumn<QString>("tries");
        QTest::newRow("refused") << QStringLiteral("RA");
        QTest::newRow("silent") << QStringLiteral("SA");
        QTest::newRow("refused, then silent") << QStringLiteral("RSA");
    }

    void notDeliveredThenRetried()
    {
        QFETCH(QString, tries);
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party b(fixtures::accountBPkcs8(), node->endpoint());
        meet(a, b, 2);
        constexpr qint64 period = 1500;
        a.context->syncEngine().setDeliveryPeriod(period);
        ChatProvider& chat = a.openChat(b.address());
        ChatInputController& input = a.input(chat);
        const QString text = QStringLiteral("tried %1 times").arg(tries.size());

        for (qsizetype t = 0; t < tries.size(); ++t) {
            const QChar how = tries.at(t);
            node->setRefusePercent(how == u'R' ? 100 : 0);
            node->setUploadsUnanswered(how == u'S');
            QElapsedTimer clock;
            clock.start();
            const qint64 builtBefore = t == 0 ? 0 : onlyItem(a)->builtAt;
            if (t == 0) {
                QCOMPARE(chat_sends::text(input, text), QString());
            } else {
                input.retry(onlyItem(a)->id);
            }
            if (how == u'A') {
                QTRY_VERIFY_WITH_TIMEOUT(onlyItem(a)->state == SendItem::State::confirmed, wait);
                break;
            }
            // Built again (Retry runs on the engine's thread), then not delivered again.
            QTRY_VERIFY_WITH_TIMEOUT(
                onlyItem(a)->builtAt != builtBefore && onlyItem(a)->state == SendItem::State::notDelivered, wait);
            const SendItem item = *onlyItem(a);
            if (how == u'R') {
                QCOMPARE(item.reason, SendItem::Reason::refused);
            } else {
                QCOMPARE(item.reason, SendItem::Reason::timedOut);
                // Not before the period is over: the node may still have answered until then.
                QVERIFY(clock.elapsed() >= period - 100);
            }
            // It stays so until the user says otherwise.
            QTest::qWait(300);
            QCOMPARE(onlyItem(a)->state, SendItem::State::notDelivered);
        }

        // Delivered once: one transaction of A's on the ledger, one text at B, and one bubble in
        // A's own chat (the refused copy's bubble gone).
        auto shownInOwnChat = [&] {
            int n = 0;
            for (const ChatMessageItem& m : chat.messages())
                n += m.text == text ? 1 : 0;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(a.db->recordDao().getRecord(onlyItem(a)->copyId).has_value(), wait);
        QTRY_COMPARE_WITH_TIMEOUT(shownInOwnChat(), 1, wait);
        ChatProvider& bChat = b.openChat(a.address());
        QTRY_COMPARE_WITH_TIMEOUT(receivedByTx(bChat).size(), 1, wait);
        // A pause, not a wait: a second copy of the text would show by now.
        QTest::qWait(500);
        QCOMPARE(receivedByTx(bChat).values(), QStringList{text});
        QCOMPARE(shownInOwnChat(), 1);
        QSet<QByteArray> taken;
        for (const Upload& u : uploadsFrom(a.address()))
            if (u.answer == 224)
                taken.insert(u.txId);
        QCOMPARE(taken.size(), 1);
        QCOMPARE(node->uploadsRefusedAtRandom(), qint64(tries.count(u'R')));
        QCOMPARE(node->uploadsUnspendable(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TstE2eSendPath)
#include "tst_e2e_send_path.moc"
