// The composition root over a temporary profile and a scripted loopback server: what it builds is
// wired end to end (a contact added in the list makes the engine ask the server for its key; a
// change the engine reports reaches the wallet list and the unread total), and a second context
// after the first is gone works on its own.

#include "support/sync_test_env.h"

#include "core/crypto/base58.h"
#include "core/platform/plain_key_protection.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/contacts_provider.h"
#include "core/state/sync_status.h"
#include "core/state/unread_total.h"
#include "core/state/wallet_provider.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using sync_test::Env;

namespace {

const QByteArray friendAddress(32, '\x07');

std::unique_ptr<AppContext> contextOver(Env& env, int keyRequestCycles = 1'000'000)
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    options.client = sync_test::fastConfig(env.server.endpoint());
    // The client's own periodic key requests would hide whether the list's request got through.
    options.client.keyRequestCycles = keyRequestCycles;
    return std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
}

// One payment to the account from the friend, as the sync client stores it.
void storePayment(AppDatabase& db, qint64 stamp)
{
    RecordModel r;
    r.txid = QByteArray(36, char(stamp));
    r.recipient = fixtures::accountA().addressHash;
    r.sender = friendAddress;
    r.stamp = stamp;
    r.value = 10;
    db.recordDao().insert(r);
}

// Whether the two lists have handled the engine's first publication, the one a start makes of
// what the store held. Made before the context starts.
struct Loads
{
    explicit Loads(AppContext& context)
    {
        QObject::connect(&context.syncEngine(), &SyncEngine::onDataChanged, &context, [this] { published = true; });
        QObject::connect(&context.walletProvider(), &WalletProvider::walletChanged, &context,
                         [this] { wallet = wallet || published; });
        QObject::connect(&context.contactsProvider(), &ContactsProvider::contactsChanged, &context,
                         [this] { contacts = contacts || published; });
    }
    bool published = false;
    bool wallet = false;
    bool contacts = false;
};

// Both lists have loaded what the database held at start (nothing to count).
bool settle(AppContext& context, const Loads& loads)
{
    if (!QTest::qWaitFor([&] { return loads.wallet && loads.contacts; }, 10000))
        return false;
    return context.walletProvider().count() == 0 && context.unreadTotal().total() == 0;
}

} // namespace

class TestAppContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addedContactMakesTheEngineAskForItsKey()
    {
        Env env;
        auto context = contextOver(env);
        context->init(); // the account is there: the engine connects
        QVERIFY(env.server.waitForConnections(1));
        env.server.clearReceived();

        const AccountModel b = fixtures::accountB();
        QCOMPARE(context->contactsProvider().addContact(b.address, QStringLiteral("Bea")), QString());
        QVERIFY(env.server.waitForPackets(Protocol::cmdAskPublicKey, 1));
        QCOMPARE(env.server.receivedWith(Protocol::cmdAskPublicKey).first().payload, b.addressHash);
    }

    // What start-up holds until the window's first frame: the engine does not connect and the
    // lists do not load before releaseStart(), and all of it happens after it, once.
    void heldStartWaitsForTheRelease()
    {
        Env env;
        ContactModel c;
        c.address = friendAddress;
        c.tag = QStringLiteral("Friend");
        env.db->contactDao().insertOrReplace(c);
        storePayment(*env.db, 50);
        auto context = contextOver(env);
        context->holdStart();
        QSignalSpy walletLoaded(&context->walletProvider(), &WalletProvider::walletChanged);
        QSignalSpy contactsLoaded(&context->contactsProvider(), &ContactsProvider::contactsChanged);
        context->init();
        // A pause, not a wait: while held, nothing connects or loads.
        QTest::qWait(300);
        QCOMPARE(env.server.connectionCount(), 0);
        QCOMPARE(walletLoaded.size(), 0);
        QCOMPARE(contactsLoaded.size(), 0);
        QCOMPARE(context->unreadTotal().total(), 0);

        context->releaseStart();
        QVERIFY(env.server.waitForConnections(1));
        QTRY_COMPARE_WITH_TIMEOUT(context->walletProvider().count(), 1, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(context->unreadTotal().total(), 1, 2000);
        context->releaseStart();
        // A pause, not a wait: a second release must not connect again.
        QTest::qWait(200);
        QCOMPARE(env.server.connectionCount(), 1);
    }

    // The same wiring in a first context and in a second one made over the same profile after
    // the first is gone: the second's engine reports reach only its own lists.
    void engineReportReachesWalletAndUnreadTotal_data()
    {
        QTest::addColumn<bool>("afterAnother");
        QTest::newRow("first context") << false;
        QTest::newRow("second context after the first") << true;
    }
    void engineReportReachesWalletAndUnreadTotal()
    {
        QFETCH(bool, afterAnother);
        Env env;
        QPointer<WalletProvider> firstWallet;
        if (afterAnother) {
            auto first = contextOver(env);
            Loads firstLoads(*first);
            first->init();
            first->publish();
            QVERIFY(settle(*first, firstLoads));
            firstWallet = &first->walletProvider();
        }
        QVERIFY(!AppContext::published()); // a context going away unpublishes itself
        QVERIFY(firstWallet.isNull());

        auto context = contextOver(env);
        Loads loads(*context);
        context->init();
        context->publish();
        QCOMPARE(AppContext::published(), context.get());
        ContactModel c;
        c.address = friendAddress;
        c.stamp = 1;
        c.lasttime = 1;
        c.tag = QStringLiteral("Friend");
        env.db->contactDao().insertOrReplace(c);
        QVERIFY(settle(*context, loads));
        QSignalSpy totalChanged(&context->unreadTotal(), &UnreadTotal::totalChanged);

        // Rows written behind the lists' back show only once the engine reports a change.
        storePayment(*env.db, 50);
        storePayment(*env.db, 60);
        // A pause, not a wait: rows written behind the lists' back must not show by themselves.
        QTest::qWait(100);
        QCOMPARE(context->walletProvider().count(), 0);
        QCOMPARE(context->unreadTotal().total(), 0);

        QSignalSpy reported(&context->syncEngine(), &SyncEngine::onDataChanged);
        context->syncEngine().forgetLedgerState();
        QVERIFY(reported.wait(2000));
        QTRY_COMPARE_WITH_TIMEOUT(context->walletProvider().count(), 2, 2000);
        // The sums shown are the ones the engine published with the change, the same figure the
        // header shows, not a second reading of the table.
        QCOMPARE(context->walletProvider().totalBalance(), context->syncStatus().balance());
        QTRY_COMPARE_WITH_TIMEOUT(context->unreadTotal().total(), 2, 2000);
        QCOMPARE(totalChanged.size(), 1);
        QCOMPARE(context->syncStatus().currentFloor(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_app_context.moc"
