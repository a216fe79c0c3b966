// End to end over real loopback TCP: the node in-process, two real clients with their own
// folders, and the echo bot. Everything a user does goes through the program's own parts
// (contacts list, chat provider, message service, sync client); the node verifies it all.

#include "core/services/message_codec.h"
#include "support/chat_sends.h"
#include "bot/echo_bot.h"
#include "devnode/devnode_server.h"
#include "e2e_party.h"
#include "support/fixture_keys.h"
#include "support/send_outcomes.h"

#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/database/dart_dao.h"
#include "core/database/send_queue_dao.h"
#include "core/constants/app_constants.h"
#include "core/services/sync_engine.h"
#include "core/models/tx_record.h"
#include "core/models/send_item.h"
#include "core/state/action_guard.h"

#include <QElapsedTimer>
#include <QFile>
#include <SQLiteCpp/Statement.h>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <QTimer>

using e2e::Party;

namespace {
constexpr qint64 dollar = 1'000'000'000;
constexpr int wait = 30000;

QSet<QByteArray> txids(const ChatProvider& chat)
{
    QSet<QByteArray> out;
    for (const ChatMessageItem& m : chat.messages())
        out.insert(m.txid);
    return out;
}

QStringList texts(const ChatProvider& chat)
{
    QStringList out;
    for (const ChatMessageItem& m : chat.messages())
        if (m.text)
            out.append(*m.text);
    out.sort();
    return out;
}
} // namespace

class TstE2eDevnode : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevnodeServer> node;
    QTimer floors; // the test decides when floors are made, so it can hold them for a fork

    void startNode(int refusePercent = 0)
    {
        DevnodeOptions o;
        o.port = 0;
        o.refusePercent = refusePercent;
        o.floorMs = 0;
        o.pendingCheckMs = 1000;
        node = std::make_unique<DevnodeServer>(o);
        QVERIFY(node->start());
        floors.setInterval(100);
        QObject::disconnect(&floors, nullptr, nullptr, nullptr);
        connect(&floors, &QTimer::timeout, node.get(), [this] { node->makeFloor(); });
        floors.start();
    }

    // The party's wallet and the node's ledger hold the same unspent outputs.
    static bool ledgerAgrees(Party& p, const DevnodeServer& n)
    {
        return n.ledger().pendingRecords().isEmpty() && p.reservedRows() == 0
            && p.unspentRows() == n.ledger().unspentOutputsOf(p.address(), false)
            && p.balance() == n.ledger().balanceOf(p.address(), false);
    }

private Q_SLOTS:
    void cleanup()
    {
        floors.stop();
        node.reset();
    }

    // A payment the program made, as the pay dialog makes it: the refusal, or none. No answer in
    // time comes back as a refusal whose detail says so.
    static SendOutcome pay(e2e::Party& from, qint64 amount, const ContactModel& to, int count)
    {
        std::optional<SendOutcome> answer;
        QObject context;
        from.context->syncEngine().requestPayment(amount, to, count, &context,
                                                  [&answer](const SendOutcome& e) { answer = e; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, wait))
            return refused(SendRefusal::busy, QStringLiteral("no answer"));
        return *answer;
    }

    // A refusal proves nothing: the payment is told as not made, and its money freed, only once
    // the ledger has shown no sign of it for the delivery period.
    void aRefusedPaymentIsToldOnlyWhenTheLedgerShowsNothing()
    {
        // The node refuses every upload; the gift is its own and arrives.
        startNode(100);
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        constexpr qint64 periodMs = 1500;
        a.context->syncEngine().setDeliveryPeriod(periodMs);
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QTRY_VERIFY_WITH_TIMEOUT(a.announcedFloor() > 0 && a.currentFloor() >= a.announcedFloor(), wait);
        // No floor from here on: a reservation can end only by the verdict, not by its countdown.
        floors.stop();
        const qint64 before = a.balance();

        QSignalSpy told(&a.context->syncEngine(), &SyncEngine::paymentNotDelivered);
        QSignalSpy notices(&ActionGuard::instance(), &ActionGuard::failed);
        QElapsedTimer sincePaid;
        ContactModel b;
        b.address = QByteArray(32, '\x5b');
        constexpr qint64 amount = 60'000'000;
        QCOMPARE(pay(a, amount, b, 3), std::nullopt);
        sincePaid.start();
        QVERIFY(a.reservedRows() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(node->uploadsRejected(), qint64(1), wait);
        // Refused, and still nothing said and nothing freed.
        QCOMPARE(told.count(), 0);
        QVERIFY(a.reservedRows() > 0);

        QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, wait);
        // The period, then as long again for a last copy to land.
        QVERIFY(sincePaid.elapsed() >= 2 * periodMs);
        QCOMPARE(told.at(0).at(0).toByteArray(), b.address);
        QCOMPARE(told.at(0).at(1).toLongLong(), amount);
        QCOMPARE(told.at(0).at(2).toInt(), int(SendItem::Reason::timedOut));
        QCOMPARE(told.at(0).at(3).toInt(), 227);
        // The user is told where the notices are shown, with what was not paid.
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isEmpty(), wait);
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("payment_refused"));
        QVERIFY2(notices.last().at(1).toString().startsWith(AppConstants::formatAmount(amount)),
                 qPrintable(notices.last().at(1).toString()));
        // Its records are payable again, and nothing sends it again.
        QTRY_COMPARE_WITH_TIMEOUT(a.reservedRows(), 0, wait);
        QCOMPARE(a.balance(), before);
        QVERIFY(a.db->dartDao().entries().isEmpty());
        // A pause, not a wait: a payment sent again would be told or refused by now.
        QTest::qWait(1500);
        QCOMPARE(told.count(), 1);
        QCOMPARE(node->uploadsRejected(), 1);
    }

    // The server refuses the payment's upload, yet the transaction reaches the ledger another
    // way (a copy another server took): it was made. Nothing tells the user otherwise, and its
    // records are never offered to another payment meanwhile, however many floors pass.
    void aRefusedPaymentThatLandsWasMade()
    {
        startNode(100);
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        a.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QTRY_VERIFY_WITH_TIMEOUT(a.announcedFloor() > 0 && a.currentFloor() >= a.announcedFloor(), wait);
        floors.stop();
        const qint64 payable = a.payableBalance();
        QByteArray uploaded;
        connect(node.get(), &DevnodeServer::packetReceived, this, [&](quint64, int cmd, const QByteArray& payload) {
            if (cmd == 193 && uploaded.isEmpty())
                uploaded = payload;
        });
        QSignalSpy told(&a.context->syncEngine(), &SyncEngine::paymentNotDelivered);
        ContactModel b;
        b.address = QByteArray(32, '\x5b');
        constexpr qint64 amount = 60'000'000;
        QCOMPARE(pay(a, amount, b, 1), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(node->uploadsRejected(), qint64(1), wait);
        QVERIFY(!uploaded.isEmpty());

        // Twelve floors: past any countdown of a reservation.
        for (int i = 0; i < 12; ++i)
            node->makeFloor();
        QTRY_COMPARE_WITH_TIMEOUT(a.currentFloor(), qint64(node->ledger().topFloor()), wait);
        QVERIFY(a.reservedRows() > 0);
        QVERIFY(a.payableBalance() < payable);
        // All of the money that is left is too little for a second payment of everything.
        QCOMPARE(pay(a, payable - 20'000'000, b, 1), refused(SendRefusal::paymentInsufficient));

        // The transaction lands after all.
        QCOMPARE(node->ledger().submit(uploaded).verdict, DevnodeLedger::Verdict::accepted);
        node->makeFloor();
        QTRY_COMPARE_WITH_TIMEOUT(a.reservedRows(), 0, wait);
        QTRY_COMPARE_WITH_TIMEOUT(a.currentFloor(), qint64(node->ledger().topFloor()), wait);
        SQLite::Statement watched(a.db->database(), "SELECT count(*) FROM SendQueuePayment");
        QVERIFY(watched.executeStep());
        QCOMPARE(watched.getColumn(0).getInt64(), qint64(0));
        // A pause, not a wait: no 'not made' may follow a payment on the ledger.
        QTest::qWait(500);
        QCOMPARE(told.count(), 0);
        QCOMPARE(a.balance(), node->ledger().balanceOf(a.address(), false));
    }

    void twoUsersTalkPayAndFollowAFork()
    {
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party b(fixtures::accountBPkcs8(), node->endpoint());
        a.start();
        b.start();

        // Both get the gift and can spend it five floors later.
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QTRY_VERIFY_WITH_TIMEOUT(b.payableBalance() >= dollar, wait);

        // A adds B; B's key arrives from the node.
        QCOMPARE(a.addContact(b.account, QStringLiteral("Bob")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(b.address()) && a.contact(b.address())->publickey, wait);
        QCOMPARE(*a.contact(b.address())->publickey, b.account.publicKeyX509);

        ChatProvider& chatA = a.openChat(b.address());
        ChatProvider& chatB = b.openChat(a.address());

        // A text.
        QCOMPARE(chat_sends::text(a.input(chatA), QStringLiteral("Hello B, ça va? 你好")), QString());
        QTRY_COMPARE_WITH_TIMEOUT(chatB.messages().size(), 1, wait);
        QCOMPARE(*chatB.messages().at(0).text, QStringLiteral("Hello B, ça va? 你好"));
        QVERIFY(!chatB.messages().at(0).isSent());
        QTRY_COMPARE_WITH_TIMEOUT(chatA.messages().size(), 1, wait);
        QVERIFY(chatA.messages().at(0).isSent());
        // B learned of A as a new correspondent.
        QVERIFY(b.contact(a.address()).has_value());

        // A picture and a file; each needs $0.30 payable, so wait for A's change to mature.
        QByteArray picture("\x89PNG\r\n\x1a\n", 8);
        for (int i = 0; i < 3000; ++i)
            picture.append(char(i * 7));
        const QByteArray file = QByteArray("line of notes\n").repeated(500);
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= MessageService::fileNeed, wait);
        QSignalSpy sent(&a.input(chatA), &ChatInputController::attachmentSendFinished);
        QVERIFY(a.input(chatA).sendAttachment(picture, QStringLiteral("pic.png"), QStringLiteral("image/png")));
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, wait);
        QCOMPARE(sent.at(0).at(0).toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(chatB.messages().size(), 2, wait);
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= MessageService::fileNeed && a.reservedRows() == 0, wait);
        QVERIFY(a.input(chatA).sendAttachment(file, QStringLiteral("notes.txt"), QStringLiteral("text/plain")));
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 2, wait);
        QCOMPARE(sent.at(1).at(0).toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(chatB.messages().size(), 3, wait);
        QTRY_COMPARE_WITH_TIMEOUT(chatA.messages().size(), 3, wait);

        // A payment of $0.30 in three slices, held in floors the node then replaces (a fork).
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= 320'000'000 && a.reservedRows() == 0, wait);
        floors.stop();
        QCOMPARE(chat_sends::pay(a.input(chatA), 300'000'000, 3), QString());
        QTRY_COMPARE_WITH_TIMEOUT(node->ledger().pendingRecords().size(), 1, wait);
        const qint32 f = node->makeFloor();
        node->makeFloor();
        QTRY_COMPARE_WITH_TIMEOUT(a.currentFloor(), qint64(f + 1), wait);
        QTRY_COMPARE_WITH_TIMEOUT(b.currentFloor(), qint64(f + 1), wait);
        QTRY_COMPARE_WITH_TIMEOUT(chatB.messages().size(), 6, wait);
        const QByteArray oldHash = a.hashOf(f);
        QCOMPARE(b.hashOf(f), oldHash);
        QCOMPARE(node->replaceTopFloors(2), 2);
        QVERIFY(node->ledger().hashOf(f) != oldHash);
        floors.start();

        // Both follow the new branch down to floor f - 1 and up again.
        QTRY_VERIFY_WITH_TIMEOUT(a.currentFloor() > f + 1 && a.hashOf(f) == node->ledger().hashOf(f)
                                     && a.hashOf(f + 1) == node->ledger().hashOf(f + 1),
                                 wait);
        QTRY_VERIFY_WITH_TIMEOUT(b.currentFloor() > f + 1 && b.hashOf(f) == node->ledger().hashOf(f)
                                     && b.hashOf(f + 1) == node->ledger().hashOf(f + 1),
                                 wait);

        // Both wallets hold exactly the node's unspent outputs.
        QTRY_VERIFY_WITH_TIMEOUT(ledgerAgrees(a, *node), wait);
        QTRY_VERIFY_WITH_TIMEOUT(ledgerAgrees(b, *node), wait);
        QCOMPARE(node->ledger().balanceOf(a.address(), false), dollar - 20'000'000 - 2 * 200'000'000 - 310'000'000);
        QCOMPARE(node->ledger().balanceOf(b.address(), false), dollar + 10'000'000 + 2 * 100'000'000 + 300'000'000);

        // Every item exactly once, decrypted, with the right direction (also after the fork).
        // A pause, not a wait: an item shown twice would show by now.
        QTest::qWait(500);
        QCOMPARE(chatA.messages().size(), 4);
        QCOMPARE(chatB.messages().size(), 6);
        QCOMPARE(txids(chatA).size(), 4);
        QCOMPARE(txids(chatB).size(), 6);
        for (const ChatMessageItem& m : chatA.messages())
            QVERIFY(m.isSent());
        for (const ChatMessageItem& m : chatB.messages())
            QVERIFY(!m.isSent());
        QCOMPARE(texts(chatA), (QStringList{QStringLiteral("Hello B, ça va? 你好"), QStringLiteral("TX-0.30")}));
        QCOMPARE(texts(chatB),
                 (QStringList{QStringLiteral("Hello B, ça va? 你好"), QStringLiteral("RX-0.10"),
                              QStringLiteral("RX-0.10"), QStringLiteral("RX-0.10")}));
        for (ChatProvider* chat : {&chatA, &chatB}) {
            int pictures = 0, files = 0;
            for (int row = 0; row < chat->messages().size(); ++row) {
                const ChatMessageItem& m = chat->messages().at(row);
                if (!m.isAttachment)
                    continue;
                if (m.fileName == QStringLiteral("pic.png")) {
                    ++pictures;
                    QCOMPARE(m.mimeType, std::optional<QString>(QStringLiteral("image/png")));
                    QCOMPARE(chat->attachmentBytes(row), std::optional<QByteArray>(picture));
                } else {
                    ++files;
                    QCOMPARE(m.fileName, std::optional<QString>(QStringLiteral("notes.txt")));
                    QCOMPARE(m.fileLength, std::optional<qint64>(file.size()));
                    QCOMPARE(chat->attachmentBytes(row), std::optional<QByteArray>(file));
                }
            }
            QCOMPARE(pictures, 1);
            QCOMPARE(files, 1);
        }
    }

    void theBotEchoesAndThanks()
    {
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party botParty(fixtures::accountCPkcs8(), node->endpoint(), Party::Threads::single);
        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        a.start();
        botParty.start();
        bot.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QCOMPARE(a.addContact(botParty.account, QStringLiteral("Bot")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(botParty.address())->publickey.has_value(), wait);
        ChatProvider& chat = a.openChat(botParty.address());

        QCOMPARE(chat_sends::text(a.input(chat), QStringLiteral("ping 1")), QString());
        // The text is stored at once and built when the client is level; the payment may take
        // the records only after the text has taken its own and they came back.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(chat.messages().cbegin(), chat.messages().cend(),
                                             [](const ChatMessageItem& m) {
                                                 return m.isSent() && m.delivery >= int(SendItem::State::onLedger)
                                                     && m.delivery != int(SendItem::State::notDelivered);
                                             }),
                                 wait);
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= 40'000'000 && a.reservedRows() == 0, wait);
        QCOMPARE(chat_sends::pay(a.input(chat), 50'000'000, 1), QString());
        // The bot has no key of A at first: it asks the node for it, then answers both.
        QTRY_COMPARE_WITH_TIMEOUT(bot.repliesSent(), qint64(2), wait);
        QTRY_COMPARE_WITH_TIMEOUT(chat.messages().size(), 4, wait);
        QStringList received;
        for (const ChatMessageItem& m : chat.messages())
            if (!m.isSent())
                received.append(m.text.value_or(QString()));
        received.sort();
        QCOMPARE(received, (QStringList{QStringLiteral("Thank you for the $0.05!"), QStringLiteral("ping 1")}));

        // Nothing is answered twice, also not after the bot restarts on the same state file.
        EchoBot again(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                      botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        again.start();
        QTest::qWait(1500);
        QCOMPARE(again.repliesSent(), qint64(0));
        QCOMPARE(again.waitingReplies(), 0);
        QCOMPARE(bot.repliesSent(), qint64(2));
        QCOMPARE(chat.messages().size(), 4);
    }

    // The node refuses the bot's answer twice, then takes it: the bot sends the same
    // transaction again each time (never a new one on a refusal), and the text is echoed once.
    void theBotSendsARefusedAnswerAgainAsTheSameTransaction()
    {
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party botParty(fixtures::accountCPkcs8(), node->endpoint(), Party::Threads::single);
        EchoBot::Config config;
        config.refusedRetryMs = 300;
        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")), config);
        QList<QByteArray> botUploads;
        connect(node.get(), &DevnodeServer::packetReceived, this, [&](quint64 id, int cmd, const QByteArray& payload) {
            if (cmd != 193 || node->addressOf(id) != botParty.address())
                return;
            botUploads.append(TxRecord::transactionId(payload));
            // Looked at before the node answers: refused twice, then taken.
            node->setRefusePercent(botUploads.size() <= 2 ? 100 : 0);
        });
        a.start();
        botParty.start();
        bot.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QCOMPARE(a.addContact(botParty.account, QStringLiteral("Bot")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(botParty.address())->publickey.has_value(), wait);
        ChatProvider& chat = a.openChat(botParty.address());
        QCOMPARE(chat_sends::text(a.input(chat), QStringLiteral("echo me once")), QString());
        auto echoes = [&] {
            return std::count_if(chat.messages().cbegin(), chat.messages().cend(), [](const ChatMessageItem& m) {
                return !m.isSent() && m.text == QStringLiteral("echo me once");
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(echoes(), 1, wait);
        QVERIFY(botUploads.size() >= 3);
        QCOMPARE(QSet<QByteArray>(botUploads.cbegin(), botUploads.cend()).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bot.waitingReplies(), 0, wait);
        QTest::qWait(1000); // a second answer would have reached the chat by now
        QCOMPARE(echoes(), 1);
        QCOMPARE(bot.repliesSent(), qint64(1));
    }

    void theBotAnswersABurstFromOneRecord()
    {
        // Texts arriving faster than the bot's change comes back: each answer after the first
        // has to wait for the change of the one before, and none may be lost or reordered.
        startNode();
        Party a(fixtures::accountAPkcs8(), node->endpoint());
        Party botParty(fixtures::accountCPkcs8(), node->endpoint(), Party::Threads::single);
        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        QSignalSpy replied(&bot, &EchoBot::replied);
        a.start();
        botParty.start();
        bot.start();
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() >= dollar, wait);
        QTRY_VERIFY_WITH_TIMEOUT(botParty.payableBalance() >= dollar, wait);

        // A splits its gift so that its own texts go out together, not one per change.
        constexpr int burst = 4;
        ContactModel self;
        self.address = a.address();
        self.publickey = a.account.publicKeyX509;
        QCOMPARE(a.send([&](MessageService& m) { return m.sendPayment(burst * 50'000'000, self, burst); }),
                 std::nullopt);
        auto payableOutputs = [](Party& p) {
            int n = 0;
            for (const Payment& pay : p.db->recordDao().getPayable(p.currentFloor()))
                if (pay.value >= MessageService::textNeed)
                    ++n;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(payableOutputs(a) > burst && a.reservedRows() == 0, wait);

        QCOMPARE(a.addContact(botParty.account, QStringLiteral("Bot")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(botParty.address())->publickey.has_value(), wait);
        ChatProvider& chat = a.openChat(botParty.address());
        // The bot holds its gift alone: one record to pay every answer from.
        QCOMPARE(payableOutputs(botParty), 1);

        QStringList sent;
        for (int i = 1; i <= burst; ++i) {
            sent.append(QStringLiteral("burst %1").arg(i));
            QCOMPARE(chat_sends::text(a.input(chat), sent.last()), QString());
        }
        QTRY_COMPARE_WITH_TIMEOUT(bot.repliesSent(), qint64(burst), wait);
        QTRY_COMPARE_WITH_TIMEOUT(chat.messages().size(), 2 * burst, wait);
        QCOMPARE(bot.waitingReplies(), 0);
        QStringList order;
        for (const QList<QVariant>& args : replied)
            order.append(args.at(1).toString());
        QCOMPARE(order, sent);
        // A sees the echoes in the order written.
        QList<ChatMessageItem> echoes;
        for (const ChatMessageItem& m : chat.messages())
            if (!m.isSent())
                echoes.append(m);
        std::stable_sort(echoes.begin(), echoes.end(),
                         [](const ChatMessageItem& l, const ChatMessageItem& r) { return l.stamp < r.stamp; });
        QStringList received;
        for (const ChatMessageItem& m : echoes)
            received.append(m.text.value_or(QString()));
        QCOMPARE(received, sent);
    }

    void theBotAnswersRowsArrivingAfterAForkUndidTheNewest()
    {
        // SQLite numbers a new row one above the highest present: once a fork has deleted the
        // newest rows, the next ones take numbers the bot has already looked past.
        Party a(fixtures::accountAPkcs8(), QStringLiteral("127.0.0.1:9"));
        Party botParty(fixtures::accountCPkcs8(), QStringLiteral("127.0.0.1:9"), Party::Threads::single);
        // The account without the client: no node, no floors, only the rows written here.
        QVERIFY(botParty.security->init());
        EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages,
                    botParty.dir.filePath(QStringLiteral("bot_answered.txt")));
        bot.start();
        RecordDao& records = botParty.db->recordDao();
        auto textFromA = [&](char id, const QString& text, qint64 floor) {
            RecordModel r;
            r.txid = QByteArray(36, id);
            r.floor = floor;
            r.recipient = botParty.address();
            r.sender = a.address();
            r.stamp = 1'700'000'000'000 + id;
            r.value = 10'000'000;
            r.encrypted = MessageCodec::encryptChunks(text.toUtf8(), botParty.account.publicKey);
            QVERIFY(r.encrypted);
            QVERIFY(records.insert(r) > 0);
            // What the client announces after storing rows; with no connection and no key of A,
            // the answers stay waiting.
            Q_EMIT botParty.client->onDataChanged(LedgerUpdate{});
        };
        textFromA('1', QStringLiteral("before the fork"), 7);
        QTRY_COMPARE_WITH_TIMEOUT(bot.waitingReplies(), 1, wait);
        records.deleteFloor(7);
        textFromA('2', QStringLiteral("after the fork"), 8);
        QTRY_COMPARE_WITH_TIMEOUT(bot.waitingReplies(), 2, 5000);
        // A pause, not a wait: the fork must not make the bot send its answers.
        QTest::qWait(200);
        QCOMPARE(bot.waitingReplies(), 2);
        QCOMPARE(bot.repliesSent(), qint64(0));
    }

    // How far the first bot got before it stopped: all the way; killed after the queue had
    // stored the answer but before the answered-ids file said so; killed before the queue had
    // stored it.
    void anAnswerStoredBeforeARestartIsKeptOnce_data()
    {
        QTest::addColumn<bool>("markLost");
        QTest::addColumn<bool>("rowLost");
        QTest::newRow("stopped") << false << false;
        QTest::newRow("killed before the mark") << true << false;
        QTest::newRow("killed before the queue") << true << true;
    }

    void anAnswerStoredBeforeARestartIsKeptOnce()
    {
        // The answer is in the queue while the bot has no connection; the bot then stops. The
        // next bot on the same folder must neither lose it nor queue it a second time.
        QFETCH(bool, markLost);
        QFETCH(bool, rowLost);
        Party a(fixtures::accountAPkcs8(), QStringLiteral("127.0.0.1:9"));
        Party botParty(fixtures::accountCPkcs8(), QStringLiteral("127.0.0.1:9"), Party::Threads::single);
        QVERIFY(botParty.security->init());
        ContactModel sender;
        sender.address = a.address();
        sender.publickey = a.account.publicKeyX509;
        botParty.db->contactDao().insertOrReplace(sender);
        RecordDao& records = botParty.db->recordDao();
        RecordModel money;
        money.txid = QByteArray(36, 'm');
        money.floor = 3;
        money.recipient = botParty.address();
        money.sender = QByteArray(32, '\0');
        money.stamp = 1'700'000'000'000;
        money.value = dollar;
        QVERIFY(records.insert(money) > 0);
        RecordModel text;
        text.txid = QByteArray(36, 't');
        text.floor = 4;
        text.recipient = botParty.address();
        text.sender = a.address();
        text.stamp = 1'700'000'000'001;
        text.value = 10'000'000;
        text.encrypted = MessageCodec::encryptChunks(QByteArrayLiteral("kept"), botParty.account.publicKey);
        QVERIFY(text.encrypted);
        QVERIFY(records.insert(text) > 0);
        const QString state = botParty.dir.filePath(QStringLiteral("bot_answered.txt"));
        {
            EchoBot bot(*botParty.db, *botParty.security, *botParty.client, *botParty.messages, state);
            bot.start();
            QTRY_COMPARE_WITH_TIMEOUT(bot.repliesSent(), qint64(1), wait);
            QCOMPARE(bot.waitingReplies(), 1); // stored, waiting for the connection
        }
        if (markLost) {
            // What a kill leaves: the lines written before the moment of the kill.
            QFile f(state);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QList<QByteArray> lines = f.readAll().split('\n');
            f.close();
            QCOMPARE(lines.removeAll(QByteArray(36, 't').toHex()), 1);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(lines.join('\n'));
            f.close();
            if (rowLost)
                botParty.db->sendQueueDao().remove(botParty.db->sendQueueDao().items(false).first().id);
        }
        EchoBot again(*botParty.db, *botParty.security, *botParty.client, *botParty.messages, state);
        again.start();
        // A pause, not a wait: an answer sent twice would be out by now.
        QTest::qWait(500);
        QCOMPARE(again.repliesSent(), qint64(rowLost ? 1 : 0));
        QCOMPARE(again.waitingReplies(), 1);
        const QList<SendItem> items = botParty.db->sendQueueDao().items(true);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().contact, a.address());
        QCOMPARE(items.first().body, QByteArrayLiteral("kept"));
        QCOMPARE(items.first().state, SendItem::State::waiting);
    }
};

QTEST_GUILESS_MAIN(TstE2eDevnode)
#include "tst_e2e_devnode.moc"
