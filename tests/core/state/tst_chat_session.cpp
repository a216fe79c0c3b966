// A chat opened through the composition root, over a temporary profile and a scripted loopback
// server that hands out floors: a message in a floor the engine stores shows in the chat's list,
// a send the engine queues shows as its bubble, the pay button follows the connection and the
// day headers the language; once the session is closed, none of that reaches the chat any more.

#include "support/sync_test_env.h"

#include "core/database/contact_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/chat_input_controller.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_session.h"
#include "core/state/language.h"
#include "core/state/sync_status.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace sync_chain;
using sync_test::Env;

namespace {

// Answers every query for the floors after the asker's with the rest of the chain.
void serveChain(FakeServer& server, const Chain& chain)
{
    server.setHandler([&chain](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor < chain.top())
            s.send(Protocol::cmdBlockBundle, chain.bundle(floor + 1, chain.top()));
    });
}

// A new floor holding a plain text from `from` to `to` that also pays it, announced to the client.
void announceMessage(FakeServer& server, Chain& chain, const QByteArray& to, const QByteArray& from,
                     const QByteArray& text)
{
    const qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const int floor = chain.addFloor(txRecord({txOut(to, from, 1'000'000'000, stamp, 0, {}, text)}));
    server.send(Protocol::cmdFloorAnnouncement, announcement(floor, chain.hashOf(floor - 1)));
}

QStringList texts(const ChatProvider& chat)
{
    QStringList out;
    for (const ChatMessageItem& m : chat.messages())
        out << m.text.value_or(QString());
    return out;
}

// Queues a text to `contact` through the engine itself, not through the chat; true once stored.
bool queueThroughEngine(AppContext& context, const ContactModel& contact, const QString& text)
{
    std::optional<bool> stored;
    context.syncEngine().requestTextMessage(contact, text, &context,
                                            [&stored](const SendOutcome& outcome) { stored = !outcome; });
    return QTest::qWaitFor([&] { return stored.has_value(); }, 10000) && *stored;
}

// Everything posted to the UI thread's queue so far has been handled.
bool drained()
{
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return reached; }, 10000);
}

} // namespace

class TestChatSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsUntilClosed()
    {
        Env env;
        Chain chain;
        serveChain(env.server, chain);
        const AccountModel b = fixtures::accountB();
        ContactModel friendB;
        friendB.address = b.addressHash;
        friendB.publickey = b.publicKeyX509;
        env.db->contactDao().insertOrReplace(friendB);

        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        options.client = sync_test::fastConfig(env.server.endpoint());
        AppContext context(*env.db, *env.prefs, std::move(options));
        context.init();
        const SyncStatus& status = context.syncStatus();
        QTRY_COMPARE_WITH_TIMEOUT(status.status(), ConnectionStatus::connected, 10000);

        QVERIFY(!context.openChat(b.addressHash.left(31)));
        const std::unique_ptr<ChatSession> session = context.openChat(b.addressHash);
        QVERIFY(session);
        ChatProvider& chat = session->provider();
        ChatInputController& input = session->input();
        QCOMPARE(chat.contactAddress(), b.addressHash);
        QTRY_VERIFY_WITH_TIMEOUT(!chat.isLoading(), 10000);
        QCOMPARE(chat.rowCount(), 0);
        QCOMPARE(input.payUnavailable(), QString());

        // The day headers follow the program's language.
        Language& language = context.language();
        const QString first = language.locale();
        const QString other = first == QStringLiteral("en") ? QStringLiteral("zh") : QStringLiteral("en");
        QCOMPARE(chat.language(), first);
        language.setLocale(other);
        QCOMPARE(chat.language(), other);

        // A message the engine stores reaches the list by the engine's report alone.
        announceMessage(env.server, chain, env.me(), b.addressHash, "hello");
        QTRY_COMPARE_WITH_TIMEOUT(texts(chat), QStringList{QStringLiteral("hello")}, 10000);

        // A send queued by the engine shows as its bubble.
        QVERIFY(queueThroughEngine(context, friendB, QStringLiteral("before")));
        QTRY_COMPARE_WITH_TIMEOUT(texts(chat), (QStringList{QStringLiteral("before"), QStringLiteral("hello")}), 10000);

        // The pay button follows the connection: off while it is gone, on again once back.
        const QString offline = language.tr(QStringLiteral("pay_unavailable_offline"));
        env.server.dropClient();
        QTRY_COMPARE_WITH_TIMEOUT(input.payUnavailable(), offline, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(input.payUnavailable(), QString(), 10000);

        session->close();
        QVERIFY(session->closed());
        const QStringList shown = texts(chat);

        language.setLocale(first);
        QCOMPARE(chat.language(), other);

        // Neither the queue's nor the ledger's reports reach the closed chat: the send queued
        // now would show as a bubble at the next look at the queue, which every report makes.
        QSignalSpy queueChanged(&context.syncEngine(), &SyncEngine::sendQueueChanged);
        QVERIFY(queueThroughEngine(context, friendB, QStringLiteral("after")));
        QTRY_VERIFY_WITH_TIMEOUT(!queueChanged.isEmpty(), 10000);
        announceMessage(env.server, chain, env.me(), b.addressHash, "late");
        // The status takes the floor from the same report the chat would have been given.
        QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), qint64(2), 10000);
        QVERIFY(drained());
        QCOMPARE(texts(chat), shown);

        // Nor does the connection: the pay button keeps what it said when the chat closed.
        env.server.dropClient();
        QTRY_VERIFY_WITH_TIMEOUT(status.status() != ConnectionStatus::connected, 10000);
        QVERIFY(drained());
        QCOMPARE(input.payUnavailable(), QString());
    }
};

QTEST_GUILESS_MAIN(TestChatSession)
#include "tst_chat_session.moc"
