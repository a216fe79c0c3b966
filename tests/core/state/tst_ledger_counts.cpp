// The counts the lists show while the engine writes: each contact's unread count and the wallet's
// number of records, moved along with each publication, must equal a full recount after every
// step, whatever the ledger did (outputs stored, spent, a floor undone, everything cleared) and
// also when a list counted in full while a publication was still on its way.
//
// The engine side is the real ledger applier on its own connection to the database file; the
// lists read through another connection, as on the UI thread.

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/ledger/ledger_applier.h"
#include "core/ledger/ledger_update.h"
#include "core/state/contact_groups.h"
#include "core/state/contacts_provider.h"
#include "core/state/wallet_provider.h"
#include "support/state_test_env.h"
#include "support/sync_chain.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace sync_chain;

namespace {

const QByteArray kMe = state_test::accountAddressHash();

struct World
{
    state_test::Env env;
    AppDatabase engineDb{env.db->path()};
    LedgerApplier ledger{engineDb};
    Chain chain;
    std::unique_ptr<ContactGroups> groups;
    std::unique_ptr<ContactsProvider> contacts;
    std::unique_ptr<WalletProvider> wallet;
    // Publications taken from the ledger and not yet handed to the lists.
    QList<LedgerUpdate> inFlight;
    qint64 stamp = 1000;

    World()
    {
        engineDb.database();
        ledger.setMyAddress(kMe);
        groups = std::make_unique<ContactGroups>(*env.prefs);
        contacts = std::make_unique<ContactsProvider>(*groups, *env.db);
        wallet = std::make_unique<WalletProvider>(*env.db);
        wallet->setCurrentFloorSource([this] { return ledger.currentFloor(); });
    }

    // A floor paying the user from each sender (a small number each), in one record.
    QByteArray pay(const QList<int>& senders)
    {
        QList<QByteArray> outs;
        for (int s : senders)
            outs.append(txOut(kMe, address(s), 10, ++stamp));
        return txRecord(outs);
    }
    void addFloor(const QByteArray& data)
    {
        const int floor = chain.addFloor(data);
        QVERIFY(ledger._processBlockBundle(chain.bundle(floor, floor)));
        publish();
    }
    // What the client publishes after a packet: the changes with the sums read on its connection.
    void publish()
    {
        LedgerUpdate update = ledger.takeChanges();
        ledger.clearDirty();
        const RecordDao::Sums sums = engineDb.recordDao().getSums(ledger.currentFloor());
        update.currentFloor = ledger.currentFloor();
        update.balance = sums.balance;
        update.payableBalance = sums.payable;
        update.walletCount = sums.walletCount;
        inFlight.append(update);
    }
    void deliver()
    {
        for (const LedgerUpdate& update : std::exchange(inFlight, {})) {
            contacts->noteChanges(update);
            wallet->noteChanges(update);
        }
        settle();
    }
    // Runs the lists' scheduled loads.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

using Step = std::function<void(World&)>;
using Steps = QList<Step>;

Step payFloor(QList<int> senders)
{
    return [senders](World& w) {
        w.addFloor(w.pay(senders));
        w.deliver();
    };
}

// Spends the first output of the record stored at `floor` on a new floor.
Step spendFloor(int floor)
{
    return [floor](World& w) {
        const QByteArray spent = outputId(w.chain.dataOf(floor), 0);
        w.addFloor(txRecord({txIn(spent), txOut(address(99), kMe, 1, ++w.stamp)}));
        w.deliver();
    };
}

Step emptyFloors(int n)
{
    return [n](World& w) {
        for (int i = 0; i < n; ++i)
            w.addFloor({});
        w.deliver();
    };
}

// Undoes the top floor and puts another one in its place.
Step fork(QList<int> senders)
{
    return [senders](World& w) {
        w.ledger._removeTopFloor();
        w.publish();
        w.chain.truncate(w.chain.top() - 1);
        w.chain.setSalt("fork" + QByteArray::number(w.chain.top()));
        w.addFloor(w.pay(senders));
        w.deliver();
    };
}

// The user reads a chat: its lastseen moves past what was stored so far.
Step readChat(int sender)
{
    return [sender](World& w) {
        w.env.db->contactDao().updateLastSeen(address(sender), w.stamp);
        w.addFloor(w.pay({sender}));
        w.deliver();
    };
}

// Floors are stored and published, but a full count runs before the publications arrive.
Step countedBeforeDelivery(QList<int> senders)
{
    return [senders](World& w) {
        w.addFloor(w.pay(senders));
        w.addFloor(w.pay(senders));
        w.contacts->scheduleReload();
        w.wallet->scheduleReload();
        w.settle();
        w.deliver();
    };
}

// The account goes: the engine empties every table and publishes as the client does then.
Step clearAll()
{
    return [](World& w) {
        w.engineDb.clearAllTables();
        w.ledger.forgetFloor();
        w.chain = Chain("after");
        LedgerUpdate update;
        update.floorsChanged = update.recordsChanged = update.contactsChanged = true;
        update.unnamedRecords = update.recordsRemoved = true;
        w.inFlight.append(update);
        w.deliver();
    };
}

} // namespace

class TestLedgerCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsEqualARecount_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::newRow("outputs from two senders") << Steps{payFloor({1}), payFloor({1, 2}), payFloor({2, 2, 1})};
        QTest::newRow("spends, then the spent records leave the wallet") << Steps{
            payFloor({1}), payFloor({2}), payFloor({1}), spendFloor(1), spendFloor(2), emptyFloors(45), payFloor({1})};
        QTest::newRow("a floor undone and replaced")
            << Steps{payFloor({1}), payFloor({1, 2}), fork({2}), fork({1, 1}), payFloor({2})};
        QTest::newRow("a spend undone") << Steps{payFloor({1}), payFloor({2}), spendFloor(1), fork({2}), payFloor({1})};
        QTest::newRow("a chat read between outputs")
            << Steps{payFloor({1, 2}), readChat(1), payFloor({1}), readChat(2), payFloor({2})};
        QTest::newRow("a full count while publications are on their way")
            << Steps{payFloor({1}), countedBeforeDelivery({1, 2}), payFloor({2})};
        QTest::newRow("account deleted, then a new ledger")
            << Steps{payFloor({1}), payFloor({1, 2}), clearAll(), payFloor({2}), payFloor({1, 2})};
    }

    void countsEqualARecount()
    {
        QFETCH(Steps, steps);
        World w;
        w.settle();
        int stepNo = 0;
        for (const Step& step : steps) {
            ++stepNo;
            step(w);
            if (QTest::currentTestFailed())
                return;
            RecordDao& records = w.env.db->recordDao();
            const QList<ContactModel> stored = w.env.db->contactDao().getAll(0);
            QCOMPARE(w.contacts->allContacts().size(), stored.size());
            qint64 unreadSeen = 0;
            for (const ContactItemView& row : w.contacts->allContacts()) {
                const qint64 recount = records.getUnread(row.contact.address, row.contact.lastseen);
                QVERIFY2(row.unreadCount == recount,
                         qPrintable(QStringLiteral("step %1, %2: %3 unread shown, %4 counted")
                                        .arg(stepNo)
                                        .arg(row.displayName)
                                        .arg(row.unreadCount)
                                        .arg(recount)));
                unreadSeen += recount;
            }
            const qint64 floor = w.ledger.currentFloor();
            QVERIFY2(w.wallet->count() == records.countForWallet(floor),
                     qPrintable(QStringLiteral("step %1: wallet shows %2 records, %3 counted")
                                    .arg(stepNo)
                                    .arg(w.wallet->count())
                                    .arg(records.countForWallet(floor))));
            QCOMPARE(w.wallet->totalBalance(), records.getBalanceClamped());
            // The case really has something to count.
            if (stepNo == 1)
                QVERIFY(unreadSeen > 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestLedgerCounts)
#include "tst_ledger_counts.moc"
