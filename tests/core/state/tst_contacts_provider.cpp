// The contacts list model: the current group's rows with display names, unread counts and
// avatars, the search filter, adding contacts, key requests, and coalesced reloads.

#include "core/constants/app_strings.h"
#include "core/crypto/base58.h"
#include "core/database/contact_dao.h"
#include "core/database/record_dao.h"
#include "core/state/contact_groups.h"
#include "core/state/contacts_provider.h"
#include "support/state_test_env.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using state_test::Env;

namespace {

constexpr qint64 kNow = 1'766'232'000'000;

// Builds a 32-byte address of one repeated byte and then replaces byte 31. The fill keeps
// addresses distinct, and the last byte lets a test choose the avatar index.
QByteArray address(char fill, quint8 last)
{
    QByteArray a(32, fill);
    // The cast is needed for values above 0x7F such as 0xAB, which a signed char cannot hold
    // directly.
    a[31] = static_cast<char>(last);
    return a;
}

// Every contact made here has stamp 1, far from the test clock, so addKnownContact can tell a
// stamp that was kept from one that was rewritten.
ContactModel contact(const QByteArray& addr, const QString& tag, qint64 group, qint64 lasttime)
{
    ContactModel c;
    c.address = addr;
    c.stamp = 1;
    c.tag = tag;
    c.groupid = group;
    c.lasttime = lasttime;
    return c;
}

// A stand-in for the sync client's broadcast channel: a plain Qt signal.
class DataSource : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void onDataChanged();
};

// Reads through the abstract model interface, so the same helper serves both the provider and its
// search results. Both have to answer DisplayNameRole.
QStringList shownNames(const QAbstractItemModel& p)
{
    QStringList names;
    for (int row = 0; row < p.rowCount(); ++row)
        names << p.data(p.index(row, 0), ContactsProvider::DisplayNameRole).toString();
    return names;
}

// An address text of 31 or 33 bytes with a valid check.
QString checkedText(int bytes) { return Base58::encodeWithCheck(QByteArray(bytes, '\x42')); }

} // namespace

// Each test function, and each data row of one, runs between its own init and cleanup. Changes to
// the database, the group or the clock therefore never reach the next case.
class TestContactsProvider : public QObject
{
    Q_OBJECT

    std::unique_ptr<Env> env;
    std::unique_ptr<ContactGroups> groups;
    std::unique_ptr<ContactsProvider> provider;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The lambda given to ContactGroups reads this member at each call, so a test moves the time
    // just by assigning to it.
    qint64 clockNow = kNow;

    // The last bytes are picked for the avatar checks: the expected index is the low four bits, so
    // 0xAB gives 11, 0x10 gives 0 and 0x0F gives 15.
    const QByteArray alice = address('\x11', 0xAB);
    const QByteArray bob = address('\x22', 0x10);
    const QByteArray blank = address('\x33', 0x0F);
    const QByteArray hidden = address('\x44', 0x01);

    ContactDao& contacts() { return env->db->contactDao(); }

    // Makes the provider (tester attached before it has any data) and waits for its first load.
    void makeProvider()
    {
        provider = std::make_unique<ContactsProvider>(*groups, *env->db);
        tester = std::make_unique<QAbstractItemModelTester>(provider.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy is attached only after the constructor has returned, so this relies on the first
        // load being run later by the event loop. A load inside the constructor would be missed
        // and the wait would time out.
        QSignalSpy loaded(provider.get(), &ContactsProvider::contactsChanged);
        QVERIFY(loaded.wait(1000));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Env>();
        env->db->database();
        groups = std::make_unique<ContactGroups>(*env->prefs, ContactGroups::Config{}, [this] { return clockNow; });
        groups->start();
        // The times 300, 200 and 100 fix the expected order, newest first. Hidden has the latest
        // time, 400, but sits in group 3, so it would show up as the first row if the group filter
        // failed.
        contacts().insertOrReplace(contact(alice, QStringLiteral("Alice"), 0, 300));
        contacts().insertOrReplace(contact(bob, QStringLiteral("bob"), 0, 200));
        contacts().insertOrReplace(contact(blank, QStringLiteral(" \t "), 0, 100));
        contacts().insertOrReplace(contact(hidden, QStringLiteral("Hidden"), 3, 400));
        // Comes after the inserts, so that the first load already finds the contacts and the tests
        // start with three rows.
        makeProvider();
    }
    void cleanup()
    {
        // Tears down in reverse order of creation: the tester watches the provider, and the
        // provider was built on the groups and the database, so each goes before what it uses.
        tester.reset();
        provider.reset();
        groups.reset();
        env.reset();
    }

    void rowsOfTheCurrentGroup()
    {
        QCOMPARE(provider->rowCount(), 3);
        const QString blankText = Base58::encodeWithCheck(blank);
        // A contact whose tag is only whitespace is shown by four characters of its address text,
        // starting at offset 2.
        QCOMPARE(shownNames(*provider), (QStringList{"Alice", "bob", blankText.mid(2, 4)}));

        const ContactItemView& a = provider->allContacts().at(0);
        QCOMPARE(a.addressText, Base58::encodeWithCheck(alice));
        // wrongAccount builds on this length: taking the left 47 characters of a good address
        // drops exactly its last one.
        QCOMPARE(a.addressText.size(), 48);
        QCOMPARE(a.avatarIndex, 0x0B);
        QCOMPARE(provider->allContacts().at(1).avatarIndex, 0);
        QCOMPARE(provider->allContacts().at(2).avatarIndex, 15);
        // A blank remark is listed by its address but the stored tag stays as it is.
        QCOMPARE(provider->allContacts().at(2).contact.tag, QStringLiteral(" \t "));
    }

    // QML reads rows by these role names.
    void roleNamesReachTheFields()
    {
        // key() looks up the role number by name. A name that is absent would give 0, the number
        // of Qt::DisplayRole, so the values compared below matter as much as the lookup.
        const auto names = provider->roleNames();
        const QModelIndex first = provider->index(0);
        QCOMPARE(provider->data(first, names.key("displayName")).toString(), QStringLiteral("Alice"));
        QCOMPARE(provider->data(first, names.key("address")).toByteArray(), alice);
        QCOMPARE(provider->data(first, names.key("lastTime")).toLongLong(), 300);
        QCOMPARE(provider->data(first, names.key("avatarIndex")).toInt(), 11);
        QCOMPARE(provider->data(first, names.key("hasPublicKey")).toBool(), false);
        QCOMPARE(provider->get(0).value(QStringLiteral("addressText")).toString(), Base58::encodeWithCheck(alice));
        // Rows run from 0 to 2, so 3 is the first index past the end and must give an empty map.
        QVERIFY(provider->get(3).isEmpty());
    }

    void unreadCounts()
    {
        // Bob was last seen at 1000. Of the stamps 900, 1000, 1001 and 5000 only the last two are
        // strictly later, hence the expected count of 2; a record stamped exactly 1000 counts as
        // seen.
        contacts().updateLastSeen(bob, 1000);
        int n = 0;
        for (qint64 stamp : {900, 1000, 1001, 5000}) {
            RecordModel r;
            // The counter fills the id with a different byte each time, so the four records have
            // distinct ids.
            r.txid = QByteArray(36, char(++n));
            r.recipient = state_test::accountAddressHash();
            r.sender = bob;
            r.stamp = stamp;
            r.value = 10;
            // Directions run 1, 0, 1, 0. The two unread records, the third and fourth, therefore
            // have different directions, and both are expected to count.
            r.direction = n % 2;
            env->db->recordDao().insert(r);
        }
        QSignalSpy reset(provider.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(provider.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(provider->loadContacts());
        QCOMPARE(provider->allContacts().at(1).unreadCount, 2);
        QCOMPARE(provider->allContacts().at(0).unreadCount, 0);
        // Same contacts in the same order: the row is updated in place, the list keeps its position.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        // The role list is compared exactly, order included: a changed row must name only the
        // fields that differ, here the count and the last-seen time.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
                 (QList<int>{ContactsProvider::UnreadCountRole, ContactsProvider::LastSeenRole}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");

        // Names and queries starting with @ are placeholders that search() replaces with pieces of
        // the blank contact's address text.
        QTest::newRow("empty shows all") << "" << QStringList{"Alice", "bob", "@blank"};
        QTest::newRow("upper case finds lower case name") << "BO" << QStringList{"bob"};
        QTest::newRow("lower case finds capitalised name") << "alice" << QStringList{"Alice"};
        QTest::newRow("inside the name") << "lic" << QStringList{"Alice"};
        QTest::newRow("part of an address, other case") << "@address" << QStringList{"@blank"};
        QTest::newRow("no match") << "zz-none" << QStringList{};
        QTest::newRow("untrimmed query is not trimmed") << " bob" << QStringList{};
        QTest::newRow("other group not searched") << "hidden" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        const QString blankText = Base58::encodeWithCheck(blank);
        // Takes eight characters from the middle of the address and flips their case: all upper
        // case becomes lower, anything else becomes upper. The query then differs from the stored
        // text in case, so only a case-insensitive match finds it.
        if (query == QLatin1String("@address"))
            query = blankText.mid(20, 8).toUpper() == blankText.mid(20, 8) ? blankText.mid(20, 8).toLower()
                                                                           : blankText.mid(20, 8).toUpper();
        names.replaceInStrings(QStringLiteral("@blank"), blankText.mid(2, 4));

        QSignalSpy notified(provider.get(), &ContactsProvider::contactsChanged);
        ContactsSearchModel& results = *provider->searchResults();
        QSignalSpy counted(&results, &ContactsSearchModel::countChanged);
        provider->setSearchQuery(query);
        QCOMPARE(provider->searchQuery(), query);
        QCOMPARE(shownNames(results), names);
        QCOMPARE(results.count(), names.size());
        // The count signal must stay silent when all three rows remain, which is the empty query;
        // the other queries leave one row or none and must announce it.
        QCOMPARE(counted.isEmpty(), names.size() == 3);
        // The search hides rows from the screen, not from the provider.
        QCOMPARE(provider->rowCount(), 3);
        // One notification is expected for each query, the empty one included.
        QCOMPARE(notified.size(), 1);
        // get() answers by the shown row, not by the provider's row.
        if (!names.isEmpty())
            QCOMPARE(results.get(0).value(QStringLiteral("displayName")).toString(), names.first());

        provider->setSearchQuery(QString());
        QCOMPARE(results.rowCount(), 3);
    }

    void groupSwitchReloads()
    {
        groups->setGroupId(3);
        // The reload is not finished when setGroupId returns, so the check polls while the event
        // loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(*provider), QStringList{"Hidden"}, 1000);
        groups->setGroupId(0);
        QTRY_COMPARE_WITH_TIMEOUT(provider->rowCount(), 3, 1000);
    }

    // The search stays while the group changes.
    void searchSurvivesReload()
    {
        // Hidden belongs to group 3, so the query finds nothing in group 0 and starts to match
        // once that group is loaded.
        provider->setSearchQuery(QStringLiteral("HID"));
        QCOMPARE(provider->searchResults()->rowCount(), 0);
        groups->setGroupId(3);
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(*provider->searchResults()), QStringList{"Hidden"}, 1000);
    }

    void addNewContact_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("remarkFromAddress");
        QTest::newRow("remark given") << "  Carol " << false;
        QTest::newRow("empty remark") << "" << true;
        QTest::newRow("blank remark") << "   " << true;
    }
    void addNewContact()
    {
        QFETCH(QString, tag);
        QFETCH(bool, remarkFromAddress);
        const QByteArray carol = address('\x55', 0x07);
        const QString text = Base58::encodeWithCheck(carol);
        // Group 5 has no contacts, so the new one must take the current group and become row 0.
        groups->setGroupId(5);
        // Moves the clock off its starting value, so the stored times prove that it was read at
        // the moment of adding.
        clockNow = kNow + 77;
        QSignalSpy requests(provider.get(), &ContactsProvider::publicKeyRequested);

        // An empty string means success. The whitespace around the address must be trimmed away
        // before it is decoded.
        QCOMPARE(provider->addContact(QStringLiteral(" \n") + text + QStringLiteral("\t "), tag), QString());

        const auto stored = contacts().getContact(carol);
        QVERIFY(stored);
        QCOMPARE(stored->tag, remarkFromAddress ? text.mid(2, 4) : QStringLiteral("Carol"));
        QCOMPARE(stored->groupid, 5);
        QCOMPARE(stored->stamp, kNow + 77);
        QCOMPARE(stored->lasttime, kNow + 77);
        QCOMPARE(stored->lastseen, 0);
        QCOMPARE(stored->importance, 2);
        QCOMPARE(stored->icon, 0);
        QCOMPARE(stored->publickey, std::nullopt);
        QCOMPARE(stored->notifyText, std::nullopt);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toByteArray(), carol);
        // The list was reloaded before addContact returned.
        QCOMPARE(provider->allContacts().at(0).contact.address, carol);
    }

    void addKnownContact_data()
    {
        QTest::addColumn<bool>("hasKey");
        QTest::newRow("with key: no request") << true;
        QTest::newRow("without key: key requested") << false;
    }
    void addKnownContact()
    {
        QFETCH(bool, hasKey);
        if (hasKey)
            contacts().setPublicKey(bob, QByteArray("x509-bytes"));
        // Icon 4, importance 3 and a notify text all differ from what a new contact gets (0, 2 and
        // none), so adding Bob again as if he were new would show in the checks below.
        contacts().setContact3(bob, QStringLiteral("bob"), 4, 3, QStringLiteral("ding"));
        contacts().updateLastSeen(bob, 999);
        groups->setGroupId(5);
        QSignalSpy requests(provider.get(), &ContactsProvider::publicKeyRequested);

        QCOMPARE(provider->addContact(Base58::encodeWithCheck(bob), QStringLiteral("Robert")), QString());

        const auto stored = contacts().getContact(bob);
        QVERIFY(stored);
        // Only the remark and the group follow the new call; icon, importance, notify text,
        // last-seen time, stamp and any key must survive it.
        QCOMPARE(stored->tag, QStringLiteral("Robert"));
        QCOMPARE(stored->groupid, 5);
        QCOMPARE(stored->icon, 4);
        QCOMPARE(stored->importance, 3);
        QCOMPARE(stored->notifyText, QStringLiteral("ding"));
        QCOMPARE(stored->lastseen, 999);
        QCOMPARE(stored->stamp, 1);
        QCOMPARE(stored->publickey.has_value(), hasKey);
        QCOMPARE(requests.size(), hasKey ? 0 : 1);
        // Bob has moved into group 5, where he is alone, and the list already shows it without an
        // event loop turn.
        QCOMPARE(shownNames(*provider), QStringList{"Robert"});
    }

    void wrongAccount_data()
    {
        QTest::addColumn<QString>("account");
        const QString good = Base58::encodeWithCheck(address('\x66', 0x01));
        QTest::newRow("31 bytes") << checkedText(31);
        QTest::newRow("33 bytes") << checkedText(33);
        // Swaps the last character for another valid one, using 3 when the address already ends in
        // 2, so that the text always really changes.
        QTest::newRow("bad checksum") << good.left(47) + (good.endsWith('2') ? "3" : "2");
        // The digit 0 is not part of the Base58 alphabet.
        QTest::newRow("character outside the alphabet") << good.left(47) + "0";
        QTest::newRow("non-ASCII") << good.left(47) + QStringLiteral("é");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // Whitespace is accepted only at the ends, as addNewContact shows; inside the text it
        // makes the account invalid.
        QTest::newRow("space inside") << good.left(20) + " " + good.mid(20);
    }
    void wrongAccount()
    {
        QFETCH(QString, account);
        QSignalSpy requests(provider.get(), &ContactsProvider::publicKeyRequested);
        const qint64 before = env->count("Contact");
        QCOMPARE(provider->addContact(account, QStringLiteral("x")), QStringLiteral("wrong_account"));
        // A refused account must leave no trace: no stored row and no key request.
        QCOMPARE(env->count("Contact"), before);
        QCOMPARE(requests.size(), 0);
        QCOMPARE(AppStrings::get(QStringLiteral("wrong_account"), QStringLiteral("zh")), QStringLiteral("账户无效"));
    }

    // Many notifications before the event loop turns give one reload.
    void burstGivesOneReload()
    {
        DataSource source;
        connect(&source, &DataSource::onDataChanged, provider.get(), &ContactsProvider::scheduleReload);
        // Written straight to the database with a time of 1000, later than Alice's 300, so Dave
        // comes first once the reload has run.
        contacts().insertOrReplace(contact(address('\x77', 0x02), QStringLiteral("Dave"), 0, 1000));
        QSignalSpy reloads(provider.get(), &ContactsProvider::contactsChanged);
        for (int i = 0; i < 10; ++i)
            Q_EMIT source.onDataChanged();
        // Selecting the group that is already current must not add a second reload to the burst.
        groups->setGroupId(0);
        groups->setGroupId(0);
        QCOMPARE(reloads.size(), 0); // nothing runs inside the emitter
        QTRY_COMPARE_WITH_TIMEOUT(reloads.size(), 1, 1000);
        // A pause, not a wait: the burst makes one reload, not more.
        QTest::qWait(20);
        QCOMPARE(reloads.size(), 1);
        QCOMPARE(shownNames(*provider).first(), QStringLiteral("Dave"));
    }

    // A failing database keeps the rows and reports; adding reports instead of throwing.
    void databaseFailure()
    {
        // Without the table every contact query fails, while the rows loaded in init are still
        // held by the provider.
        env->db->database().exec("DROP TABLE Contact");
        QSignalSpy failed(provider.get(), &ContactsProvider::loadFailed);
        QVERIFY(!provider->loadContacts());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(provider->rowCount(), 3);
        const QString result = provider->addContact(Base58::encodeWithCheck(address('\x66', 1)), QString());
        QVERIFY2(result.startsWith(QStringLiteral("Could not add the contact")), qPrintable(result));
    }

    // After dispose neither a pending nor a new request reloads (group 3 would show one row).
    void disposeStopsReloads()
    {
        // Leaves a request pending on purpose, so that dispose has something to cancel; the group
        // change and second request after it cover the new ones.
        provider->scheduleReload();
        provider->dispose();
        groups->setGroupId(3);
        provider->scheduleReload();
        // A pause, not a wait: a disposed list reloads nothing.
        QTest::qWait(20);
        QCOMPARE(provider->rowCount(), 3);
        // The search results still follow an explicit reload.
        QVERIFY(provider->loadContacts());
        QCOMPARE(shownNames(*provider->searchResults()), QStringList{"Hidden"});
    }
};

// Runs the tests under a QCoreApplication: the queued reloads need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestContactsProvider)
#include "tst_contacts_provider.moc"
