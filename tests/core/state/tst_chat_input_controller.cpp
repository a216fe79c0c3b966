// The chat's input over a real ledger file and message service: what the user is told when a
// file cannot be sent, when paying is offered, and that one send is out at a time.

#include "core/crypto/rsa_helper.h"
#include "core/database/contact_dao.h"
#include "core/services/attachment_safety.h"
#include "core/services/message_service.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "support/chat_sends.h"
#include "support/direct_sender.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"
#include "support/send_outcomes.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using messaging::Party;

namespace {

// Keeps every send out until the test answers it, as a slow engine would.
class HeldSender : public MessageSender
{
public:
    // Callbacks wait here in the order the sends came in; a test takes one out and calls it to
    // finish that send.
    QList<Done> held;
    // A log of what reached the sender. Entries stay after a send is answered, so a send refused
    // by the input shows up as an entry that is missing here.
    QStringList kinds;
    // Storing the callback and returning at once is what keeps the input busy: nothing finishes
    // until the test calls the stored function.
    void requestTextMessage(const ContactModel&, const QString&, QObject*, Done done) override
    {
        kinds << QStringLiteral("text");
        held << std::move(done);
    }
    void requestPayment(qint64, const ContactModel&, int, QObject*, Done done) override
    {
        kinds << QStringLiteral("payment");
        held << std::move(done);
    }
    void requestFileAttachment(const ContactModel&, const QByteArray&, const QString&, const QString&, QObject*,
                               Done done) override
    {
        kinds << QStringLiteral("attachment");
        held << std::move(done);
    }
};

} // namespace

// Each test gets a fresh account A with B as its contact, and an input that sends through the real
// message service. Tests that need to decide when and how a send ends call openWith again with a
// HeldSender. Refusals by the input itself show as a false return, usually with a notice; failures
// found after a send was accepted arrive as the first argument of the matching finished signal,
// where an empty string means success.
class TestChatInputController : public QObject
{
    Q_OBJECT

private:
    // The members are declared in the order they are built, each on top of earlier ones, so the
    // default destruction order also takes the dependents down first.
    std::unique_ptr<Party> a;
    AccountModel b;
    std::unique_ptr<MessageService> service;
    std::unique_ptr<messaging::DirectSender> sender;
    std::unique_ptr<ChatProvider> chat;
    std::unique_ptr<ChatInputController> input;

    // Builds the chat and the input over it for the given sender. The parameter hides the member
    // of the same name, which lets a test pass its own local sender.
    void openWith(MessageSender& sender)
    {
        chat = std::make_unique<ChatProvider>(a->db(), a->security(), b.addressHash);
        input = std::make_unique<ChatInputController>(a->db(), sender, *chat, chat_sends::english);
        // The history loads asynchronously; this runs the event loop until it is done, so that
        // tests start from a settled chat.
        QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoading(), 20000);
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // the money or the outbox of another.
    void init()
    {
        a = std::make_unique<Party>(fixtures::accountAPkcs8());
        b = fixtures::accountB();
        a->addContact(b);
        service = std::make_unique<MessageService>(a->db(), a->security());
        // A constant floor keeps the sends independent of any live value.
        service->setFloorSource([] { return 100; });
        sender = std::make_unique<messaging::DirectSender>(*service);
        openWith(*sender);
    }
    // Tears down in the reverse order of init: the input goes before the chat and sender it was
    // given, and the party with its database goes last.
    void cleanup()
    {
        input.reset();
        chat.reset();
        sender.reset();
        service.reset();
        a.reset();
    }

    // The rows sit on both sides of the limit: the threshold itself counts as enough, one unit
    // less does not.
    void payOffered_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<bool>("offered");
        QTest::newRow("nothing") << qint64(0) << false;
        QTest::newRow("one unit below") << ChatInputController::payThreshold - 1 << false;
        QTest::newRow("at the threshold") << ChatInputController::payThreshold << true;
        QTest::newRow("above") << ChatInputController::payThreshold + 1 << true;
    }
    void payOffered()
    {
        QFETCH(qint64, balance);
        QFETCH(bool, offered);
        QCOMPARE(ChatInputController::offersPayment(balance), offered);
    }

    void fileFailures_data()
    {
        QTest::addColumn<QString>("file"); // "" for a missing file
        // Also selects what is put on disk: a negative size makes a folder, while zero goes with
        // the empty name, for which nothing is created.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown"); // the start of the notice; "" for none
        const QString tooBig = chat_sends::english("attachment_too_big");
        const QString unreadable = chat_sends::english("attachment_unreadable");
        // One byte over the limit is the smallest size that must be refused. A picked file is
        // named in the notice, a pasted one is not.
        QTest::newRow("picked, too big") << "huge.bin" << qint64(AttachmentSafety::maxSendBytes + 1) << false
                                         << tooBig + ": huge.bin";
        QTest::newRow("pasted, too big") << "huge.bin" << qint64(AttachmentSafety::maxSendBytes + 1) << true << tooBig;
        QTest::newRow("picked, gone") << "" << qint64(0) << false << unreadable;
        QTest::newRow("pasted, gone") << "" << qint64(0) << true << unreadable;
        // A folder is turned down silently, so the expected notice is empty.
        QTest::newRow("picked, a folder") << "folder" << qint64(-1) << false << "";
    }
    void fileFailures()
    {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        // With money in the account, a refusal here cannot come from a short balance.
        a->addMoney(1'000'000'000);
        QTemporaryDir dir;
        QString path = dir.filePath(file.isEmpty() ? QStringLiteral("gone.txt") : file);
        if (size < 0) {
            QVERIFY(QDir(dir.path()).mkdir(file));
        } else if (!file.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Sets the length without the test having to build that many bytes in memory.
            QVERIFY(f.resize(size));
        }
        // The spies must be connected before the call, because the notice is expected to be there
        // as soon as the call returns.
        QSignalSpy notices(input.get(), &ChatInputController::notice);
        QSignalSpy finished(input.get(), &ChatInputController::attachmentSendFinished);
        const QUrl url = QUrl::fromLocalFile(path);
        QVERIFY(!(pasted ? input->sendPasted(url, {}, {}) : input->sendFile(url)));
        QVERIFY(!input->busy());
        if (shown.isEmpty()) {
            QCOMPARE(notices.count(), 0);
        } else {
            QCOMPARE(notices.count(), 1);
            const QString text = notices.first().first().toString();
            // A file that cannot be read adds the system's words; one too big says only that.
            if (size > 0)
                QCOMPARE(text, shown);
            else
                QVERIFY2(text.startsWith(shown) && text.size() > shown.size(), qPrintable(text));
        }
        // A pause, not a wait: a refused file starts no send.
        QTest::qWait(20);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(a->outbox().size(), 0);
    }

    void pastedPictureTooBig()
    {
        // The picture comes as bytes with an empty URL. The account has no money here, yet the
        // notice is about the size, and it leaves out the name that was passed.
        QSignalSpy notices(input.get(), &ChatInputController::notice);
        QVERIFY(!input->sendPasted(QUrl(), QByteArray(AttachmentSafety::maxSendBytes + 1, 'p'), "pasted.png"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(), chat_sends::english("attachment_too_big"));
    }

    // No type is handed to the input, so it has to come from the file itself. The rows cover a
    // name with a space and an extension in capitals.
    void fileIsSentUnderItsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("type");
        QTest::newRow("picked") << "holiday v2.jpeg" << false << "image/jpeg";
        QTest::newRow("dropped among web addresses") << "REPORT.PDF" << true << "application/pdf";
    }
    void fileIsSentUnderItsName()
    {
        QFETCH(QString, name);
        QFETCH(bool, dropped);
        QFETCH(QString, type);
        a->addMoney(1'000'000'000);
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'w'));
        // Closing flushes the buffered bytes, so the input finds the full 1000 on disk.
        f.close();
        const QUrl url = QUrl::fromLocalFile(f.fileName());
        QSignalSpy finished(input.get(), &ChatInputController::attachmentSendFinished);
        // The web address comes first in the dropped list, so the input has to look past it to
        // find the local file.
        QVERIFY(dropped ? input->sendDropped({QUrl("https://example.invalid/x.png"), url}) : input->sendFile(url));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), QString());
        QCOMPARE(a->outbox().size(), 1);
        const auto up = messaging::decodeUpload(a->outbox().first());
        // The metadata is encrypted for the recipient, hence B's private key. Only its start is
        // compared; for the picked row that is name=holiday v2.jpeg, type=image/jpeg and
        // length=1000, one per line.
        const auto meta = RsaHelper::decryptByPrivateKey(*up.outputs[0].text, b.privateKey);
        QVERIFY(meta);
        QVERIFY2(meta->startsWith(("name=" + name + "\ntype=" + type + "\nlength=1000\n").toUtf8()), meta->constData());
        // With no local file in the list there is nothing to send, and the drop is refused.
        QVERIFY(!input->sendDropped({QUrl("https://example.invalid/only.png")}));
    }

    void oneSendAtATime_data()
    {
        QTest::addColumn<QString>("first");
        // A default SendOutcome means success and pairs with an empty error. A refusal is turned
        // into the user's words, with its detail, such as "disk is full", put after the colon.
        QTest::addColumn<SendOutcome>("answer"); // what the sender answers
        QTest::addColumn<QString>("error");      // what the chat says of it
        QTest::newRow("text, queued") << "text" << SendOutcome() << "";
        QTest::newRow("payment, refused")
            << "payment" << refused(SendRefusal::paymentInsufficient) << "Insufficient available balance";
        QTest::newRow("payment, not stored") << "payment" << refused(SendRefusal::paymentNotStored, "disk is full")
                                             << "Could not store the payment: disk is full";
        QTest::newRow("attachment, queued") << "attachment" << SendOutcome() << "";
        QTest::newRow("attachment, too big")
            << "attachment" << refused(SendRefusal::fileTooBig) << "File size exceeds limit (24MB)";
    }
    void oneSendAtATime()
    {
        QFETCH(QString, first);
        QFETCH(SendOutcome, answer);
        QFETCH(QString, error);
        HeldSender sender;
        openWith(sender);
        // Starts a send of the given kind and returns whether the input accepted it, so one helper
        // serves the first send, the refused ones and the next.
        auto start = [&](const QString& kind) {
            if (kind == "text")
                return input->sendText("hello");
            if (kind == "payment")
                return input->pay(100'000'000, 1);
            return input->sendPasted(QUrl(), "bytes", "b.bin");
        };
        QSignalSpy busy(input.get(), &ChatInputController::busyChanged);
        QSignalSpy notices(input.get(), &ChatInputController::notice);
        QSignalSpy texts(input.get(), &ChatInputController::textSendFinished);
        QSignalSpy payments(input.get(), &ChatInputController::paymentSendFinished);
        QSignalSpy attachments(input.get(), &ChatInputController::attachmentSendFinished);
        QVERIFY(start(first));
        QVERIFY(input->busy());
        QCOMPARE(busy.count(), 1);
        // Every kind is refused while one is out, and the user is told so.
        for (const char* kind : {"text", "payment", "attachment"}) {
            // The kind already under way is tried too, so a second send of the same kind is
            // covered as well as the mixed pairs.
            QVERIFY2(!start(QString::fromLatin1(kind)), kind);
            QCOMPARE(notices.last().first().toString(), chat_sends::english("send_busy"));
        }
        // Still a single entry: the three refused attempts stopped at the input and did not reach
        // the sender.
        QCOMPARE(sender.kinds, QStringList{first});
        // A pause, not a wait: the held send keeps the input busy.
        QTest::qWait(20);
        QVERIFY(input->busy());

        // Answers the send directly, without the event loop, so the checks below rely on the input
        // clearing its busy state inside the callback. busyChanged then stands at two: one for the
        // start, one for the end.
        sender.held.takeFirst()(answer);
        QVERIFY(!input->busy());
        QCOMPARE(busy.count(), 2);
        QSignalSpy& finished = first == "text" ? texts : first == "payment" ? payments : attachments;
        // The sum shows that the other two kinds stayed silent; the next line shows that the one
        // signal came from the right kind.
        QCOMPARE(texts.count() + payments.count() + attachments.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toString(), error);
        // The next send starts.
        QVERIFY(start("text"));
        QVERIFY(input->busy());
    }

    void blankTextIsNotSent()
    {
        HeldSender sender;
        openWith(sender);
        QSignalSpy notices(input.get(), &ChatInputController::notice);
        // Text made only of spaces, tabs and line breaks is ignored without a notice and leaves
        // the input free, so the following send is accepted.
        QVERIFY(!input->sendText(QStringLiteral("  \n\t ")));
        QVERIFY(!input->busy());
        QVERIFY(sender.kinds.isEmpty());
        QCOMPARE(notices.count(), 0);
        QVERIFY(input->sendText(QStringLiteral("  trimmed \n")));
        QCOMPARE(sender.kinds, QStringList{"text"});
    }

    // ------------------------------------------------------------ through the message service

    void sends()
    {
        // The helper gives back the error text, empty on success. The account has no money yet, so
        // the first text fails and the input must be free again afterwards.
        QCOMPARE(chat_sends::text(*input, "hi"), QStringLiteral("Insufficient available balance (Need $0.03)"));
        QVERIFY(!input->busy());
        a->addMoney(1'000'000'000);
        a->addMoney(1'000'000'000);
        QCOMPARE(chat_sends::text(*input, "hi"), QString());
        // The limit applies to each slice: 10'000'000 in one slice is too small, while 100'000'000
        // in two gives 50'000'000 each and passes.
        QCOMPARE(chat_sends::pay(*input, 10'000'000, 1),
                 QStringLiteral("Each payment slice must be greater than $0.01"));
        QCOMPARE(chat_sends::pay(*input, 100'000'000, 2), QString());
        // One text and one payment went out; the two failed attempts left nothing in the outbox.
        QCOMPARE(a->outbox().size(), 2);
    }

    void contactKeyArrivingLater()
    {
        const QByteArray stranger = fixtures::accountC().addressHash;
        // The contact is stored without a public key, so there is nothing to encrypt to yet.
        a->addContact(stranger, std::nullopt);
        a->addMoney(1'000'000'000);
        // A separate chat and input are needed because those from init talk to B. The input is
        // declared second, so it is destroyed before the chat it uses.
        ChatProvider p(a->db(), a->security(), stranger);
        ChatInputController in(a->db(), *sender, p, chat_sends::english);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isLoading(), 20000);
        QCOMPARE(chat_sends::text(in, "hi"), QStringLiteral("Waiting for contact public key"));
        // The key is written straight to the database, and the same chat and input then send
        // without being reopened, so a key seen as absent at opening must not be held on to.
        a->db().contactDao().setPublicKey(stranger, fixtures::accountC().publicKeyX509);
        QCOMPARE(chat_sends::text(in, "hi"), QString());
    }

    void attachmentSend()
    {
        a->addMoney(1'000'000'000);
        QSignalSpy finished(input.get(), &ChatInputController::attachmentSendFinished);
        QVERIFY(input->sendAttachment(QByteArray(500'000, 'x'), "doc.pdf", "application/pdf"));
        QVERIFY(input->busy());
        QVERIFY(!input->sendAttachment("y", "y.txt", "text/plain")); // one at a time
        QVERIFY(!input->sendText("meanwhile"));                      // nor a text or a payment beside it
        QVERIFY(!input->pay(100'000'000, 1));
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.first().first().toString(), QString());
        QVERIFY(!input->busy());
        // Only the first attachment was uploaded; the attempts made while it was out added
        // nothing.
        QCOMPARE(a->outbox().size(), 1);

        // Unlike a file that is too big, an empty one is accepted at first and its error comes
        // through the finished signal. The spy still holds the earlier result, so the last entry
        // is read.
        QVERIFY(input->sendAttachment(QByteArray(), "empty.txt", "text/plain"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().first().toString(), QStringLiteral("The file is empty"));
    }
};

// Runs the tests with an event loop but no GUI, which the waits above depend on.
QTEST_GUILESS_MAIN(TestChatInputController)
#include "tst_chat_input_controller.moc"
