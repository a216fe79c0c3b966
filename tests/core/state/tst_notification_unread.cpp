// The unread total of the window title and the tray: the sum of the contacts list's unread counts
// (RecordDao.getUnread per contact of the current group), following every reload.

#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/state/contact_groups.h"
#include "core/state/contacts_provider.h"
#include "core/state/unread_total.h"
#include "support/state_test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <memory>

using state_test::Env;

namespace {
// Checks the unread total against a small database: alice and bob in group 0, hidden in group 7.
// Each test starts from a provider that has finished its first load; records and lastseen changes
// then go straight into the database and reach the total through loadContacts. The summing and the
// window title are also checked alone, through static calls that need no database.
const QByteArray alice(32, '\x11');
const QByteArray bob(32, '\x22');
const QByteArray hidden(32, '\x33');

} // namespace

class TestNotificationUnread : public QObject
{
    Q_OBJECT

    std::unique_ptr<Env> env;
    std::unique_ptr<ContactGroups> groups;
    std::unique_ptr<ContactsProvider> provider;

private Q_SLOTS:
    // Contacts go in before the provider exists, so its first load finds them. That load ends
    // after the constructor returns, which is why a spy attached afterwards still catches
    // contactsChanged.
    void init()
    {
        env = std::make_unique<Env>();
        env->db->database();
        groups = std::make_unique<ContactGroups>(*env->prefs);
        groups->start();
        env->db->contactDao().insertOrReplace(state_test::contactRow(alice, QStringLiteral("c"), 0, 1, 100));
        env->db->contactDao().insertOrReplace(state_test::contactRow(bob, QStringLiteral("c"), 0, 1, 0));
        env->db->contactDao().insertOrReplace(state_test::contactRow(hidden, QStringLiteral("c"), 7, 1, 0));
        provider = std::make_unique<ContactsProvider>(*groups, *env->db);
        QSignalSpy loaded(provider.get(), &ContactsProvider::contactsChanged);
        QVERIFY(loaded.wait(1000));
    }
    // Reverse order of construction: the provider was built on the groups and the database, and
    // the groups on the preferences, so each goes before what it was given.
    void cleanup()
    {
        provider.reset();
        groups.reset();
        env.reset();
    }

    void totalFollowsGetUnread()
    {
        UnreadTotal total(provider.get());
        QCOMPARE(total.total(), 0);
        env->receive(alice, 50);  // seen already
        env->receive(alice, 101); // after alice's lastseen
        env->receive(alice, 102);
        env->receive(bob, 5);
        env->receive(hidden, 5); // a contact of another group
        // Attached before the reload, so the count of 1 shows that one reload with several new
        // records announces the total once.
        QSignalSpy changed(&total, &UnreadTotal::totalChanged);
        QVERIFY(provider->loadContacts());
        QCOMPARE(changed.size(), 1);
        const qint64 expected = env->db->recordDao().getUnread(alice, 100) + env->db->recordDao().getUnread(bob, 0);
        QCOMPARE(expected, 3);
        QCOMPARE(total.total(), expected);

        // Reading the chat moves lastseen: the total follows the next reload.
        env->db->contactDao().updateLastSeen(alice, 200);
        // Alice's 101 and 102 now lie before her lastseen of 200, leaving only bob's record.
        QVERIFY(provider->loadContacts());
        QCOMPARE(total.total(), 1);

        // A search narrows the list shown, not the total.
        provider->setSearchQuery(QStringLiteral("nobody"));
        QCOMPARE(total.total(), 1);

        // Switching to the other group counts that group only.
        groups->setGroupId(7);
        QTRY_COMPARE(total.total(), 1);
        env->receive(hidden, 6);
        QVERIFY(provider->loadContacts());
        // Stamps 5 and 6 are both after hidden's lastseen of 0; group 0 would still give 1.
        QCOMPARE(total.total(), 2);
    }

    void sumIgnoresNegativesAndStopsAtTheTop()
    {
        auto row = [](qint64 n) {
            ContactItemView v;
            v.unreadCount = n;
            return v;
        };
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        QCOMPARE(UnreadTotal::sum({}), 0);
        // The -5 is skipped, not subtracted: 2 + 3 = 5, where a plain sum would give 0.
        QCOMPARE(UnreadTotal::sum({row(2), row(-5), row(3)}), 5);
        // Signed overflow is undefined in C++, so the sum has to stop at the maximum. The next
        // line reaches that maximum exactly, without passing it.
        QCOMPARE(UnreadTotal::sum({row(top), row(1)}), top);
        QCOMPARE(UnreadTotal::sum({row(top - 1), row(1)}), top);
    }

    void windowTitle_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("title");
        // Zero leaves the bare name with no brackets; larger counts are written in full, without
        // separators or a cap.
        QTest::newRow("none") << qint64(0) << QStringLiteral("ostrel");
        QTest::newRow("three") << qint64(3) << QStringLiteral("ostrel (3)");
        QTest::newRow("many") << qint64(12345) << QStringLiteral("ostrel (12345)");
    }
    void windowTitle()
    {
        QFETCH(qint64, total);
        QFETCH(QString, title);
        QCOMPARE(UnreadTotal::windowTitle(QStringLiteral("ostrel"), total), title);
    }
};

QTEST_GUILESS_MAIN(TestNotificationUnread)
#include "tst_notification_unread.moc"
