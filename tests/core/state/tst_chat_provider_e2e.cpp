// The road of a message through the real ledger code: A's chat sends, the upload from A's outbox
// goes into a floor, the floor is processed by A's and B's sync clients, and both chats show it
// (B as received, A as sent), with the money moved by what the message costs.

#include "core/services/message_codec.h"
#include "core/services/message_service.h"
#include "core/state/chat_provider.h"
#include "support/chat_sends.h"
#include "support/direct_sender.h"
#include "support/fixture_keys.h"
#include "support/messaging_ledger.h"
#include "support/messaging_party.h"

#include <QSignalSpy>
#include <QTest>

using messaging::Ledger;
using messaging::Party;

namespace {

constexpr qint64 kDollar = 1'000'000'000;

QStringList texts(const ChatProvider& p)
{
    QStringList out;
    for (const ChatMessageItem& m : p.messages())
        out << (m.isAttachment ? QStringLiteral("file:") + m.fileName.value_or(QString()) : m.text.value_or(QString()));
    return out;
}

} // namespace

class TestChatProviderE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textAttachmentsAndPayment()
    {
        Party a(fixtures::accountAPkcs8());
        Party b(fixtures::accountBPkcs8());
        a.addContact(b.account()); // A added B and has its key; B knows nothing of A yet

        Ledger ledger;
        TovinClient& clientA = ledger.addClient(a);
        TovinClient& clientB = ledger.addClient(b);

        // A is given four outputs of $5 in floor 1 by nobody; five more floors make them payable.
        QList<QByteArray> gifts;
        for (int i = 0; i < 4; ++i)
            gifts.append(sync_chain::txOut(a.address(), QByteArray(32, 0), 5 * kDollar, 1000 + i));
        QVERIFY(ledger.mine({sync_chain::txRecord(gifts)}));
        QVERIFY(ledger.mineEmpty(5));
        QCOMPARE(clientA.balance(), 20 * kDollar);
        QCOMPARE(clientA.payableBalance(), 20 * kDollar);
        QCOMPARE(clientB.balance(), 0);

        MessageService serviceA(a.db(), a.security());
        serviceA.setFloorSource([&clientA] { return clientA.currentFloor(); });
        ChatProvider chatA(a.db(), a.security(), b.address());
        ChatProvider chatB(b.db(), b.security(), a.address());
        messaging::DirectSender senderA(serviceA);
        ChatInputController inputA(a.db(), senderA, chatA, chat_sends::english);
        connect(&clientA, &TovinClient::onDataChanged, &chatA, &ChatProvider::refresh, Qt::QueuedConnection);
        connect(&clientB, &TovinClient::onDataChanged, &chatB, &ChatProvider::refresh, Qt::QueuedConnection);
        QTRY_VERIFY(!chatA.isLoading() && !chatB.isLoading());
        QCOMPARE(chatA.rowCount(), 0);
        QCOMPARE(chatB.rowCount(), 0);

        // ---- a text
        QCOMPARE(chat_sends::text(inputA, QStringLiteral("Hello B, 你好")), QString());
        const QList<QByteArray> text = ledger.takeUploads(a);
        QCOMPARE(text.size(), 1);
        // Nothing shows before the server has taken it.
        QTest::qWait(20);
        QCOMPARE(chatA.rowCount(), 0);
        QVERIFY(ledger.mine(text));

        QTRY_COMPARE_WITH_TIMEOUT(chatB.rowCount(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(chatA.rowCount(), 1, 20000);
        QCOMPARE(chatB.messages()[0].text, QStringLiteral("Hello B, 你好"));
        QVERIFY(!chatB.messages()[0].isSent());
        QCOMPARE(chatA.messages()[0].text, QStringLiteral("Hello B, 你好"));
        QVERIFY(chatA.messages()[0].isSent());
        // The contact got $0.01, the server kept $0.01: A is $0.02 poorer.
        QCOMPARE(clientB.balance(), 10'000'000);
        QCOMPARE(clientA.balance(), 20 * kDollar - 20'000'000);

        // ---- a picture (shown inline) and a PDF (decrypted when asked for)
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(40'000, 'i');
        const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(120'000, 'p');
        QSignalSpy sent(&inputA, &ChatInputController::attachmentSendFinished);
        QVERIFY(inputA.sendAttachment(png, QStringLiteral("cat.png"), QStringLiteral("image/png")));
        QVERIFY(sent.wait(20000));
        QVERIFY(inputA.sendAttachment(pdf, QStringLiteral("Report.PDF"), QStringLiteral("application/pdf")));
        QVERIFY(sent.wait(20000));
        QCOMPARE(sent.at(0).first().toString(), QString());
        QCOMPARE(sent.at(1).first().toString(), QString());
        const QList<QByteArray> files = ledger.takeUploads(a);
        QCOMPARE(files.size(), 2);
        QVERIFY(ledger.mine(files));

        QTRY_COMPARE_WITH_TIMEOUT(chatB.rowCount(), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(chatA.rowCount(), 3, 20000);
        for (ChatProvider* chat : {&chatA, &chatB}) {
            int picture = -1;
            int document = -1;
            for (int i = 0; i < chat->rowCount(); ++i) {
                if (chat->messages()[i].fileName == QStringLiteral("cat.png"))
                    picture = i;
                if (chat->messages()[i].fileName == QStringLiteral("Report.PDF"))
                    document = i;
            }
            QVERIFY(picture >= 0 && document >= 0);
            QCOMPARE(chat->messages()[picture].fileData, std::optional<QByteArray>(png));
            QCOMPARE(chat->messages()[picture].fileLength, std::optional<qint64>(png.size()));
            QCOMPARE(chat->messages()[document].mimeType, QStringLiteral("application/pdf"));
            QVERIFY(!chat->messages()[document].fileData);
            QCOMPARE(chat->messages()[document].isSent(), chat == &chatA);
            QSignalSpy decrypted(chat, &ChatProvider::attachmentDecrypted);
            QVERIFY(chat->decryptAttachment(document) > 0);
            QVERIFY(decrypted.wait(20000));
            QCOMPARE(decrypted.first().at(1).toByteArray(), pdf);
        }
        QCOMPARE(clientB.balance(), 10'000'000 + 2 * 100'000'000);
        QCOMPARE(clientA.balance(), 20 * kDollar - 20'000'000 - 2 * 200'000'000);

        // ---- $1.00 in three slices
        QCOMPARE(chat_sends::pay(inputA, kDollar, 3), QString());
        const QList<QByteArray> payment = ledger.takeUploads(a);
        QCOMPARE(payment.size(), 1);
        QVERIFY(ledger.mine(payment));
        QTRY_COMPARE_WITH_TIMEOUT(chatB.rowCount(), 6, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(chatA.rowCount(), 4, 20000);
        QCOMPARE(texts(chatB).mid(0, 3), (QStringList{"RX-0.33", "RX-0.33", "RX-0.33"}));
        QCOMPARE(texts(chatA).first(), QStringLiteral("TX-1.00"));
        QVERIFY(chatA.messages().first().isSent());
        QVERIFY(!chatB.messages().first().isSent());
        // Consecutive stamps: slices t, t+1, t+2; A's change t+3.
        QCOMPARE(chatB.messages()[0].stamp, chatB.messages()[2].stamp + 2);
        QCOMPARE(chatA.messages()[0].stamp, chatB.messages()[0].stamp + 1);
        QCOMPARE(clientB.balance(), 210'000'000 + 3 * 333'333'333);
        QCOMPARE(clientA.balance(), 20 * kDollar - 420'000'000 - 999'999'999 - 10'000'000);

        // Every item exactly once, in both chats; B learned of A as a contact from the floor.
        QCOMPARE(texts(chatB),
                 (QStringList{"RX-0.33", "RX-0.33", "RX-0.33", "file:Report.PDF", "file:cat.png", "Hello B, 你好"}));
        QCOMPARE(texts(chatA), (QStringList{"TX-1.00", "file:Report.PDF", "file:cat.png", "Hello B, 你好"}));

        // A reopened chat reads the same from the ledger.
        ChatProvider again(b.db(), b.security(), a.address());
        QTRY_VERIFY(!again.isLoading());
        QCOMPARE(texts(again), texts(chatB));
    }

    void ownContactPendingAndLate()
    {
        Party a(fixtures::accountAPkcs8());
        const AccountModel b = fixtures::accountB();
        const ContactModel me = a.addContact(a.account());
        a.addContact(b);
        Ledger ledger;
        TovinClient& client = ledger.addClient(a);
        QList<QByteArray> gifts;
        for (int i = 0; i < 3; ++i)
            gifts.append(sync_chain::txOut(a.address(), QByteArray(32, 0), 5 * kDollar, 1000 + i));
        QVERIFY(ledger.mine({sync_chain::txRecord(gifts)}));
        QVERIFY(ledger.mineEmpty(5));

        MessageService service(a.db(), a.security());
        service.setFloorSource([&client] { return client.currentFloor(); });
        ChatProvider self(a.db(), a.security(), a.address());
        messaging::DirectSender sender(service);
        ChatInputController selfInput(a.db(), sender, self, chat_sends::english);
        ChatProvider withB(a.db(), a.security(), b.addressHash);
        for (ChatProvider* chat : {&self, &withB})
            connect(&client, &TovinClient::onDataChanged, chat, &ChatProvider::refresh, Qt::QueuedConnection);
        QTRY_VERIFY(!self.isLoading() && !withB.isLoading());

        // A note to oneself comes back as one row with direction 0: shown as received.
        QCOMPARE(chat_sends::text(selfInput, QStringLiteral("remember the milk")), QString());
        const QList<QByteArray> note = ledger.takeUploads(a);
        QCOMPARE(note.size(), 1);
        // First announced unconfirmed (command 193), then inside a floor: one message all along.
        QVERIFY(client.processPacket(Protocol::cmdTransaction, note.first()));
        QTRY_COMPARE_WITH_TIMEOUT(self.rowCount(), 1, 20000);
        QVERIFY(ledger.mine(note));
        // A pause, not a wait: the floor's copy must not add a second row.
        QTest::qWait(50);
        QCOMPARE(self.rowCount(), 1);
        QCOMPARE(self.messages()[0].text, QStringLiteral("remember the milk"));
        QCOMPARE(self.messages()[0].direction, 0);

        // A payment to oneself: the slices show as received, the change note as sent.
        QCOMPARE(chat_sends::pay(selfInput, kDollar, 2), QString());
        QVERIFY(ledger.mine(ledger.takeUploads(a)));
        QTRY_COMPARE_WITH_TIMEOUT(self.rowCount(), 4, 20000);
        QCOMPARE(self.messages()[0].text, QStringLiteral("TX-1.00"));
        QVERIFY(self.messages()[0].isSent());
        for (int i : {1, 2}) {
            QCOMPARE(self.messages()[i].text, QStringLiteral("RX-0.50"));
            QVERIFY(!self.messages()[i].isSent());
        }

        // B writes with a clock an hour behind; the message still appears while the chat is
        // open, placed by its stamp below the newer ones.
        QVERIFY(withB.rowCount() == 0);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QByteArray fromB = *MessageCodec::encryptChunks("sent an hour ago", a.account().publicKey);
        const QByteArray early = *MessageCodec::encryptChunks("just now", a.account().publicKey);
        QVERIFY(ledger.mine(
            {sync_chain::txRecord({sync_chain::txIn(sync_chain::zeros(36)),
                                   sync_chain::txOut(a.address(), b.addressHash, 10'000'000, now, 0, early)})}));
        QTRY_COMPARE_WITH_TIMEOUT(withB.rowCount(), 1, 20000);
        QVERIFY(ledger.mine({sync_chain::txRecord(
            {sync_chain::txIn(sync_chain::zeros(36)),
             sync_chain::txOut(a.address(), b.addressHash, 10'000'000, now - 3'600'000, 0, fromB)})}));
        QTRY_COMPARE_WITH_TIMEOUT(withB.rowCount(), 2, 20000);
        QCOMPARE(withB.messages()[0].text, QStringLiteral("just now"));
        QCOMPARE(withB.messages()[1].text, QStringLiteral("sent an hour ago"));
    }
};

QTEST_GUILESS_MAIN(TestChatProviderE2e)
#include "tst_chat_provider_e2e.moc"
