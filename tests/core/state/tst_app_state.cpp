// The app state: preferences read at start and written by the setters, the group fallback driven
// by an injected clock, the own contact row, and the account hooks.

#include "core/constants/app_strings.h"
#include "core/database/contact_dao.h"
#include "core/database/hash_dao.h"
#include "core/database/record_dao.h"
#include "core/platform/keychain_key_protection.h"
#include "core/platform/plain_key_protection.h"
#include "core/platform/secret_store.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/app_state.h"
#include "core/state/sync_status.h"
#include "core/state/contacts_provider.h"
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
// The real timer fires every 5 ms so tests stay quick, while the elapsed time the state sees comes
// only from FakeClock. How often the timer ticks and how much time has passed are therefore
// independent here.
constexpr int kTickMs = 5;

// Time moves only when a test assigns `now`. The state reads it through a reference, so a
// FakeClock has to be declared before the AppState using it and so destroyed after it.
struct FakeClock {
    qint64 now = kNoon;
};

// Shortens the tick period and replaces the clock, but leaves `groupResetAfterMs` at its default.
// The 300'000 ms boundaries in the fallback tests rest on that default, which `defaultTiming`
// pins.
AppState::Config fastConfig(FakeClock& clock)
{
    AppState::Config c;
    c.groupTimerPeriodMs = kTickMs;
    // Captured by reference so that a later `clock.now = ...` in the test is seen at the next
    // call; a copy would stay at the starting time.
    c.clock = [&clock] { return clock.now; };
    return c;
}

// The program's objects over the test's database and preferences, on the plain key backend.
std::unique_ptr<AppContext> contextOver(Env& env)
{
    // Only the key protection is set. No clock is passed, so tests that go through a context
    // cannot compare activity times with `kNoon`; they use a bare AppState with `fastConfig` for
    // that.
    AppContext::Options options;
    options.protection = std::make_unique<PlainKeyProtection>();
    return std::make_unique<AppContext>(*env.db, *env.prefs, std::move(options));
}

// Lets the group timer tick `n` more times.
bool waitTicks(AppState& state, int n)
{
    // The spy starts empty on each call, so ticks from before the call are not counted.
    QSignalSpy ticks(&state, &AppState::groupTimerTicked);
    while (ticks.size() < n) {
        // One wait may collect several ticks, so the loop checks the count again instead of
        // counting waits. A full second without a tick means the timer has stopped, and the
        // caller's QVERIFY fails instead of hanging.
        if (!ticks.wait(1000))
            return false;
    }
    return true;
}

// A minimal row for somebody other than the account. `lasttime` is left at its default, so a test
// that depends on the list order has to set it itself.
ContactModel contactRow(const QByteArray& address, qint64 group)
{
    ContactModel c;
    c.address = address;
    c.stamp = 1;
    c.tag = QStringLiteral("someone");
    c.groupid = group;
    return c;
}

// A keyring that is locked until the test opens it and tells its watchers.
struct LockableKeyring {
    std::map<QString, QByteArray> entries;
    bool locked = false;
    std::vector<std::function<void()>> watchers;
};

// Stands in for the system keyring behind KeychainKeyProtection. It keeps no secrets of its own:
// entries, lock and watchers live in the LockableKeyring, and only the outcome of the last read
// belongs to the store.
class LockableStore : public SecretStore {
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
        // Recorded before the early return because `nullopt` has two meanings: with Locked the
        // secret may exist but cannot be had now, with None there is no entry under that name. The
        // caller can tell them apart only through `lastFailure()`.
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
    // Callbacks are only collected, never called from here, so the test decides the exact moment
    // at which the unlocking becomes known.
    void watchAccess(QObject*, std::function<void()> changed) override { _k->watchers.push_back(std::move(changed)); }

private:
    std::shared_ptr<LockableKeyring> _k;
    Failure _failure = Failure::None;
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// `_data` exists. Tests of the state alone build an AppState over the Env's parts; those that need
// the sync client, the status or the providers build a whole AppContext. In both cases the Env
// comes first, since the state works on its database and preferences.
class TestAppState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startupReadsPreferences_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<AppState::ThemeMode>("theme");
        QTest::addColumn<qint64>("group");
        QTest::addColumn<qint64>("backupGroup");

        using T = AppState::ThemeMode;
        // The defaults with an empty store: Chinese, the system theme, and 0 for both groups. The
        // rows below change one or more keys and expect these values for the rest.
        QTest::newRow("nothing stored") << QVariantMap{} << "zh" << T::System << qint64(0) << qint64(0);
        QTest::newRow("stored values")
            << QVariantMap{{"pref_locale", "en"}, {"pref_theme", "dark"}, {"groupid", 7}, {"groupid_backup", 42}}
            << "en" << T::Dark << qint64(7) << qint64(42);
        QTest::newRow("light") << QVariantMap{{"pref_theme", "light"}} << "zh" << T::Light << qint64(0) << qint64(0);
        // Only the exact words "dark" and "light" choose a theme. Other case, padding or an empty
        // text must fall to System instead of being corrected or rejected.
        QTest::newRow("Dark in another case is system") << QVariantMap{{"pref_theme", "Dark"}} << "zh" << T::System << qint64(0) << qint64(0);
        QTest::newRow("LIGHT is system") << QVariantMap{{"pref_theme", "LIGHT"}} << "zh" << T::System << qint64(0) << qint64(0);
        QTest::newRow("empty theme is system") << QVariantMap{{"pref_theme", ""}} << "zh" << T::System << qint64(0) << qint64(0);
        QTest::newRow("padded theme is system") << QVariantMap{{"pref_theme", " dark"}} << "zh" << T::System << qint64(0) << qint64(0);
        // Text that is not a number reads as 0, the same as no group, so a damaged entry cannot
        // leave the program in a group that does not exist.
        QTest::newRow("garbage group is 0") << QVariantMap{{"groupid", "x1"}} << "zh" << T::System << qint64(0) << qint64(0);
    }
    void startupReadsPreferences()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, locale);
        QFETCH(AppState::ThemeMode, theme);
        QFETCH(qint64, group);
        QFETCH(qint64, backupGroup);

        Env env;
        // Everything is written as text, the numbers too (7 becomes "7"), so the row also shows
        // that the group ids are read correctly from a textual entry.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            env.prefs->setString(it.key(), it.value().toString());
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        // Attached before `init()`, because the count of 1 below covers the start itself: however
        // many preferences were read, listeners are told once.
        QSignalSpy changed(&state, &AppState::changed);
        QVERIFY(!state.initialized());
        state.init();

        QVERIFY(state.initialized());
        QCOMPARE(state.locale(), locale);
        QCOMPARE(state.themeMode(), theme);
        QCOMPARE(state.groupId(), group);
        QCOMPARE(state.backupGroupId(), backupGroup);
        // Starting counts as activity, which gives a group read from the store its full time
        // before the fallback.
        QCOMPARE(state.lastActivityTime(), kNoon);
        QVERIFY(state.groupTimerActive());
        QCOMPARE(changed.size(), 1);
        QVERIFY(env.db->isOpen());
    }

    void trFollowsTheLanguage()
    {
        Env env;
        AppState state(*env.db, *env.security, *env.prefs);
        state.init();
        QCOMPARE(state.tr(QStringLiteral("pay")), QStringLiteral("支付"));
        state.setLocale(QStringLiteral("en"));
        QCOMPARE(state.tr(QStringLiteral("pay")), QStringLiteral("Pay"));
        // A language without its own texts gets the English ones, and a key that is in no table
        // comes back as it is, so a missing text shows its key and not an empty label.
        state.setLocale(QStringLiteral("de"));
        QCOMPARE(state.tr(QStringLiteral("pay")), QStringLiteral("Pay"));
        QCOMPARE(state.tr(QStringLiteral("nope")), QStringLiteral("nope"));

        // Created after the first two switches, so only the one back to Chinese is counted.
        QSignalSpy localeChanged(&state, &AppState::localeChanged);
        state.setLocale(QStringLiteral("zh"));
        QCOMPARE(localeChanged.size(), 1);
        // QML reads the whole table through this property. Comparing its size with
        // `AppStrings::keys()` catches a key that `tr` would know but the map leaves out.
        const QVariantMap strings = state.property("strings").toMap();
        QCOMPARE(strings.size(), AppStrings::keys().size());
        QCOMPARE(strings.value(QStringLiteral("theme_system")).toString(), QStringLiteral("跟随系统"));
    }

    // Every setter changes the field at once, writes its key, and notifies once.
    void settersPersistAndNotify()
    {
        Env env;
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        QSignalSpy changed(&state, &AppState::changed);
        QSignalSpy groupChanged(&state, &AppState::groupIdChanged);
        QSignalSpy themeChanged(&state, &AppState::themeModeChanged);

        // Moved before the setter so that the activity time can differ from the start time;
        // otherwise a setter that forgot to record activity would pass.
        clock.now = kNoon + 1234;
        state.setGroupId(9);
        QCOMPARE(state.groupId(), 9);
        QCOMPARE(state.lastActivityTime(), kNoon + 1234);
        state.setBackupGroupId(42);
        state.setThemeMode(AppState::ThemeMode::Light);
        state.setLocale(QStringLiteral("en"));
        // Four setters, four notifications. The backup group raises `changed` but not
        // `groupIdChanged`, which is why that count stays at 1.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(groupChanged.size(), 1);
        QCOMPARE(themeChanged.size(), 1);

        // Read through a second Preferences object, so the values must have reached the store and
        // not just the memory of the first one.
        const Preferences stored = env.reopenPrefs();
        QCOMPARE(stored.getInt(AppState::prefGroupId), 9);
        QCOMPARE(stored.getInt(AppState::prefBackupGroupId), 42);
        QCOMPARE(stored.getString(AppState::prefTheme), QStringLiteral("light"));
        QCOMPARE(stored.getString(AppState::prefLocale), QStringLiteral("en"));

        // System is written as a word of its own. Leaving the key alone would keep "light" in the
        // store and bring that theme back at the next start.
        state.setThemeMode(AppState::ThemeMode::System);
        QCOMPARE(env.reopenPrefs().getString(AppState::prefTheme), QStringLiteral("system"));

        // A restart reads back what was stored.
        AppState restarted(*env.db, *env.security, *env.prefs, fastConfig(clock));
        restarted.init();
        QCOMPARE(restarted.groupId(), 9);
        QCOMPARE(restarted.backupGroupId(), 42);
        QCOMPARE(restarted.locale(), QStringLiteral("en"));
        QCOMPARE(restarted.themeMode(), AppState::ThemeMode::System);
    }

    void refreshGroupTimerOnlyRecordsActivity()
    {
        Env env;
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        state.setGroupId(5);
        QSignalSpy changed(&state, &AppState::changed);
        clock.now = kNoon + 60'000;
        // Memory holds 5 and the store now holds 77. If the refresh stored the group as
        // `setGroupId` does, the 5 would replace the 77, and the last comparison would show it.
        env.prefs->setInt(AppState::prefGroupId, 77); // would be overwritten by any store
        state.refreshGroupTimer();
        QCOMPARE(state.lastActivityTime(), kNoon + 60'000);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(env.reopenPrefs().getInt(AppState::prefGroupId), 77);
    }

    void groupFallback_data()
    {
        QTest::addColumn<qint64>("group");
        QTest::addColumn<qint64>("activityAt"); // ms after noon of the last refreshGroupTimer, -1 for none
        QTest::addColumn<qint64>("checkAt");    // ms after noon when the timer ticks
        QTest::addColumn<bool>("resets");

        // The limit is strict: a group is dropped only when more than 300'000 ms have passed since
        // the last activity. 299'999 and 300'000 keep it, 300'001 resets it.
        QTest::newRow("4:59 keeps") << qint64(3) << qint64(-1) << qint64(299'999) << false;
        QTest::newRow("exactly 5:00 keeps") << qint64(3) << qint64(-1) << qint64(300'000) << false;
        QTest::newRow("just after 5:00 resets") << qint64(3) << qint64(-1) << qint64(300'001) << true;
        // Activity restarts the count: 590'000 - 290'000 = 300'000 still keeps the group, and one
        // millisecond more resets it, although far more than five minutes have passed since the
        // group was chosen.
        QTest::newRow("tab at 4:50 keeps at 9:50") << qint64(3) << qint64(290'000) << qint64(590'000) << false;
        QTest::newRow("tab at 4:50 resets after 9:50") << qint64(3) << qint64(290'000) << qint64(590'001) << true;
        // Any group other than 0 falls back, so the check must be for "not 0" and not for "greater
        // than 0".
        QTest::newRow("negative group resets too") << qint64(-4) << qint64(-1) << qint64(400'000) << true;
        QTest::newRow("group 0 is left alone") << qint64(0) << qint64(-1) << qint64(3'600'000) << false;
    }
    void groupFallback()
    {
        QFETCH(qint64, group);
        QFETCH(qint64, activityAt);
        QFETCH(qint64, checkAt);
        QFETCH(bool, resets);

        Env env;
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        // Set to a value of its own so that the end of the test can show that the fallback touches
        // the current group only.
        state.setBackupGroupId(42);
        state.setGroupId(group); // at noon
        if (activityAt >= 0) {
            clock.now = kNoon + activityAt;
            state.refreshGroupTimer();
        }
        // Kept for the last comparison: the fallback must not pass for user activity, so this time
        // has to be the same after the reset.
        const qint64 activity = state.lastActivityTime();
        QSignalSpy changed(&state, &AppState::changed);

        clock.now = kNoon + checkAt;
        // Several ticks rather than one, so that a check which kept resetting, storing and
        // notifying at each tick would raise the count of `changed` above 1.
        QVERIFY(waitTicks(state, 3));

        QCOMPARE(state.groupId(), resets ? 0 : group);
        QCOMPARE(env.reopenPrefs().getInt(AppState::prefGroupId), resets ? 0 : group);
        QCOMPARE(changed.size(), resets ? 1 : 0); // one reset, not one per tick
        QCOMPARE(state.backupGroupId(), 42);
        QCOMPARE(state.lastActivityTime(), activity);
    }

    // A group stored by an earlier run counts from the start of this one.
    void storedGroupCountsFromStart()
    {
        Env env;
        // Written straight to the store, as an earlier run would have left it, with no activity
        // time beside it.
        env.prefs->setInt(AppState::prefGroupId, 8);
        FakeClock clock;
        // Well past the five minutes counted from noon. Should the state measure from anything but
        // its own start, the group would already be gone after the first ticks.
        clock.now = kNoon + 10'000'000;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        QVERIFY(waitTicks(state, 2));
        QCOMPARE(state.groupId(), 8);
        clock.now += 300'001;
        QTRY_COMPARE_WITH_TIMEOUT(state.groupId(), 0, 1000);
    }

    void ownContactFollowsTheLanguage()
    {
        // With `true` the Env starts with the fixture account in place, so `init()` has an own
        // address to write a contact row for.
        Env env(true);
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        const QByteArray self = state_test::accountAddressHash();

        auto row = env.db->contactDao().getContact(self);
        QVERIFY(row);
        // The name in front is the same in both languages; only the part in brackets follows the
        // locale, and the switch below has to rewrite it.
        QCOMPARE(row->tag, QStringLiteral("uNL6(我自己)"));
        QCOMPARE(row->groupid, 0);
        QCOMPARE(row->importance, 2);
        QCOMPARE(row->icon, 0);
        QCOMPARE(row->stamp, kNoon);
        QCOMPARE(row->lastseen, kNoon);
        QCOMPARE(row->lasttime, kNoon);
        QCOMPARE(row->publickey, env.security->currentAccount()->publicKeyX509);
        QCOMPARE(row->notifyText, std::nullopt);

        // Settings the user changed on the own row are replaced; its times stay.
        env.db->contactDao().setContact3(self, QStringLiteral("me"), 5, 3, QStringLiteral("ding"));
        env.db->contactDao().setGroupId(self, 6);
        // The clock moves on so that a row rewritten with the current time would show kNoon + 1000
        // in its times instead of `kNoon`.
        clock.now = kNoon + 1000;
        state.setLocale(QStringLiteral("en"));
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
        auto state = std::make_unique<AppState>(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state->init();
        // A note to self a minute after the row was made, a message from someone else after it.
        env.db->contactDao().updateLastTime(self, kNoon + 60'000);
        ContactModel someone = contactRow(other, 0);
        someone.lasttime = kNoon + 120'000;
        env.db->contactDao().insertOrReplace(someone);

        // An hour on, later than both messages. If rewriting the row stamped it with this time,
        // the own contact would jump above the other one, whose last message is at two minutes
        // past noon.
        clock.now = kNoon + 3'600'000;
        if (restart) {
            // The old state goes before the new one is made, so at no time do two states with
            // running timers work on the same database and preferences.
            state.reset();
            // The stored language changes between the runs so that the restart has to rewrite the
            // row. The "MYSELF" tag below proves that it did; without it the kept times would say
            // nothing.
            env.prefs->setString(AppState::prefLocale, QStringLiteral("en"));
            state = std::make_unique<AppState>(*env.db, *env.security, *env.prefs, fastConfig(clock));
            state->init();
        } else {
            state->setLocale(QStringLiteral("en"));
        }

        ContactsProvider contacts(*state, *env.db);
        // The provider fills its list through the event loop, so the rows can be read only after
        // the count has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(contacts.count(), 2, 2000);
        // Newest first: the other contact at kNoon + 120'000 stands above the own row at kNoon +
        // 60'000.
        QCOMPARE(contacts.get(0).value(QStringLiteral("address")).toByteArray(), other);
        const QVariantMap own = contacts.get(1);
        QCOMPARE(own.value(QStringLiteral("address")).toByteArray(), self);
        QCOMPARE(own.value(QStringLiteral("tag")).toString(), QStringLiteral("uNL6(MYSELF)"));
        QCOMPARE(own.value(QStringLiteral("lastTime")).toLongLong(), kNoon + 60'000);
        QCOMPARE(own.value(QStringLiteral("stamp")).toLongLong(), kNoon);
    }

    void noAccountWritesNoContact()
    {
        Env env;
        AppState state(*env.db, *env.security, *env.prefs);
        state.init();
        state.setLocale(QStringLiteral("en"));
        // The third way to the own row, after the start and the language switch. Without an
        // account there is no address to write it under, so each of them must do nothing, while
        // the language itself is still stored.
        state.ensureMyselfContact();
        QCOMPARE(env.count("Contact"), 0);
        QCOMPARE(env.reopenPrefs().getString(AppState::prefLocale), QStringLiteral("en"));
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
        // Put in the store before the context is made, so that the state reads 42 at its start and
        // the hook has something to clear or to keep.
        env.prefs->setInt(AppState::prefBackupGroupId, 42);
        const auto context = contextOver(env);
        AppState& state = context->appState();
        context->init();
        QCOMPARE(env.count("Contact"), 0);
        // A pause, not a wait: without an account the client must not start meanwhile.
        QTest::qWait(50);
        QVERIFY(!context->syncStatus().running()); // no account: the client stays idle

        env.storeFixtureAccount();
        // The security service has to load the new account before the hook runs, since the own
        // contact row and the client both need it.
        QVERIFY(context->securityService().init());
        QSignalSpy changed(&state, &AppState::changed);
        QVERIFY(state.onAccountCreatedOrRestored(resetBackupGroup));

        QVERIFY(changed.size() >= 1);
        QCOMPARE(state.backupGroupId(), backupAfter);
        // Checked in the store as well: a reset in memory alone would bring the old 42 back at the
        // next start.
        QCOMPARE(env.reopenPrefs().getInt(AppState::prefBackupGroupId), backupAfter);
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
            AppState& state = context->appState();
            QVERIFY(!state.backupMade());
            QSignalSpy made(&state, &AppState::backupMadeChanged);
            state.noteBackupMade();
            QVERIFY(state.backupMade());
            QCOMPARE(made.size(), 1);
            QVERIFY(env.reopenPrefs().getInt(AppState::prefBackupMadeAt) > 0);
        }
        const auto context = contextOver(env);
        context->init();
        AppState& state = context->appState();
        QVERIFY(state.backupMade());
        QSignalSpy made(&state, &AppState::backupMadeChanged);
        if (then == QLatin1String("deleted")) {
            // The account is removed first and the state told afterwards; the other deletion tests
            // keep the same order.
            context->securityService().deleteAccount();
            QVERIFY(state.onAccountDeleted());
        } else {
            // "created" passes true and "restored" false, the same flag that decides about the
            // backup group. The note has to go in both cases.
            QVERIFY(state.onAccountCreatedOrRestored(then == QLatin1String("created")));
        }
        QVERIFY(!state.backupMade());
        QCOMPARE(made.size(), 1);
        // The default of -1 tells a stored 0 from a missing key: the note is overwritten with 0,
        // not removed.
        QCOMPARE(env.reopenPrefs().getInt(AppState::prefBackupMadeAt, -1), 0);
    }

    // A key waiting for its locked keyring at start-up: no account yet, nothing started; once
    // the keyring opens, the account is set up in the same run, as after a start with it.
    void keyOpenedAfterUnlockStartsTheAccount()
    {
        Env env;
        auto keyring = std::make_shared<LockableKeyring>();
        {
            SecurityService sealer(*env.prefs, std::make_unique<KeychainKeyProtection>(std::make_unique<LockableStore>(keyring)));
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
        // Waits for the opening attempt made at the start to finish. Only then does an idle client
        // show that the failed attempt started nothing, and not merely that it was still under
        // way.
        QTRY_VERIFY_WITH_TIMEOUT(!context->securityService().unlockPending(), 2000);
        QVERIFY(!context->syncStatus().running());

        QSignalSpy changed(&context->appState(), &AppState::changed);
        // Unlocked before the watchers run, because they read the keyring again at once and would
        // otherwise find it locked still.
        keyring->locked = false;
        for (const auto& watcher : keyring->watchers)
            watcher();
        // Checked without waiting: the account is there when the watchers return. The client
        // starts on its own thread, so that check needs a timeout.
        QVERIFY(context->securityService().hasAccount());
        QVERIFY(changed.size() >= 1);
        QVERIFY(env.db->contactDao().getContact(state_test::accountAddressHash()));
        QTRY_VERIFY_WITH_TIMEOUT(context->syncStatus().running(), 2000);
    }

    void accountDeletedEmptiesEverything()
    {
        Env env(true);
        const auto context = contextOver(env);
        AppState& state = context->appState();
        context->init();
        QTRY_VERIFY_WITH_TIMEOUT(context->syncStatus().running(), 2000); // an account at start-up starts the client
        state.setGroupId(5);
        state.setBackupGroupId(5);
        // Together with the record and the three statements below, this puts at least one row in
        // each of the five tables, so none of the zero counts can be true merely because a table
        // was empty from the start.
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
        QSignalSpy changed(&state, &AppState::changed);
        QVERIFY(state.onAccountDeleted());

        // The engine empties the tables on its thread after its client stopped, then says so.
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, 2000);
        for (const char* table : {"Contact", "Record", "Hash", "Dart", "Host"})
            QCOMPARE(env.count(table), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!context->syncStatus().running(), 2000);
        QCOMPARE(context->syncStatus().status(), ConnectionStatus::disconnected);
        QCOMPARE(state.groupId(), 0);
        QCOMPARE(state.backupGroupId(), 0);
        const Preferences stored = env.reopenPrefs();
        // As elsewhere, -1 stands for a missing key, so these lines require that a 0 was written.
        QCOMPARE(stored.getInt(AppState::prefGroupId, -1), 0);
        QCOMPARE(stored.getInt(AppState::prefBackupGroupId, -1), 0);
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
        // Floors 1 to 12, so the client starts with a current floor of 12 and with a time for it.
        for (qint64 floor = 1; floor <= 12; ++floor)
            env.db->hashDao().insert({floor, QByteArray(32, char(floor)), 1'766'000'000'000 + floor});
        env.db->contactDao().insertOrReplace(contactRow(friendAddress, 0));
        env.receive(friendAddress, 50);
        env.receive(friendAddress, 60);
        // The balance counts both received records, 20 in all. The one held at floor 10 does not
        // count as payable with the chain at 12, which leaves 10. Two different sums let the test
        // see that each is cleared.
        env.db->recordDao().updateFloor(QByteArray(36, '\x02'), 10, QStringLiteral("\n# floor=10")); // not payable yet

        const auto context = contextOver(env);
        AppState& state = context->appState();
        context->init();
        SyncEngine& engine = context->syncEngine();
        const SyncStatus& status = context->syncStatus();
        const WalletProvider& wallet = context->walletProvider();
        const ContactsProvider& contacts = context->contactsProvider();
        const UnreadTotal& unread = context->unreadTotal();

        QByteArray announcement(8, '\0');
        // The floor takes the first four bytes, highest byte first: 400 becomes 00 00 01 90. The
        // next four stay zero and 32 bytes of hash follow, 40 bytes in all.
        qToBigEndian<qint32>(400, announcement.data());
        announcement += QByteArray(32, '\x44');
        bool processed = false;
        // The client belongs to the engine's thread and must be touched only there. The call
        // returns after the lambda has finished, so capturing locals by reference and reading
        // `processed` next is sound.
        engine.runBlocking([&](TovinClient& client, MessageService&, AppDatabase&) {
            processed = client.processPacket(Protocol::cmdFloorAnnouncement, announcement);
        });
        QVERIFY(processed);
        // The status learns of the client's values through the event loop, hence the waiting
        // comparisons. All values must be in place before the deletion, or the zeros afterwards
        // would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(status.currentFloor(), 12, 2000);
        QVERIFY(status.floorTime() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(status.balance(), 20, 2000);
        QCOMPARE(status.payableBalance(), 10);
        QTRY_COMPARE_WITH_TIMEOUT(status.announcedFloor(), 400, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(wallet.count(), 2, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(unread.total(), 2, 1000);
        // The friend and the user's own row (written once the engine has checked the file).
        QTRY_VERIFY_WITH_TIMEOUT(contacts.count() >= 2, 2000);

        // Attached only now, so that the signals from loading and from the announcement are not
        // counted with those of the deletion.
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
        // Asks the client itself on its own thread. The status could read 0 while the client still
        // held the old floor and sent it out again with its next change.
        engine.runBlocking([&](TovinClient& client, MessageService&, AppDatabase&) {
            forgotten = client.currentFloor() == 0 && client.balance() == 0 && client.announcedFloor() == 0;
        });
        QVERIFY(forgotten);
        // Looked at a second time, after the engine's signals have been delivered: an update
        // queued before the deletion must not bring the old values back.
        QCOMPARE(status.currentFloor(), 0);
        QCOMPARE(status.announcedFloor(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(wallet.count(), 0, 1000);
        QCOMPARE(wallet.totalBalance(), 0);
        QCOMPARE(wallet.availableBalance(), 0);
        QCOMPARE(wallet.currentFloor(), 0);
        // Zero, not one: the own row goes with the account too, and nothing may write it again.
        QTRY_COMPARE_WITH_TIMEOUT(contacts.count(), 0, 1000);
        QCOMPARE(unread.total(), 0);
    }

    // A store that cannot be written is reported, the value still applies in memory, nothing
    // escapes into the caller (QML) and the timer survives a failing fallback.
    void storeFailureIsReported()
    {
        QTemporaryDir dir;
        // An ordinary file placed where the path of the preferences needs a folder. Nothing can be
        // created below it, so each store fails on any platform and without changing permissions;
        // the database lies beside it and works as usual.
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Preferences broken(dir.filePath(QStringLiteral("blocker/preferences.ini")));
        AppDatabase db(dir.filePath(QStringLiteral("ostrel_database.db")));
        SecurityService security(broken, std::make_unique<PlainKeyProtection>());
        FakeClock clock;
        AppState state(db, security, broken, fastConfig(clock));
        state.init();
        QSignalSpy failed(&state, &AppState::operationFailed);
        QSignalSpy changed(&state, &AppState::changed);

        state.setGroupId(3);
        QCOMPARE(state.groupId(), 3);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(changed.size(), 1);
        QVERIFY(failed.at(0).at(0).toString().startsWith(QStringLiteral("Could not store")));

        // The group was set at `kNoon`, so this is just past the limit and the fallback has to
        // store a 0, which fails too.
        clock.now += 300'001;
        QTRY_COMPARE_WITH_TIMEOUT(state.groupId(), 0, 1000);
        // One failure from the setter and one from the fallback. The group is 0 in memory in spite
        // of the failure, so later ticks find nothing to reset and do not report again.
        QCOMPARE(failed.size(), 2);
        QVERIFY(state.groupTimerActive());
    }

    void disposeStopsTheTimer()
    {
        Env env;
        FakeClock clock;
        AppState state(*env.db, *env.security, *env.prefs, fastConfig(clock));
        state.init();
        state.setGroupId(3);
        int notified = 0;
        // Connected after the group was set, so the counter starts from a quiet state and any
        // notification seen would come from after the disposal.
        connect(&state, &AppState::changed, this, [&notified] { ++notified; });
        state.dispose();
        QVERIFY(!state.groupTimerActive());
        // Past the five minutes, so a timer still running would put the group back to 0 within the
        // pause.
        clock.now += 400'000;
        // A pause of five ticks, not a wait: a disposed state's timer changes nothing.
        QTest::qWait(5 * kTickMs);
        QCOMPARE(state.groupId(), 3);
        // A setter called after the disposal must still be harmless, since the object itself lives
        // on; it just reaches nobody.
        state.setGroupId(4);
        QCOMPARE(notified, 0); // listeners were dropped
    }

    void defaultTiming()
    {
        // With these values a group falls back at the first tick after five minutes, so up to 30
        // seconds later than the limit. The other tests shorten the period but count on the
        // 300'000.
        QCOMPARE(AppState::Config{}.groupTimerPeriodMs, 30'000);
        QCOMPARE(AppState::Config{}.groupResetAfterMs, qint64(300'000));
    }
};

// Runs the tests under a QCoreApplication: timers, queued signals and the waiting macros need an
// event loop, but no display.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
