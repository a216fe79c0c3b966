// A long mixed run against the node: texts, payments and attachments between two users and the
// echo bot, while the node replaces floors (forks) and drops connections. At the end nothing is
// lost or doubled in any chat and every wallet matches the node's ledger.
//
// ctest runs a short version; scripts/soak.sh sets OSTREL_SOAK=full for the long one
// (1,000 texts, 100 payments, 20 attachments, 10 forks, 20 dropped connections).
//
// Texts, files and payments go through the users' send queues, as the program sends them. With
// OSTREL_SOAK_REFUSE=N the node refuses N percent of the uploads at random, each copy drawn
// anew (OSTREL_SOAK_SEED seeds the draw): the users then press Retry on every send shown as
// refused (the same transaction goes again) and pay again when a payment is told as not made,
// the bot answers again by itself, and the end state must be the same as without refusals:
// nothing doubled, nothing lost.

#include "bot/echo_bot.h"
#include "devnode/devnode_server.h"
#include "e2e_party.h"
#include "support/fixture_keys.h"
#include "support/send_outcomes.h"

#include "core/constants/app_constants.h"
#include "core/database/dart_dao.h"
#include "core/database/record_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/services/send_queue.h"
#include "core/services/sync_engine.h"
#include "core/network/tovin_client.h"
#include "core/models/tx_record.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

using e2e::Party;

namespace {

constexpr qint64 dime = 100'000'000;

struct Counts
{
    int texts, payments, attachments, forks, drops;
};

Counts soakCounts()
{
    if (qEnvironmentVariable("OSTREL_SOAK") == QLatin1String("full"))
        return {1000, 100, 20, 10, 20};
    return {60, 8, 4, 2, 3};
}

enum class Kind { text, payment, attachment };

struct Action
{
    Kind kind;
    int from; // 0 = A, 1 = B
    int to;   // 0 = A, 1 = B, 2 = bot
    int serial;
};

qint64 outboxSize(Party& p)
{
    SQLite::Statement q(p.db->database(), "SELECT COUNT(*) FROM Dart");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

} // namespace

class TstE2eSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mixedTrafficWithForksAndDrops()
    {
        const Counts n = soakCounts();
        DevnodeOptions o;
        o.port = 0;
        o.floorMs = 0;
        o.pendingCheckMs = 2000;
        o.refusePercent = qBound(0, qEnvironmentVariableIntValue("OSTREL_SOAK_REFUSE"), 100);
        if (qEnvironmentVariableIsSet("OSTREL_SOAK_SEED"))
            o.refuseSeed = quint32(qEnvironmentVariableIntValue("OSTREL_SOAK_SEED"));
        DevnodeServer node(o);
        QVERIFY(node.start());

        Party a(fixtures::accountAPkcs8(), node.endpoint());
        Party b(fixtures::accountBPkcs8(), node.endpoint());
        Party botParty(fixtures::accountCPkcs8(), node.endpoint(), Party::Threads::single);
        Party* users[2] = {&a, &b};
        const QByteArray addr[3] = {a.address(), b.address(), botParty.address()};

        // Many separate outputs, so nobody waits five floors for change between two sends.
        for (int i = 0; i < n.texts / 2 + n.payments + 40; ++i) {
            node.mint(a.address(), dime);
            node.mint(b.address(), dime);
            node.mint(botParty.address(), dime);
        }
        for (int i = 0; i < n.attachments; ++i) {
            node.mint(a.address(), 4 * dime);
            node.mint(b.address(), 4 * dime);
        }
        node.makeFloor();
        QTimer floors;
        connect(&floors, &QTimer::timeout, &node, [&node] { node.makeFloor(); });
        // Floors must stay well apart compared with the client's transmit cycle (50 ms here): a
        // queued send's records are freed again after ten processed floors, whether or not the
        // send has been uploaded by then.
        floors.start(qEnvironmentVariableIntValue("OSTREL_SOAK_FLOOR_MS") > 0
                         ? qEnvironmentVariableIntValue("OSTREL_SOAK_FLOOR_MS")
                         : 250);

        // A refused upload means a lost message: say what the sender's ledger knew of its inputs.
        QHash<quint64, QByteArray> lastUpload;
        connect(&node, &DevnodeServer::packetReceived, this, [&](quint64 id, int cmd, const QByteArray& payload) {
            if (cmd == 193)
                lastUpload[id] = payload;
        });
        Party* everyone[3] = {&a, &b, nullptr};
        // Payments whose upload the node refused, by transaction: paid again by the harness, as
        // a user who sees the money back would.
        int botRefused = 0; // the bot answers those again by itself
        QHash<QByteArray, QList<int>> answersByTx;
        connect(&node, &DevnodeServer::uploadAnswered, this, [&](quint64 id, int answer, const QByteArray& txId) {
            answersByTx[txId].append(answer);
            if (answer == 224)
                return;
            if (node.addressOf(id) == botParty.address())
                ++botRefused;
            const auto rec = TxRecord::walk(lastUpload.value(id));
            if (!rec)
                return;
            for (qsizetype i = 0; i < rec->inputRecords.size(); ++i) {
                const auto in = rec->input(i);
                if (!in || !node.ledger().isSpent(in->prevOutputId, true))
                    continue;
                for (Party* p : everyone) {
                    if (!p)
                        continue;
                    const auto row = p->db->recordDao().getRecord(in->prevOutputId);
                    if (row)
                        qWarning().noquote() << "refused input of" << p->home() << "used" << row->used << "usedby"
                                             << row->usedby.value_or(QByteArray()).toHex().left(20)
                                             << "history:" << row->test.value_or(QString()).replace('\n', " | ");
                }
            }
        });

        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        everyone[2] = &botParty;
        // With refusals, a payment the node refused is told as not made only once its delivery
        // period has passed with no sign of it on the ledger: a short one keeps the run short,
        // and is still many floors long.
        if (o.refusePercent > 0) {
            const qint64 periodMs = qEnvironmentVariable("OSTREL_SOAK") == QLatin1String("full") ? 10000 : 8000;
            for (Party* p : users) {
                p->context->syncEngine().setDeliveryPeriod(periodMs);
                p->context->syncEngine().runBlocking([periodMs](TovinClient& c, MessageService&, AppDatabase&) {
                    c.ledger().setReservationHold(periodMs, {});
                });
            }
        }
        for (Party* p : {&a, &b, &botParty})
            p->start();
        bot.start();

        const AccountModel* accounts[3] = {&a.account, &b.account, &botParty.account};
        for (int u = 0; u < 2; ++u)
            for (int t = 0; t < 3; ++t)
                if (t != u)
                    QCOMPARE(users[u]->addContact(*accounts[t], QStringLiteral("c%1").arg(t)), QString());
        for (int u = 0; u < 2; ++u)
            for (int t = 0; t < 3; ++t)
                if (t != u)
                    QTRY_VERIFY_WITH_TIMEOUT(users[u]->contact(addr[t])->publickey.has_value(), 30000);

        // Everyone first catches up with the chain, for the same reason (a catch-up bundle counts
        // many floors at once).
        for (Party* p : {&a, &b, &botParty})
            QTRY_VERIFY_WITH_TIMEOUT(p->currentFloor() >= node.ledger().topFloor() && p->announcedFloor() > 0, 30000);

        // chats[u][t]: user u's chat with party t.
        ChatProvider* chats[2][3] = {};
        for (int u = 0; u < 2; ++u)
            for (int t = 0; t < 3; ++t)
                if (t != u)
                    chats[u][t] = &users[u]->openChat(addr[t]);

        // The plan, shuffled with a fixed seed.
        QList<Action> plan;
        QRandomGenerator rng(12);
        auto target = [&](int from) { return rng.bounded(10) < 7 ? 1 - from : 2; };
        for (int i = 0; i < n.texts; ++i)
            plan.append({Kind::text, i % 2, 0, i}), plan.last().to = target(i % 2);
        for (int i = 0; i < n.payments; ++i)
            plan.append({Kind::payment, i % 2, 0, i}), plan.last().to = target(i % 2);
        for (int i = 0; i < n.attachments; ++i)
            plan.append({Kind::attachment, i % 2, i % 4 == 3 ? 2 : 1 - i % 2, i});
        for (qsizetype i = plan.size() - 1; i > 0; --i)
            plan.swapItemsAt(i, rng.bounded(int(i + 1)));

        // What each chat must end up holding: chat (u, t) -> texts shown, counted with multiplicity.
        std::map<std::pair<int, int>, QStringList> expected;
        auto expect = [&](int u, int t, const QString& text) {
            if (u < 2)
                expected[{u, t}].append(text);
        };
        int attachmentsExpected[2][3] = {};

        // Payments go the program's way (built, then followed until the ledger shows what became
        // of them). One the ledger does not take is told after the delivery period, and the
        // user pays it again.
        QList<Action> paymentsOut;
        QList<std::pair<int, std::pair<QByteArray, qint64>>> notMade; // user -> (contact, amount)
        int paymentsRefused = 0;
        for (int u = 0; u < 2; ++u) {
            connect(&users[u]->context->syncEngine(), &SyncEngine::paymentNotDelivered, this,
                    [&notMade, u](const QByteArray& contact, qint64 amount, int why, int answer) {
                        qWarning().noquote() << "payment of user" << u << "told not made:" << amount << "why" << why
                                             << "answer" << answer;
                        notMade.append({u, {contact, amount}});
                    });
        }
        const auto shortOfMoney = [](const SendFailure& f) {
            return f.refusal == SendRefusal::textInsufficient || f.refusal == SendRefusal::fileInsufficient
                || f.refusal == SendRefusal::paymentInsufficient;
        };
        auto pay = [&](const Action& act) -> SendOutcome {
            Party& from = *users[act.from];
            const ContactModel contact = *from.contact(addr[act.to]);
            const int count = 1 + act.serial % 3;
            auto answer = std::make_shared<std::optional<SendOutcome>>();
            from.context->syncEngine().runBlockingOnQueue([&](SendQueue& q) {
                q.pay(count * 20'000'000LL, contact, count, [answer](const SendOutcome& e) { *answer = e; });
            });
            // Built at once, or once the bundle being applied is stored.
            if (!QTest::qWaitFor([&] { return answer->has_value(); }, 30000))
                return refused(SendRefusal::busy, QStringLiteral("the payment was never built"));
            if (!**answer)
                paymentsOut.append(act);
            return **answer;
        };
        auto payRefusedAgain = [&] {
            for (const auto& [u, told] : std::exchange(notMade, {})) {
                const auto it = std::find_if(paymentsOut.begin(), paymentsOut.end(), [&](const Action& a) {
                    return a.from == u && addr[a.to] == told.first && (1 + a.serial % 3) * 20'000'000LL == told.second;
                });
                QVERIFY2(it != paymentsOut.end(), "told of a payment that was not made");
                const Action act = *it;
                paymentsOut.erase(it);
                ++paymentsRefused;
                SendOutcome error;
                QElapsedTimer since;
                since.start();
                while ((error = pay(act))) {
                    QVERIFY2(shortOfMoney(*error), qPrintable(refusalText(*error)));
                    QVERIFY2(since.elapsed() < 120000, "a payment not made could not be paid again");
                    QTest::qWait(30);
                }
            }
        };
        // What the user does with a send shown as not delivered: Retry.
        QSet<qint64> notDeliveredItems;
        int retriesPressed = 0;
        int timedOutSeen = 0; // items shown as not back within their delivery period
        auto pressRetries = [&] {
            for (Party* p : users) {
                for (const SendItem& item : p->db->sendQueueDao().items(false)) {
                    if (item.state != SendItem::State::notDelivered)
                        continue;
                    // Refused by the server (the draw), or not back within the delivery period
                    // (the outbox sends one copy at a time): the same transaction goes again.
                    // Spent by another transaction (one of the user's own, which took its
                    // records after they were let go): built anew. Never a failed build.
                    QVERIFY2(
                        item.reason == SendItem::Reason::refused || item.reason == SendItem::Reason::timedOut
                            || item.reason == SendItem::Reason::spentElsewhere,
                        qPrintable(
                            QStringLiteral("not delivered for reason %1: %2").arg(int(item.reason)).arg(item.note)));
                    notDeliveredItems.insert(qint64(p == &b) << 40 | item.id);
                    if (item.reason == SendItem::Reason::timedOut)
                        ++timedOutSeen;
                    ++retriesPressed;
                    p->context->syncEngine().retrySend(item.id);
                }
            }
        };

        const qsizetype total = plan.size();
        qsizetype done = 0;
        int forks = 0, drops = 0, retries = 0;
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        QElapsedTimer run;
        run.start();
        while (done < total) {
            const Action act = plan.at(done);
            Party& from = *users[act.from];
            const ContactModel contact = *from.contact(addr[act.to]);
            SendOutcome error;
            QString text;
            if (act.kind == Kind::text) {
                text = QStringLiteral("text %1 from %2 to %3").arg(act.serial).arg(act.from).arg(act.to);
                from.context->syncEngine().runBlockingOnQueue(
                    [&](SendQueue& q) { error = q.enqueueText(contact, text); });
            } else if (act.kind == Kind::payment) {
                error = pay(act);
            } else {
                const QByteArray bytes =
                    QByteArray("attachment ").repeated(1000 + act.serial * 100) + QByteArray::number(act.serial);
                from.context->syncEngine().runBlockingOnQueue([&](SendQueue& q) {
                    error = q.enqueueFile(contact, bytes, QStringLiteral("file%1.bin").arg(act.serial),
                                          QStringLiteral("application/octet-stream"));
                });
            }
            pressRetries();
            if (QTest::currentTestFailed())
                return;
            if (error) {
                // Not enough payable money at this moment: let floors pass and try again.
                QVERIFY2(shortOfMoney(*error), qPrintable(refusalText(*error)));
                ++retries;
                QVERIFY2(sinceProgress.elapsed() < 120000, "no progress for two minutes");
                QTest::qWait(30);
                continue;
            }
            sinceProgress.restart();
            ++done;
            const int u = act.from, t = act.to;
            if (act.kind == Kind::text) {
                expect(u, t, text);
                if (t < 2)
                    expect(t, u, text);
                else
                    expect(u, t, text); // the bot's echo
            } else if (act.kind == Kind::payment) {
                const int count = 1 + act.serial % 3;
                expect(u, t, QStringLiteral("TX-%1").arg(AppConstants::formatAmount(count * 20'000'000LL)));
                for (int s = 0; s < count; ++s)
                    if (t < 2)
                        expect(t, u, QStringLiteral("RX-0.02"));
                if (t == 2)
                    for (int s = 0; s < count; ++s)
                        expect(u, t, QStringLiteral("Thank you for the $0.02!"));
            } else {
                ++attachmentsExpected[u][t];
                if (t < 2)
                    ++attachmentsExpected[t][u];
                else
                    expect(u, t,
                           QStringLiteral("Got your file \"file%1.bin\" (%2 bytes), thank you!")
                               .arg(act.serial)
                               .arg(QByteArray("attachment ").size() * (1000 + act.serial * 100)
                                    + QByteArray::number(act.serial).size()));
            }

            // Forks and dropped connections, spread over the run.
            if (forks < n.forks && done * (n.forks + 1) / total > forks) {
                node.replaceTopFloors(1 + forks % 3);
                ++forks;
            }
            if (drops < n.drops && done * (n.drops + 1) / total > drops) {
                const QList<quint64> ids = node.connectionIds();
                if (!ids.isEmpty())
                    node.dropConnection(ids.at(rng.bounded(int(ids.size()))));
                ++drops;
            }
            payRefusedAgain();
            if (QTest::currentTestFailed())
                return;
            // A pause, not a wait: the pace of the run's sends.
            QTest::qWait(5);
        }
        const qint64 sendMs = run.elapsed();

        // Everything settles: outboxes empty, the bot has answered all, nothing pending, and every
        // wallet holds exactly the node's unspent outputs.
        auto queuesDone = [&] {
            for (Party* p : {&a, &b, &botParty})
                for (const SendItem& item : p->db->sendQueueDao().items(false))
                    if (item.state != SendItem::State::confirmed)
                        return false;
            return true;
        };
        auto settled = [&] {
            if (!queuesDone() || !notMade.isEmpty())
                return false;
            for (Party* p : {&a, &b, &botParty})
                if (outboxSize(*p) != 0 || p->reservedRows() != 0
                    || p->unspentRows() != node.ledger().unspentOutputsOf(p->address(), false)
                    || p->balance() != node.ledger().balanceOf(p->address(), false))
                    return false;
            return bot.waitingReplies() == 0 && node.ledger().pendingRecords().isEmpty();
        };
        QElapsedTimer settling;
        settling.start();
        // What is still open, when the run does not settle.
        auto sayWhatIsOpen = [&] {
            const char* names[3] = {"A", "B", "bot"};
            int i = 0;
            for (Party* p : {&a, &b, &botParty}) {
                qWarning().noquote() << names[i++] << "outbox" << outboxSize(*p) << "reserved" << p->reservedRows()
                                     << "balance" << p->balance() << "node"
                                     << node.ledger().balanceOf(p->address(), false) << "unspent rows"
                                     << p->unspentRows().size() << "node"
                                     << node.ledger().unspentOutputsOf(p->address(), false).size();
                for (const SendQueueDao::WatchedPayment& w : p->db->sendQueueDao().watchedPayments())
                    qWarning().noquote() << "  watched payment" << w.uid << "amount" << w.amount << "built"
                                         << (QDateTime::currentMSecsSinceEpoch() - w.builtAt) << "ms ago, answer"
                                         << w.answer << "in the outbox" << p->db->dartDao().item(w.dartUid).has_value()
                                         << "node floor"
                                         << node.ledger().floorOfTransaction(w.copyId.left(32)).value_or(-1) << "level"
                                         << p->currentFloor() << p->announcedFloor();
                for (const SendItem& item : p->db->sendQueueDao().items(false))
                    if (item.state != SendItem::State::confirmed)
                        qWarning().noquote()
                            << "  queue item" << item.id << "state" << int(item.state) << "reason" << int(item.reason)
                            << item.note << "copy" << item.copyId.toHex().left(16) << "stored"
                            << p->db->recordDao().getRecord(item.copyId).has_value() << "node floor"
                            << node.ledger().floorOfTransaction(item.copyId.left(32)).value_or(-1) << "node answers"
                            << answersByTx.value(item.copyId.left(32));
            }
            qWarning() << "bot waiting" << bot.waitingReplies() << "node pending"
                       << node.ledger().pendingRecords().size() << "payments not made, not yet paid again"
                       << notMade.size();
        };
        // Settled, and still so a second later: a reply the bot had not begun when the rest
        // was done (a payment to it that landed last, say) starts within that second.
        do {
            while (!settled()) {
                // With refusals a payment can be refused again each time it is paid again, and
                // each round waits for its verdict: 30 % of the draws, two periods a round.
                const qint64 bound = o.refusePercent > 0 ? 300000 : 180000;
                if (settling.elapsed() >= bound)
                    sayWhatIsOpen();
                QVERIFY2(settling.elapsed() < bound, "the run did not settle in time");
                pressRetries();
                payRefusedAgain();
                if (QTest::currentTestFailed())
                    return;
                QTest::qWait(50);
            }
            QTest::qWait(1000);
        } while (!settled());
        const qint64 totalMs = run.elapsed();

        int items = 0;
        for (int u = 0; u < 2; ++u) {
            for (int t = 0; t < 3; ++t) {
                if (t == u)
                    continue;
                const ChatProvider& chat = *chats[u][t];
                QStringList shown;
                QSet<QByteArray> ids;
                int attachments = 0;
                for (const ChatMessageItem& m : chat.messages()) {
                    ids.insert(m.txid);
                    if (m.isAttachment)
                        ++attachments;
                    else
                        shown.append(m.text.value_or(QStringLiteral("<none>")));
                }
                QCOMPARE(ids.size(), chat.messages().size()); // no row twice
                QStringList want = expected[{u, t}];
                want.sort();
                shown.sort();
                if (shown != want) {
                    QStringList missing = want, extra = shown;
                    for (const QString& s : shown)
                        missing.removeOne(s);
                    for (const QString& s : want)
                        extra.removeOne(s);
                    qWarning().noquote() << "chat" << u << t << "missing:" << missing << "extra:" << extra;
                    for (const ChatMessageItem& m : chat.messages())
                        if (m.text && extra.contains(*m.text))
                            qWarning().noquote()
                                << "  shown" << *m.text << "txid" << m.txid.toHex().left(16) << "queue" << m.queueId
                                << "direction" << m.direction << "on the node:"
                                << (m.txid.size() >= 32 ? node.ledger().floorOfTransaction(m.txid.left(32)).value_or(-1)
                                                        : -2)
                                << "stored row:" << users[u]->db->recordDao().getRecord(m.txid).has_value();
                    SQLite::Statement q(users[u]->db->database(), "SELECT COUNT(*) FROM Record WHERE sender = ?");
                    q.bind(1, addr[t].constData(), int(addr[t].size()));
                    q.executeStep();
                    qWarning() << "node refused" << node.uploadsRejected() << "accepted" << node.uploadsAccepted();
                    qWarning() << "rows with that sender:" << q.getColumn(0).getInt64() << "chat items"
                               << chat.messages().size();
                }
                QCOMPARE(shown, want);
                QCOMPARE(attachments, attachmentsExpected[u][t]);
                items += int(chat.messages().size());
            }
        }
        std::printf("soak: %d texts, %d payments, %d attachments sent; %d bot replies; "
                    "%d forks, %d dropped connections; %d chat items checked; %d retries; "
                    "floor %d; %lld uploads accepted, %lld refused; sending took %lld ms\n",
                    n.texts, n.payments, n.attachments, int(bot.repliesSent()), forks, drops, items, retries,
                    node.ledger().topFloor(), static_cast<long long>(node.uploadsAccepted()),
                    static_cast<long long>(node.uploadsRejected()), static_cast<long long>(sendMs));
        std::printf("soak refusals: %d%% drawn; %lld uploads refused by the draw, %lld as unspendable; "
                    "users' items not delivered %d (%d past their delivery period), Retry pressed %d; "
                    "payments told as not made and paid again %d; bot uploads refused %d; %d cores; %lld ms in all\n",
                    o.refusePercent, static_cast<long long>(node.uploadsRefusedAtRandom()),
                    static_cast<long long>(node.uploadsUnspendable()), int(notDeliveredItems.size()), timedOutSeen,
                    retriesPressed, paymentsRefused, botRefused, QThread::idealThreadCount(),
                    static_cast<long long>(totalMs));
        std::fflush(stdout);
        QCOMPARE(forks, n.forks);
        QCOMPARE(drops, n.drops);
        // Every refusal is the draw's: none because a transaction was not valid, and none
        // because a record was spent twice, unless a send outlived its delivery period (its
        // records are then let go, and a later send may take them while it is still pending;
        // the floors then settle which one stands, and the chats above show nothing doubled).
        QCOMPARE(node.uploadsRejected() - node.uploadsRefusedAtRandom() - node.uploadsUnspendable(), qint64(0));
        if (timedOutSeen == 0)
            QCOMPARE(node.uploadsRejected(), node.uploadsRefusedAtRandom());
        else
            QVERIFY(node.uploadsUnspendable() <= timedOutSeen);
        if (o.refusePercent == 0)
            QCOMPARE(node.uploadsRejected(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TstE2eSoak)
#include "tst_e2e_soak.moc"
