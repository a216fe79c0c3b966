// The row models' insert forms (keys and their order) and copyWith.

#include <QtTest>

#include "core/models/contact_model.h"
#include "core/models/dart_item.h"
#include "core/models/hash_item.h"
#include "core/models/host_item.h"
#include "core/models/payment.h"
#include "core/models/record_model.h"

namespace {
// Takes the keys in list order, so a moved or doubled key fails the comparison; a QVariantMap
// would sort the keys and merge doubles.
QStringList keys(const QList<std::pair<QString, QVariant>>& map)
{
    QStringList list;
    for (const auto& [key, value] : map)
        list.append(key);
    return list;
}
} // namespace

class TstRowModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void insertFormKeys_data();
    void insertFormKeys();
    void noneIsWrittenAsNull();
    void mapRoundTrip();
    void copyWithKeepsIdentity();
    void paymentReadingRules();
};

// The models are built and converted here, while the table is filled; insertFormKeys then only
// compares the two finished lists, order included.
void TstRowModels::insertFormKeys_data()
{
    QTest::addColumn<QStringList>("actual");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("RecordModel") << keys(RecordModel().toMap())
                                 << QStringList{"txid",  "floor", "used",      "usedby",    "recipient", "sender",
                                                "stamp", "value", "direction", "encrypted", "text",      "test"};
    QTest::newRow("ContactModel") << keys(ContactModel().toMap())
                                  << QStringList{"address",  "stamp",   "tag",        "publickey", "lastseen",
                                                 "lasttime", "groupid", "importance", "icon",      "notify_text"};
    QTest::newRow("HashItem") << keys(HashItem().toMap()) << QStringList{"floor", "hash", "time"};
    // A default item leaves uid out of its insert form instead of writing a NULL; the filled items
    // below add it as the last key.
    QTest::newRow("HostItem without uid")
        << keys(HostItem().toMap()) << QStringList{"HostAndPort", "FailureCount", "stamp"};
    QTest::newRow("HostItem with uid") << keys(HostItem{4, "h:1", 0, 0}.toMap())
                                       << QStringList{"HostAndPort", "FailureCount", "stamp", "uid"};
    QTest::newRow("DartItem without uid") << keys(DartItem().toMap()) << QStringList{"stamp", "content"};
    QTest::newRow("DartItem with uid") << keys(DartItem{7, 1, "p"}.toMap()) << QStringList{"stamp", "content", "uid"};
}

void TstRowModels::insertFormKeys()
{
    QFETCH(QStringList, actual);
    QFETCH(QStringList, expected);
    QCOMPARE(actual, expected);
}

// The indexes follow the key order listed in insertFormKeys_data, for example 3 for usedby and 11
// for test in a record. A key inserted before them shifts these numbers too.
void TstRowModels::noneIsWrittenAsNull()
{
    const auto record = RecordModel().toMap();
    // An invalid QVariant stands for NULL. An unset optional field becomes one, while an empty
    // byte array such as txid is still a valid value.
    QVERIFY(!record[3].second.isValid());  // usedby
    QVERIFY(record[0].second.isValid());   // txid: an empty value, not NULL
    QVERIFY(!record[11].second.isValid()); // test
    ContactModel c;
    // Assigning QString() fills the optional with an empty text, which differs from leaving it
    // unset.
    c.notifyText = QString();
    const auto contact = c.toMap();
    QVERIFY(!contact[3].second.isValid());       // publickey
    QVERIFY(contact[9].second.isValid());        // an empty notify text stays a text
    QCOMPARE(contact[7].second.toLongLong(), 2); // importance default
}

void TstRowModels::mapRoundTrip()
{
    RecordModel r;
    r.txid = QByteArray(36, 't');
    r.floor = RecordModel::unplacedFloor;
    r.used = 10;
    r.usedby = QByteArray(36, 'u');
    r.recipient = QByteArray(32, 'r');
    r.sender = QByteArray(32, 's');
    r.stamp = 1'700'000'000'123;
    r.value = -5;
    r.direction = 1;
    r.text = QByteArray("note");
    // The two hashes and two addresses have different fill letters, so fields crossed between
    // toMap and fromMap would break the comparison.
    r.test = QString("# floor=1 used=0");
    QVariantMap row;
    // The map drops the insert order, so fromMap has to find its values by key and not by
    // position.
    for (const auto& [key, value] : r.toMap())
        row.insert(key, value);
    QCOMPARE(RecordModel::fromMap(row), r);
    // A missing column must throw and not quietly become a default value.
    row.remove("sender");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RecordModel::fromMap(row));
}

void TstRowModels::copyWithKeepsIdentity()
{
    ContactModel c;
    c.address = QByteArray(32, 'a');
    c.stamp = 11;
    c.tag = "old";
    c.publickey = QByteArray("key");
    c.lastseen = 22;
    c.lasttime = 33;
    c.groupid = 4;
    c.importance = 1;
    c.icon = 2;
    c.notifyText = QString("n");
    // The arguments are positional: icon, importance, notify text, tag. Distinct numbers (9 and 3)
    // would show the first two swapped, and std::nullopt clears the old "n" instead of meaning
    // "keep it". The other fields must come through unchanged.
    const ContactModel d = c.copyWith(9, 3, std::nullopt, "new");
    ContactModel expected = c;
    expected.icon = 9;
    expected.importance = 3;
    expected.notifyText.reset();
    expected.tag = "new";
    QCOMPARE(d, expected);
}

void TstRowModels::paymentReadingRules()
{
    // NULL is treated by column: in used it reads as 0, while in value it throws, so a payment
    // cannot get an amount that was not stored.
    QVariantMap row{{"txid", QByteArray("t")}, {"value", qint64(12)}, {"used", QVariant()}};
    QCOMPARE(Payment::fromMap(row), (Payment{12, 0, "t"}));
    row.insert("value", QVariant());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Payment::fromMap(row));
}

QTEST_GUILESS_MAIN(TstRowModels)
#include "tst_row_models.moc"
