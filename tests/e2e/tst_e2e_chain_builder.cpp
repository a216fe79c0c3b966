// The chain builder behind scripts/bench-e2e.sh: a short chain written into a data file, served
// by the node from that file and caught up by a real client, which must find every text readable
// in its floor; each text must also pass the node's own upload checks.

#include "core/crypto/rsa_helper.h"
#include "core/database/record_dao.h"
#include "core/services/message_service.h"
#include "devnode/devnode_chain_builder.h"
#include "devnode/devnode_server.h"
#include "devnode/devnode_store.h"
#include "e2e_party.h"
#include "support/fixture_keys.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using e2e::Party;

namespace {

// Texts take one floor each, starting at floor 2, so 50 of them end at floor 51.
constexpr int texts = 50;

// The recipient is given by address hash and by public key, and the two must belong together. The
// sender's private key is handed over because the texts have to be signed in its name.
DevnodeChainBuilder::Plan planFor(const AccountModel& user, const AccountModel& sender)
{
    DevnodeChainBuilder::Plan plan;
    plan.texts = texts;
    plan.recipient = user.addressHash;
    plan.recipientKey = user.publicKey;
    plan.senderPkcs8 = sender.privateKeyPkcs8;
    plan.topTimeSeconds = QDateTime::currentSecsSinceEpoch();
    plan.threads = 4;
    return plan;
}

// The content as the program stores it: RSA blocks of the key's size, one after another.
QString decrypt(const QByteArray& cipher, const AccountModel& account)
{
    const qsizetype block = account.publicKey.modulusBytes();
    QByteArray plain;
    // Each block is decrypted by itself. With 512-byte blocks, for example, a content of 1536
    // bytes is read at 0, 512 and 1024.
    for (qsizetype at = 0; at < cipher.size(); at += block) {
        const auto part = RsaHelper::decryptByPrivateKey(cipher.mid(at, block), account.privateKey);
        // One bad block gives up the whole text; the marker then shows up in the failed comparison
        // instead of a half-decrypted text.
        if (!part)
            return QStringLiteral("<does not decrypt>");
        plain += *part;
    }
    // Decoded only after all blocks are joined, since a UTF-8 character may be split between two
    // blocks.
    return QString::fromUtf8(plain);
}

} // namespace

// Account A is the user being paid and account B the sender throughout. Tests that write files do
// so in a temporary folder of their own, so none depends on what another left behind.
class TstE2eChainBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientCatchesUpOnTheBuiltChain()
    {
        const AccountModel user = fixtures::accountA();
        const AccountModel sender = fixtures::accountB();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("chain.db"));
        {
            // Kept in a scope of its own, so this store is gone before the node opens the same
            // file.
            DevnodeStore store(file);
            QString error;
            const auto built = DevnodeChainBuilder::build(store, planFor(user, sender), &error);
            QVERIFY2(built, qPrintable(error));
            QCOMPARE(built->topFloor, texts + 1);
            QCOMPARE(built->sender.addressHash, sender.addressHash);
        }

        DevnodeOptions o;
        // Port 0 lets the system pick a free port; the client gets the real one from
        // node.endpoint().
        o.port = 0;
        // The chain must stay at its built height: the wait below is for exactly floor 51, and a
        // client that moved past it would fail the test.
        o.floorMs = 0;
        o.dataFile = file;
        DevnodeServer node(o);
        QVERIFY(node.start());
        QCOMPARE(node.ledger().topFloor(), texts + 1);
        QCOMPARE(node.ledger().balanceOf(user.addressHash, false), texts * MessageService::textToContact);
        // For each text the sender was given one mintValue and spent one textCost, so what is left
        // is the difference, 50 times over.
        QCOMPARE(node.ledger().balanceOf(sender.addressHash, false),
                 texts * (DevnodeChainBuilder::mintValue - MessageService::textCost));
        // No client of the sender ever connects here, so the node can know this key only from the
        // data file.
        QVERIFY(node.ledger().keyOf(sender.addressHash));

        Party party(user.privateKeyPkcs8, node.endpoint());
        party.start();
        QTRY_COMPARE_WITH_TIMEOUT(party.currentFloor(), qint64(texts + 1), 60000);
        // Polled apart from the floor, so the test does not assume that both values are published
        // at the same moment.
        QTRY_COMPARE_WITH_TIMEOUT(party.balance(), texts * MessageService::textToContact, 10000);
        for (qint32 floor = 2; floor <= texts + 1; ++floor) {
            const QList<RecordModel> rows = party.db->recordDao().getFloor(floor);
            // Also guards the first() below, which must not be called on an empty list.
            QCOMPARE(rows.size(), 1);
            // The list form leaves the content out; the whole row carries it.
            const std::optional<RecordModel> full = party.db->recordDao().getRecord(rows.first().txid);
            QVERIFY(full);
            const RecordModel& row = *full;
            QCOMPARE(row.sender, sender.addressHash);
            QCOMPARE(row.value, MessageService::textToContact);
            QVERIFY(row.encrypted);
            QCOMPARE(row.encrypted->size(), 1536);
            // The expected text is worked out from the floor number, which ties each content to
            // the floor it was found in.
            QCOMPARE(decrypt(*row.encrypted, user), DevnodeChainBuilder::textOf(floor));
        }
        // Floor 1 carries the sender's starting money and pays the user nothing, so the client has
        // no row for it.
        QVERIFY(party.db->recordDao().getFloor(1).isEmpty());
    }

    // Every text is an upload the node would have taken from the sender: canonical, signed by the
    // owner of the money it spends, in that owner's name and not above what it spends.
    void textsPassTheNodesUploadChecks()
    {
        const AccountModel user = fixtures::accountA();
        const AccountModel sender = fixtures::accountB();
        QTemporaryDir dir;
        DevnodeStore built(dir.filePath(QStringLiteral("chain.db")));
        QString error;
        QVERIFY2(DevnodeChainBuilder::build(built, planFor(user, sender), &error), qPrintable(error));
        const QList<DevnodeFloor> floors = built.loadFloors();
        QCOMPARE(floors.size(), texts + 1);

        DevnodeStore replay(dir.filePath(QStringLiteral("replay.db")));
        // Only floor 1 is copied: the second ledger then has the money the texts spend but none of
        // the texts, and takes each as a new upload.
        replay.saveFloors({floors.first()});
        DevnodeLedger ledger(&replay);
        // The copied floor does not bring the sender's key along, so it is stored by hand before
        // the first upload is checked.
        QVERIFY(ledger.storeKey(sender.publicKeyX509));
        // Index 0 is the floor already copied, so index 1 is floor 2 with the first text. No floor
        // is made between the uploads: each text has to be accepted while the ones before it are
        // still pending.
        for (qsizetype i = 1; i < floors.size(); ++i) {
            QCOMPARE(floors.at(i).records.size(), 1);
            QCOMPARE(floors.at(i).prevHash, floors.at(i - 1).hash);
            const DevnodeLedger::UploadResult r = ledger.submit(floors.at(i).records.first());
            QVERIFY2(r.verdict == DevnodeLedger::Verdict::accepted, qPrintable(r.reason));
            QCOMPARE(r.payer, sender.addressHash);
        }
    }

    // Each row gives the arguments added to a valid start, whether a plan comes out, and whether
    // that plan holds the recipient's key. KEY, JUNK and NONE stand for file paths that exist only
    // once the test runs.
    void optionsMakeAPlan_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<bool>("byKey");
        const QString address = fixtures::accountA().address;
        const QString other = fixtures::accountB().address;
        QTest::newRow("address") << QStringList{"--pay-address", address} << true << false;
        QTest::newRow("key") << QStringList{"--pay-key", "KEY"} << true << true;
        QTest::newRow("key and its address")
            << QStringList{"--pay-key", "KEY", "--pay-address", address} << true << true;
        QTest::newRow("key and another address")
            << QStringList{"--pay-key", "KEY", "--pay-address", other} << false << false;
        // Keeps 47 characters and puts a different one after them: y if the address ended in x,
        // otherwise x. The length stays plausible, so the refusal has to come from the content.
        const QString typo = address.left(47) + (address.endsWith(QLatin1Char('x')) ? "y" : "x");
        QTest::newRow("address with a typo") << QStringList{"--pay-address", typo} << false << false;
        QTest::newRow("key file missing") << QStringList{"--pay-key", "NONE"} << false << false;
        QTest::newRow("key file not a key") << QStringList{"--pay-key", "JUNK"} << false << false;
    }
    void optionsMakeAPlan()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, planned);
        QFETCH(bool, byKey);
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("user.x509.hex"));
        const QString junkFile = dir.filePath(QStringLiteral("junk"));
        {
            // Both files are closed at the end of this scope, which puts their contents on disk
            // before the plan reads them.
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The trailing newline is part of the test: a key file ending in one must still be
            // read.
            f.write(fixtures::accountA().publicKeyX509.toHex() + "\n");
            QFile j(junkFile);
            QVERIFY(j.open(QIODevice::WriteOnly));
            j.write("not a key");
        }
        // Replaces inside strings too, but with case respected, so the option --pay-key is left
        // alone.
        extra.replaceInStrings(QStringLiteral("KEY"), keyFile);
        extra.replaceInStrings(QStringLiteral("JUNK"), junkFile);
        extra.replaceInStrings(QStringLiteral("NONE"), dir.filePath(QStringLiteral("missing")));
        QString error;
        const auto options = DevnodeOptions::fromArguments(
            QStringList{"--data", dir.filePath(QStringLiteral("c.db")), "--build-chain", "7"} + extra, &error);
        // Even the rows without a plan must pass the option parser; their refusal is planFor's to
        // make.
        QVERIFY2(options, qPrintable(error));
        const auto plan = DevnodeChainBuilder::planFor(*options, &error);
        QCOMPARE(bool(plan), planned);
        if (!plan)
            return;
        QCOMPARE(plan->texts, 7);
        QCOMPARE(plan->recipient, fixtures::accountA().addressHash);
        // An address alone gives the same recipient hash but no key to encrypt for.
        QCOMPARE(bool(plan->recipientKey), byKey);
    }

    // Unlike the rows above, these are turned down by the option parser itself, before there is
    // any plan.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no data file") << QStringList{"--build-chain", "5", "--pay-address",
                                                     fixtures::accountA().address};
        QTest::newRow("no recipient") << QStringList{"--data", "x.db", "--build-chain", "5"};
        QTest::newRow("no texts") << QStringList{"--data", "x.db", "--build-chain", "0"};
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QString error;
        QVERIFY(!DevnodeOptions::fromArguments(arguments, &error));
        QVERIFY(!error.isEmpty());
    }

    // A second build into the same file would put a second floor 1 over a served chain.
    void buildRefusesAFileWithAChain()
    {
        const AccountModel user = fixtures::accountA();
        const AccountModel sender = fixtures::accountB();
        QTemporaryDir dir;
        DevnodeStore store(dir.filePath(QStringLiteral("chain.db")));
        DevnodeChainBuilder::Plan plan = planFor(user, sender);
        plan.texts = 2;
        QString error;
        QVERIFY(DevnodeChainBuilder::build(store, plan, &error));
        // Kept because the number of floors alone would not show that a refused build had replaced
        // one.
        const QByteArray top = store.loadFloors().last().hash;
        QVERIFY(!DevnodeChainBuilder::build(store, plan, &error));
        QVERIFY(!error.isEmpty());
        // Two texts and floor 1, the same three floors as before the refused build.
        QCOMPARE(store.loadFloors().size(), 3);
        QCOMPARE(store.loadFloors().last().hash, top);

        // The texts must be readable by the user they pay: a key of someone else is refused.
        DevnodeStore other(dir.filePath(QStringLiteral("other.db")));
        // The plan still names the user's address, so key and recipient now disagree. The store is
        // a new one, so an existing chain cannot be the cause of the refusal, and it must stay
        // empty.
        plan.recipientKey = sender.publicKey;
        QVERIFY(!DevnodeChainBuilder::build(other, plan, &error));
        QVERIFY(other.loadFloors().isEmpty());
    }
};

QTEST_MAIN(TstE2eChainBuilder)
#include "tst_e2e_chain_builder.moc"
