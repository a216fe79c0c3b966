// The contact groups: both numbers read at start and written by the setters, the fallback to
// group 0 driven by an injected clock and a fast timer, and a failing store that is reported
// while the timer goes on.

#include "core/state/action_guard.h"
#include "core/state/contact_groups.h"
#include "support/state_test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using state_test::Env;

namespace {

constexpr qint64 kNoon = 1'766'232'000'000; // 2025-12-20 12:00:00 UTC
constexpr int kTickMs = 5;

struct FakeClock
{
    qint64 now = kNoon;
};

std::unique_ptr<ContactGroups> fastGroups(Preferences& prefs, FakeClock& clock)
{
    ContactGroups::Config c;
    c.groupTimerPeriodMs = kTickMs;
    return std::make_unique<ContactGroups>(prefs, c, [&clock] { return clock.now; });
}

// Lets the group timer tick `n` more times.
bool waitTicks(ContactGroups& groups, int n)
{
    QSignalSpy ticks(&groups, &ContactGroups::groupTimerTicked);
    while (ticks.size() < n) {
        if (!ticks.wait(1000))
            return false;
    }
    return true;
}

} // namespace

class TestContactGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startReadsTheGroups_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<qint64>("group");
        QTest::addColumn<qint64>("backupGroup");
        QTest::newRow("nothing stored") << QVariantMap{} << qint64(0) << qint64(0);
        QTest::newRow("stored values") << QVariantMap{{"groupid", 7}, {"groupid_backup", 42}} << qint64(7)
                                       << qint64(42);
        QTest::newRow("garbage group is 0") << QVariantMap{{"groupid", "x1"}} << qint64(0) << qint64(0);
    }
    void startReadsTheGroups()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(qint64, group);
        QFETCH(qint64, backupGroup);
        Env env;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            env.prefs->setString(it.key(), it.value().toString());
        FakeClock clock;
        const auto groups = fastGroups(*env.prefs, clock);
        QVERIFY(!groups->groupTimerActive());
        groups->start();
        QCOMPARE(groups->groupId(), group);
        QCOMPARE(groups->backupGroupId(), backupGroup);
        QCOMPARE(groups->lastActivityTime(), kNoon);
        QVERIFY(groups->groupTimerActive());
    }

    // Every setter changes the field at once, writes its key, and notifies once; a restart
    // reads back what was stored.
    void settersPersistAndNotify()
    {
        Env env;
        FakeClock clock;
        auto groups = fastGroups(*env.prefs, clock);
        groups->start();
        QSignalSpy groupChanged(groups.get(), &ContactGroups::groupIdChanged);
        QSignalSpy backupChanged(groups.get(), &ContactGroups::backupGroupIdChanged);

        clock.now = kNoon + 1234;
        groups->setGroupId(9);
        QCOMPARE(groups->groupId(), 9);
        QCOMPARE(groups->lastActivityTime(), kNoon + 1234);
        groups->setBackupGroupId(42);
        QCOMPARE(groupChanged.size(), 1);
        QCOMPARE(backupChanged.size(), 1);
        const Preferences stored = env.reopenPrefs();
        QCOMPARE(stored.getInt(ContactGroups::prefGroupId), 9);
        QCOMPARE(stored.getInt(ContactGroups::prefBackupGroupId), 42);

        groups = fastGroups(*env.prefs, clock);
        groups->start();
        QCOMPARE(groups->groupId(), 9);
        QCOMPARE(groups->backupGroupId(), 42);
    }

    void refreshGroupTimerOnlyRecordsActivity()
    {
        Env env;
        FakeClock clock;
        const auto groups = fastGroups(*env.prefs, clock);
        groups->start();
        groups->setGroupId(5);
        QSignalSpy changed(groups.get(), &ContactGroups::groupIdChanged);
        clock.now = kNoon + 60'000;
        env.prefs->setInt(ContactGroups::prefGroupId, 77); // would be overwritten by any store
        groups->refreshGroupTimer();
        QCOMPARE(groups->lastActivityTime(), kNoon + 60'000);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(env.reopenPrefs().getInt(ContactGroups::prefGroupId), 77);
    }

    void groupFallback_data()
    {
        QTest::addColumn<qint64>("group");
        QTest::addColumn<qint64>("activityAt"); // ms after noon of the last refreshGroupTimer, -1 for none
        QTest::addColumn<qint64>("checkAt");    // ms after noon when the timer ticks
        QTest::addColumn<bool>("resets");

        QTest::newRow("4:59 keeps") << qint64(3) << qint64(-1) << qint64(299'999) << false;
        QTest::newRow("exactly 5:00 keeps") << qint64(3) << qint64(-1) << qint64(300'000) << false;
        QTest::newRow("just after 5:00 resets") << qint64(3) << qint64(-1) << qint64(300'001) << true;
        QTest::newRow("tab at 4:50 keeps at 9:50") << qint64(3) << qint64(290'000) << qint64(590'000) << false;
        QTest::newRow("tab at 4:50 resets after 9:50") << qint64(3) << qint64(290'000) << qint64(590'001) << true;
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
        const auto groups = fastGroups(*env.prefs, clock);
        groups->start();
        groups->setBackupGroupId(42);
        groups->setGroupId(group); // at noon
        if (activityAt >= 0) {
            clock.now = kNoon + activityAt;
            groups->refreshGroupTimer();
        }
        const qint64 activity = groups->lastActivityTime();
        QSignalSpy changed(groups.get(), &ContactGroups::groupIdChanged);

        clock.now = kNoon + checkAt;
        QVERIFY(waitTicks(*groups, 3));

        QCOMPARE(groups->groupId(), resets ? 0 : group);
        QCOMPARE(env.reopenPrefs().getInt(ContactGroups::prefGroupId), resets ? 0 : group);
        QCOMPARE(changed.size(), resets ? 1 : 0); // one reset, not one per tick
        QCOMPARE(groups->backupGroupId(), 42);
        QCOMPARE(groups->lastActivityTime(), activity);
    }

    // A group stored by an earlier run counts from the start of this one.
    void storedGroupCountsFromStart()
    {
        Env env;
        env.prefs->setInt(ContactGroups::prefGroupId, 8);
        FakeClock clock;
        clock.now = kNoon + 10'000'000;
        const auto groups = fastGroups(*env.prefs, clock);
        groups->start();
        QVERIFY(waitTicks(*groups, 2));
        QCOMPARE(groups->groupId(), 8);
        clock.now += 300'001;
        QTRY_COMPARE_WITH_TIMEOUT(groups->groupId(), 0, 1000);
    }

    // A store that cannot be written is reported, the value still applies in memory, nothing
    // escapes into the caller (QML) and the timer survives a failing fallback.
    void storeFailureIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Preferences broken(dir.filePath(QStringLiteral("blocker/preferences.ini")));
        FakeClock clock;
        const auto groups = fastGroups(broken, clock);
        groups->start();
        QSignalSpy failed(&ActionGuard::instance(), &ActionGuard::failed);
        QSignalSpy changed(groups.get(), &ContactGroups::groupIdChanged);

        groups->setGroupId(3);
        QCOMPARE(groups->groupId(), 3);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("failure_store_group"));

        clock.now += 300'001;
        QTRY_COMPARE_WITH_TIMEOUT(groups->groupId(), 0, 1000);
        QCOMPARE(failed.size(), 2);
        QVERIFY(groups->groupTimerActive());

        // A deleted account leaves both groups 0 in memory even so, and says the store failed.
        groups->setBackupGroupId(4);
        QVERIFY(!groups->resetBothGroups());
        QCOMPARE(groups->groupId(), 0);
        QCOMPARE(groups->backupGroupId(), 0);
        QCOMPARE(failed.last().at(0).toString(), QStringLiteral("failure_store_groups"));
    }

    void disposeStopsTheTimer()
    {
        Env env;
        FakeClock clock;
        const auto groups = fastGroups(*env.prefs, clock);
        groups->start();
        groups->setGroupId(3);
        int notified = 0;
        connect(groups.get(), &ContactGroups::groupIdChanged, this, [&notified] { ++notified; });
        groups->dispose();
        QVERIFY(!groups->groupTimerActive());
        clock.now += 400'000;
        // A pause of five ticks, not a wait: disposed groups' timer changes nothing.
        QTest::qWait(5 * kTickMs);
        QCOMPARE(groups->groupId(), 3);
        groups->setGroupId(4);
        QCOMPARE(notified, 0); // listeners were dropped
    }

    void defaultTiming()
    {
        QCOMPARE(ContactGroups::Config{}.groupTimerPeriodMs, 30'000);
        QCOMPARE(ContactGroups::Config{}.groupResetAfterMs, qint64(300'000));
    }
};

QTEST_GUILESS_MAIN(TestContactGroups)
#include "tst_contact_groups.moc"
