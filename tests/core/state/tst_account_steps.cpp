// The account steps inside the program's context: the own contact row (written once the engine
// found the file sound, following the language the user picks, keeping its times), the steps
// after an account was created, restored or deleted, the backup note, and a key that opens only
// once its keyring is unlocked.

#include "core/database/contact_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/platform/keychain_key_protection.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/secret_store.h"
#include "core/services/sync_engine.h"
#include "core/state/account_steps.h"
#include "core/state/app_context.h"
#include "core/state/contact_groups.h"
#include "core/state/contacts_provider.h"
#include "core/state/language.h"
#include "core/state/sync_status.h"
#include "core/state/unread_total.h"
#include "core/state/wallet_provider.h"
#include "support/state_test_env.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QTest>

#include <functional>
#include <map>
#include <vector>

using state_test::Env;

namespace {

constexpr qint64 kNoon = 1'766'232'000'000; // 2025-12-20 12:00:00 UTC

struct FakeClock
{
    qint64 now = kNoon;
};

// The program's objects over the test's database and preferences, on the plain key backend;
// with a clock, the groups and the account steps take their time from it.
std::unique_ptr<AppContext> contextOver(Env& env, FakeClock* clock = nullptr)
{
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    if (clock)
        options.clock = [clock] { return clock->now; };
    return std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
}

ContactModel contactRow(const QByteArray& address, qint64 group)
{
    ContactModel c;
    c.address = address;
    c.stamp = 1;
    c.tag = QStringLiteral("someone");
    c.groupid = group;
    return c;
}

// The own contact row's remark, or "" while there is none.
QString ownTag(Env& env)
{
    const auto row = env.db->contactDao().getContact(state_test::accountAddressHash());
    return row ? row->tag : QString();
}

// A keyring that is locked until the test opens it and tells its watchers.
struct LockableKeyring
{
    std::map<QString, QByteArray> entries;
    bool locked = false;
    std::vector<std::function<void()>> watchers;
};

class LockableStore : public SecretStore
{
public:
    explicit LockableStore(std::shared_ptr<LockableKeyring> k) : _k(std::move(k)) {}
    bool write(const QString& name, const QByteArray& secret) override
    {
        if (_k->locked)
            return false;
        _k->entries[name] = secret;
        return true;
    }
    std::optional<QByteArray> read(const QString& name) override
    {
        _failure = _k->locked ? Failure::Locked : Failure::None;
        if (_k->locked || !_k->entries.count(name))
            return std::nullopt;
        return _k->entries.at(name);
    }
    bool remove(const QString& name) override
    {
        _k->entries.erase(name);
        return true;
    }
    Failure lastFailure() const override { return _failure; }
    Access access() override { return _k->locked ? Access::Locked : Access::Open; }
    void watchAccess(QObject*, std::function<void()> changed) override { _k->watchers.push_back(std::move(changed)); }

private:
    std::shared_ptr<LockableKeyring> _k;
    Failure _failure = Failure::None;
};

} // namespace

class TestAccountSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With a stored account the own row goes in once the engine has checked the file, in the
    // stored language; a language the user picks rewrites it, replacing what the user changed
    // on it except its times.
    void ownContactFollowsTheLanguage()
    {
        Env env(true);
        FakeClock clock;
        const auto context = contextOver(env, &clock);
        context->init();
        QVERIFY(context->accountSteps().initialized());
        const QByteArray self = state_test::accountAddressHash();

        QTRY_COMPARE_WITH_TIMEOUT(ownTag(env), QStringLiteral("uNL6(我自己)"), 5000);
        auto row = env.db->contactDao().getContact(self);
        QVERIFY(row);
        QCOMPARE(row->groupid, 0);
        QCOMPARE(row->importance, 2);
        QCOMPARE(row->icon, 0);
        QCOMPARE(row->stamp, kNoon);
        QCOMPARE(row->lastseen, kNoon);
        QCOMPARE(row->lasttime, kNoon);
        QCOMPARE(row->publickey, context->securityService().currentAccount()->publicKeyX509);
        QCOMPARE(row->notifyText, std::nullopt);

        env.db->contactDao().setContact3(self, QStringLiteral("me"), 5, 3, QStringLiteral("ding"));
        env.db->contactDao().setGroupId(self, 6);
        clock.now = kNoon + 1000;
        QSignalSpy changed(&context->accountSteps(), &AccountSteps::changed);
        context->language().setLocale(QStringLiteral("en"));
        QCOMPARE(changed.size(), 1); // the lists read the row again
        row = env.db->contactDao().getContact(self);
        QVERIFY(row);
        QCOMPARE(row->tag, QStringLiteral("uNL6(MYSELF)"));
        QCOMPARE(row->groupid, 0);
        QCOMPARE(row->icon, 0);
        QCOMPARE(row->importance, 2);
        QCOMPARE(row->notifyText, std::nullopt);
        QCOMPARE(row->stamp, kNoon);
        QCOMPARE(row->lastseen, kNoon);
        QCOMPARE(row->lasttime, kNoon);
    }

    // Rewriting the own row (at a restart, at a language switch) keeps its times: the list shows
    // it where its last note to self puts it, below a contact written to since, with that time.
    void ownContactKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("restart") << true;
        QTest::newRow("language switch") << false;
    }
    void ownContactKeepsItsPlace()
    {
        QFETCH(bool, restart);
        Env env(true);
        const QByteArray self = state_test::accountAddressHash();
        const QByteArray other(32, '\x07');
        FakeClock clock;
        auto context = contextOver(env, &clock);
        context->init();
        QTRY_VERIFY_WITH_TIMEOUT(!ownTag(env).isEmpty(), 5000);
        // A note to self a minute after the row was made, a message from someone else after it.
        env.db->contactDao().updateLastTime(self, kNoon + 60'000);
        ContactModel someone = contactRow(other, 0);
        someone.lasttime = kNoon + 120'000;
        env.db->contactDao().insertOrReplace(someone);

        clock.now = kNoon + 3'600'000;
        if (restart) {
            context.reset();
            env.prefs->setString(Language::prefLocale, QStringLiteral("en"));
            context = contextOver(env, &clock);
            context->init();
        } else {
            context->language().setLocale(QStringLiteral("en"));
        }

        const ContactsProvider& contacts = context->contactsProvider();
        QTRY_VERIFY_WITH_TIMEOUT(contacts.count() == 2
                                     && contacts.get(1).value(QStringLiteral("tag")).toString()
                                         == QStringLiteral("uNL6(MYSELF)"),
                                 5000);
        QCOMPARE(contacts.get(0).value(QStringLiteral("address")).toByteArray(), other);
        const QVariantMap own = contacts.get(1);
        QCOMPARE(own.value(QStringLiteral("address")).toByteArray(), self);
        QCOMPARE(own.value(QStringLiteral("lastTime")).toLongLong(), kNoon + 60'000);
        QCOMPARE(own.value(QStringLiteral("stamp")).toLongLong(), kNoon);
    }

    void noAccountWritesNoContact()
    {
        Env env;
        const auto context = contextOver(env);
        context->init();
        context->language().setLocale(QStringLiteral("en"));
        context->accountSteps().ensureMyselfContact();
        QCOMPARE(env.count("Contact"), 0);
        QCOMPARE(env.reopenPrefs().getString(Language::prefLocale), QStringLiteral("en"));
    }

    void accountCreatedOrRestored_data()
    {
        QTest::addColumn<bool>("resetBackupGroup");
        QTest::addColumn<qint64>("backupAfter");
        QTest::newRow("created: protection group starts unset") << true << qint64(0);
        QTest::newRow("restored: protection group kept") << false << qint64(42);
    }
    void accountCreatedOrRestored()
    {
        QFETCH(bool, resetBackupGroup);
        QFETCH(qint64, backupAfter);

        Env env;
        env.prefs->setInt(ContactGroups::prefBackupGroupId, 42);
        const auto context = contextOver(env);
        AccountSteps& state = context->accountSteps();
        context->init();
        QCOMPARE(env.count("Contact"), 0);
        // A pause, not a wait: without an account the client must not start meanwhile.
        QTest::qWait(50);
        QVERIFY(!context->syncStatus().running()); // no account: the client stays idle

        env.storeFixtureAccount();
        QVERIFY(context->securityService().init());
        QSignalSpy changed(&state, &AccountSteps::changed);
        QVERIFY(state.onAccountCreatedOrRestored(resetBackupGroup));

        QVERIFY(changed.size() >= 1);
        QCOMPARE(context->contactGroups().backupGroupId(), backupAfter);
        QCOMPARE(env.reopenPrefs().getInt(ContactGroups::prefBackupGroupId), backupAfter);
        QVERIFY(env.db->contactDao().getContact(state_test::accountAddressHash()));
        QTRY_VERIFY_WITH_TIMEOUT(context->syncStatus().running(), 2000);
    }

    // A backup made is noted with its time and outlives a restart; creating, restoring or
    // deleting the account forgets it, in memory and in the store.
    void backupNoteGoesWithTheAccount_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("created") << QStringLiteral("created");
        QTest::newRow("restored") << QStringLiteral("restored");
        QTest::newRow("deleted") << QStringLiteral("deleted");
    }
    void backupNoteGoesWithTheAccount()
    {
        QFETCH(QString, then);
        Env env(true);
        {
            const auto context = contextOver(env);
            context->init();
            AccountSteps& state = context->accountSteps();
            QVERIFY(!state.backupMade());
            QSignalSpy made(&state, &AccountSteps::backupMadeChanged);
            state.noteBackupMade();
            QVERIFY(state.backupMade());
            QCOMPARE(made.size(), 1);
            QVERIFY(env.reopenPrefs().getInt(AccountSteps::prefBackupMadeAt) > 0);
        }
        const auto context = contextOver(env);
        context->init();
        AccountSteps& state = context->accountSteps();
        QVERIFY(state.backupMade());
        QSignalSpy made(&state, &AccountSteps::backupMadeChanged);
        if (then == QLatin1String("deleted")) {
            context->securityService().deleteAccount();
            QVERIFY(state.onAccountDeleted());
        } else {
            QVERIFY(state.onAccountCreatedOrRestored(then == QLatin1String("created")));
        }
        QVERIFY(!state.backupMade());
        QCOMPARE(made.size(), 1);
        QCOMPARE(env.reopenPrefs().getInt(AccountSteps::prefBackupMadeAt, -1), 0);
    }

    // A key waiting for its locked keyring at start-up: no account yet, nothing started; once
    // the keyring opens, the account is set up in the same run, as after a start with it.
    void keyOpenedAfterUnlockStartsTheAccount()
    {
        Env env;
        auto keyring = std::make_shared<LockableKeyring>();
        {
            SecurityService sealer(*env.prefs,
                                   std::make_unique<KeychainKeyProtection>(std::make_unique<LockableStore>(keyring)));
            env.storeFixtureAccount();
            QVERIFY(sealer.init());
            QVERIFY(sealer.keyProtected()); // sealed at this start, the keyring being open
        }
        keyring->locked = true;
        AppContext::Options options;
        options.protection = std::make_unique<KeychainKeyProtection>(std::make_unique<LockableStore>(keyring));
        const auto context = std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
        context->init();
        QVERIFY(context->securityService().waitingForKeyring());
        QVERIFY(!context->securityService().hasAccount());
        QCOMPARE(env.count("Contact"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!context->securityService().unlockPending(), 2000);
        QVERIFY(!context->syncStatus().running());

        QSignalSpy changed(&context->accountSteps(), &AccountSteps::changed);
        keyring->locked = false;
        for (const auto& watcher : keyring->watchers)
            watcher();
        QVERIFY(context->securityService().hasAccount());
        QVERIFY(changed.size() >= 1);
        QVERIFY(env.db->contactDao().getContact(state_test::accountAddressHash()));
        QTRY_VERIFY_WITH_TIMEOUT(context->syncStatus().running(), 2000);
    }

    void accountDeletedEmptiesEverything()
    {
        Env env(true);
        const auto context = contextOver(env);
        AccountSteps& state = context->accountSteps();
        context->init();
        QTRY_VERIFY_WITH_TIMEOUT(context->syncStatus().running(), 2000); // an account at start-up starts the client
        context->contactGroups().setGroupId(5);
        context->contactGroups().setBackupGroupId(5);
        env.db->contactDao().insertOrReplace(contactRow(QByteArray(32, '\x07'), 5));
        RecordModel r;
        r.txid = QByteArray(36, '\x01');
        r.recipient = state_test::accountAddressHash();
        r.sender = QByteArray(32, '\x07');
        r.stamp = 10;
        r.value = 1000;
        QVERIFY(env.db->recordDao().insert(r) > 0);
        env.db->database().exec("INSERT INTO Hash(floor, hash, time) VALUES (1, x'00', 1)");
        env.db->database().exec("INSERT INTO Dart(stamp, content) VALUES (1, x'00')");
        env.db->database().exec("INSERT INTO Host(HostAndPort, stamp) VALUES ('127.0.0.1:1', 1)");

        context->securityService().deleteAccount();
        QSignalSpy changed(&state, &AccountSteps::changed);
        QVERIFY(state.onAccountDeleted());

        // The engine empties the tables on its thread after its client stopped, then says so.
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, 2000);
        for (const char* table : {"Contact", "Record", "Hash", "Dart", "Host"})
            QCOMPARE(env.count(table), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!context->syncStatus().running(), 2000);
        QCOMPARE(context->syncStatus().status(), ConnectionStatus::disconnected);
        QCOMPARE(context->contactGroups().groupId(), 0);
        QCOMPARE(context->contactGroups().backupGroupId(), 0);
        const Preferences stored = env.reopenPrefs();
        QCOMPARE(stored.getInt(ContactGroups::prefGroupId, -1), 0);
        QCOMPARE(stored.getInt(ContactGroups::prefBackupGroupId, -1), 0);
        QVERIFY(changed.size() >= 1);
    }

    // Nothing of a deleted account may stay on screen: the sync client forgets the floor, its time,
    // both sums and the announced floor at once and tells its listeners, so the wallet list, the
    // contacts list and the unread total (the program's, as its context wires them) empty too.
    void accountDeletedClearsWhatScreensShow()
    {
        Env env(true);
        const QByteArray friendAddress(32, '\x07');
        env.db->database();
        for (qint64 floor = 1; floor <= 12; ++floor)
            env.db->hashDao().insert({floor, QByteArray(32, char(floor)), 1'766'000'000'000 + floor});
        env.db->contactDao().insertOrReplace(contactRow(friendAddress, 0));
        env.receive(friendAddress, 50);
        env.receive(friendAddress, 60);
        env.db->recordDao().updateFloor(QByteArray(36, '\x02'), 10, QStringLiteral("\n# floor=10")); // not payable yet

        const auto context = contextOver(env);
        AccountSteps& state = context->accountSteps();
        context->init();
        SyncEngine& engine = context->syncEngine();
        const SyncStatus& status = context->syncStatus();
        const WalletProvider& wallet = context->walletProvider();
        const ContactsProvider& contacts = context->contactsProvider();
        const UnreadTotal& unread = context->unreadTotal();

        QByteArray announcement(8, '\0');
        qToBigEndian<qint32>(400, announcement.data());
        announcement += QByteArray(32, '\x44');
        bool processed = false;
        engine.runBlocking([&](TovinClient& client, MessageService&, AppDatabase&) {
            processed = client.processPacket(Protocol::cmdFloorAnnouncement, announcement);
        });
        QVERIFY(processed);
        QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 12, 2000);
        QVERIFY(status.floorTime() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(status.balance(), 20, 2000);
        QCOMPARE(status.payableBalance(), 10);
        QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 400, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(wallet.count(), 2, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(unread.total(), 2, 1000);
        // The friend and the user's own row (written once the engine has checked the file).
        QTRY_VERIFY_WITH_TIMEOUT(contacts.count() >= 2, 2000);

        QSignalSpy floorChanged(&engine, &SyncEngine::onFloorChanged);
        QSignalSpy dataChanged(&engine, &SyncEngine::onDataChanged);
        context->securityService().deleteAccount();
        QVERIFY(state.onAccountDeleted());

        // The header clears at once, before the engine has done anything.
        QCOMPARE(status.currentFloor(), 0);
        QCOMPARE(status.floorTime(), 0);
        QCOMPARE(status.balance(), 0);
        QCOMPARE(status.payableBalance(), 0);
        QCOMPARE(status.announcedFloor(), 0);
        // The engine's client forgets them too and says so once.
        QTRY_COMPARE_WITH_TIMEOUT(dataChanged.size(), 1, 2000);
        QCOMPARE(floorChanged.size(), 1);
        QCOMPARE(floorChanged.first().first().toLongLong(), 0);
        bool forgotten = false;
        engine.runBlocking([&](TovinClient& client, MessageService&, AppDatabase&) {
            forgotten = client.currentFloor() == 0 && client.balance() == 0 && client.announcedFloor() == 0;
        });
        QVERIFY(forgotten);
        QCOMPARE(status.currentFloor(), 0);
        QCOMPARE(status.announcedFloor(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(wallet.count(), 0, 1000);
        QCOMPARE(wallet.totalBalance(), 0);
        QCOMPARE(wallet.availableBalance(), 0);
        QCOMPARE(wallet.currentFloor(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(contacts.count(), 0, 1000);
        QCOMPARE(unread.total(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAccountSteps)
#include "tst_account_steps.moc"
