// The contact store: groups, the two insert modes, the single-column updates and the
// notification lookups with their defaults.

#include <QtTest>
#include <SQLiteCpp/Database.h>

#include "core/database/app_database.h"
#include "core/database/contact_dao.h"

namespace {

// Addresses are 32 equal bytes; contact() builds the tag from the first one, so alice gets
// "tag-A".
const QByteArray alice(32, 'A');
const QByteArray bob(32, 'B');
const QByteArray carol(32, 'C');
// Must stay out of the table: the tests use it as the address that has no row.
const QByteArray stranger(32, 'Z');

// Builds a contact with fixed stamp and tag; fields not set here keep the model's defaults. The
// address must not be empty, because its first byte is read for the tag.
ContactModel contact(const QByteArray& address, qint64 group, qint64 lasttime,
                     std::optional<QByteArray> key = std::nullopt)
{
    ContactModel c;
    c.address = address;
    c.stamp = 1000;
    c.tag = QStringLiteral("tag-") + QChar(address.at(0));
    c.publickey = std::move(key);
    c.lasttime = lasttime;
    c.groupid = group;
    return c;
}

QList<QByteArray> addresses(const QList<ContactModel>& list)
{
    QList<QByteArray> result;
    for (const ContactModel& c : list)
        result.append(c.address);
    return result;
}

} // namespace

// Every test starts from an empty in-memory contact table made by init(). Most compare whole
// ContactModel values, so a column changed by accident fails a test just as a wrong target column
// does.
class TstContactDao : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void getAllListsOneGroupByActivity();
    void insertModes_data();
    void insertModes();
    void updatesChangeOnlyTheirColumn_data();
    void updatesChangeOnlyTheirColumn();
    void updatesOfUnknownAddressStoreNothing();
    void notificationLookupsAndDefaults();
    void nullColumnsReadAsDefaults();
    void randomContactWithoutKey();

private:
    std::unique_ptr<AppDatabase> _db;
    // Asks the current holder each time, because init() replaces the holder and a kept reference
    // would point into a destroyed one.
    ContactDao& dao() { return _db->contactDao(); }
};

void TstContactDao::init()
{
    _db = std::make_unique<AppDatabase>(QStringLiteral(":memory:"));
    // Opens the connection, which creating the holder alone does not do.
    _db->database();
}

void TstContactDao::cleanup() { _db.reset(); }

void TstContactDao::getAllListsOneGroupByActivity()
{
    dao().insertOrReplace(contact(alice, 0, 100));
    dao().insertOrReplace(contact(bob, 0, 300));
    dao().insertOrReplace(contact(carol, 7, 200));
    // Latest lasttime first: bob with 300 comes before alice with 100, though alice was stored
    // first. Carol is in group 7 and must not appear.
    QCOMPARE(addresses(dao().getAll(0)), (QList<QByteArray>{bob, alice}));
    QCOMPARE(addresses(dao().getAll(7)), QList<QByteArray>{carol});
    QVERIFY(dao().getAll(3).isEmpty());
    QCOMPARE(dao().getAll(7).first(), contact(carol, 7, 200));
}

void TstContactDao::insertModes_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("insertOrIgnore keeps the row") << false;
    QTest::newRow("insertOrReplace overwrites every column") << true;
}

void TstContactDao::insertModes()
{
    QFETCH(bool, replace);
    // Sets key, text, importance, icon and a group other than 0, so whichever of them survives a
    // replace shows up in the compare.
    ContactModel stored = contact(alice, 2, 100, QByteArray("key"));
    stored.notifyText = QStringLiteral("ping");
    stored.importance = 3;
    stored.icon = 5;
    dao().insertOrReplace(stored);

    ContactModel incoming; // as made for a sender seen in a floor
    incoming.address = alice;
    incoming.lasttime = 900;
    if (replace)
        dao().insertOrReplace(incoming);
    else
        dao().insertOrIgnore(incoming);

    const ContactModel row = *dao().getContact(alice);
    QCOMPARE(row, replace ? incoming : stored);
    if (replace)
        QVERIFY(!row.publickey.has_value()); // the key goes too
    // The replaced row takes the incoming default group 0, while the ignored insert leaves alice
    // in group 2.
    QCOMPARE(dao().getAll(replace ? 0 : 2).size(), 1);
}

void TstContactDao::updatesChangeOnlyTheirColumn_data()
{
    QTest::addColumn<QString>("operation");
    // The names select the branch in the test below. A name without a branch of its own ends up in
    // the last one, updateLastTime.
    for (const char* op : {"setGroupId", "setTag", "setPublicKey", "setContact3", "updateLastSeen", "updateLastTime"})
        QTest::newRow(op) << QString(op);
}

void TstContactDao::updatesChangeOnlyTheirColumn()
{
    QFETCH(QString, operation);
    const ContactModel before = contact(alice, 1, 100);
    dao().insertOrReplace(before);
    // Bob has the same group and times as alice, so an update that missed its address condition
    // would change him too.
    dao().insertOrReplace(contact(bob, 1, 100));
    // Starts equal to the stored row; each branch then applies to it what the DAO call should have
    // done.
    ContactModel expected = before;
    if (operation == "setGroupId") {
        dao().setGroupId(alice, 4);
        expected.groupid = 4;
    } else if (operation == "setTag") {
        // The non-ASCII character checks that the tag survives the way into the database and back.
        dao().setTag(alice, QStringLiteral("Alice 阿"));
        expected.tag = QStringLiteral("Alice 阿");
    } else if (operation == "setPublicKey") {
        dao().setPublicKey(alice, QByteArray(550, '\x30'));
        expected.publickey = QByteArray(550, '\x30');
    } else if (operation == "setContact3") {
        dao().setContact3(alice, "A", 9, 0, QStringLiteral("hi"));
        expected = before.copyWith(9, 0, QStringLiteral("hi"), "A");
        QCOMPARE(dao().getContact(alice), std::optional<ContactModel>(expected));
        // No text means "clear it", not "leave it as it is": the "hi" stored just before has to
        // disappear.
        dao().setContact3(alice, "A", 9, 0, std::nullopt); // clears the text again
        expected.notifyText.reset();
    } else if (operation == "updateLastSeen") {
        dao().updateLastSeen(alice, 777);
        expected.lastseen = 777;
    } else {
        dao().updateLastTime(alice, 888);
        expected.lasttime = 888;
    }
    QCOMPARE(dao().getContact(alice), std::optional<ContactModel>(expected));
    QCOMPARE(dao().getContact(bob), std::optional<ContactModel>(contact(bob, 1, 100)));
}

// The setters are plain updates: for an address without a row they change nothing, create nothing
// and do not throw.
void TstContactDao::updatesOfUnknownAddressStoreNothing()
{
    dao().setPublicKey(stranger, QByteArray("key"));
    dao().setTag(stranger, "x");
    dao().setContact3(stranger, "x", 1, 1, QString("n"));
    dao().updateLastTime(stranger, 5);
    QVERIFY(!dao().getContact(stranger).has_value());
    // Counts the whole table, so a row stored under some other address would be noticed as well.
    QCOMPARE(_db->database().execAndGet("SELECT count(*) FROM Contact").getInt(), 0);
}

void TstContactDao::notificationLookupsAndDefaults()
{
    // Without a row the importance is 2 and the icon 0; alice below gets 3 and 11, which cannot be
    // mistaken for these.
    QCOMPARE(dao().getImportance(stranger), 2);
    QCOMPARE(dao().getIcon(stranger), 0);
    QVERIFY(!dao().getNotifyText(stranger).has_value());

    ContactModel c = contact(alice, 0, 1);
    c.importance = 3;
    c.icon = 11;
    c.notifyText = QString(); // empty, not none
    dao().insertOrReplace(c);
    QCOMPARE(dao().getImportance(alice), 3);
    QCOMPARE(dao().getIcon(alice), 11);
    // QString treats null and empty as equal, so this proves that a value is present, not which of
    // the two it is.
    QCOMPARE(dao().getNotifyText(alice), std::optional<QString>(QString()));
}

void TstContactDao::nullColumnsReadAsDefaults()
{
    SQLite::Database& db = _db->database();
    db.exec("INSERT INTO Contact (address, stamp, tag, groupid, importance, icon) "
            "VALUES (x'01', 0, NULL, NULL, NULL, NULL)");
    // The length is given explicitly, to match the one-byte blob x'01'.
    const QByteArray address("\x01", 1);
    const ContactModel c = *dao().getContact(address);
    QCOMPARE(c.tag, QString());
    QCOMPARE(c.lastseen, 0);
    QCOMPARE(c.lasttime, 0);
    QCOMPARE(c.groupid, 0);
    QCOMPARE(c.importance, 2);
    QCOMPARE(c.icon, 0);
    QVERIFY(!c.publickey && !c.notifyText);
    QCOMPARE(dao().getImportance(address), 2);
    QCOMPARE(dao().getIcon(address), 0);

    // Stamp has no default to fall back on: reading the row throws, although the NULLs above were
    // accepted.
    db.exec("UPDATE Contact SET stamp = NULL");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, dao().getContact(address));
}

void TstContactDao::randomContactWithoutKey()
{
    QVERIFY(!dao().getRandNoPublic().has_value());
    dao().insertOrReplace(contact(alice, 0, 1, QByteArray("k")));
    QVERIFY(!dao().getRandNoPublic().has_value()); // every contact has a key
    dao().insertOrReplace(contact(bob, 0, 1));
    // Carol is in group 5 and bob in group 0; both must turn up, so the group does not limit the
    // choice.
    dao().insertOrReplace(contact(carol, 5, 1));
    QSet<QByteArray> seen;
    // Repeats until both were drawn; the cap of 200 makes a draw stuck on one contact fail instead
    // of hang.
    for (int i = 0; i < 200 && seen.size() < 2; ++i)
        seen.insert(*dao().getRandNoPublic());
    QCOMPARE(seen, (QSet<QByteArray>{bob, carol}));
    dao().setPublicKey(bob, QByteArray("k"));
    dao().setPublicKey(carol, QByteArray("k"));
    QVERIFY(!dao().getRandNoPublic().has_value());
}

QTEST_GUILESS_MAIN(TstContactDao)
#include "tst_contact_dao.moc"
