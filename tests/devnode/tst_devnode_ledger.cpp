// The node's ledger on its own: which uploads it takes, how floors and forks move the money, and
// that a restarted node continues from its file.

#include "devnode/devnode_ledger.h"
#include "devnode/devnode_store.h"
#include "devnode_test_util.h"
#include "support/fixture_keys.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

using namespace devnode_test;
using Verdict = DevnodeLedger::Verdict;

// The verdict column of refusesInvalidUploads_data is carried in a QVariant, which needs the enum
// as a metatype.
Q_DECLARE_METATYPE(DevnodeLedger::Verdict)

namespace {
// Amounts are whole numbers of a billionth of a dollar, so a cent is 10'000'000 and sums stay
// exact.
constexpr qint64 dollar = 1'000'000'000;
constexpr qint64 cent = 10'000'000;
} // namespace

class TstDevnodeLedger : public QObject
{
    Q_OBJECT

    AccountModel a, b, c;

    // A ledger where A holds two confirmed outputs of $1 and $0.50 (gift records gA1, gA2)
    // and B one of $1; all keys known.
    struct World
    {
        // The gifts are kept as whole encoded records, not ids; outputId(w.gA1, 0) derives the id
        // of a gift's output when a test spends it.
        DevnodeLedger ledger;
        QByteArray gA1, gA2, gB;
    };
    void fund(World& w)
    {
        // Keys come first because a payer whose key the ledger does not hold is refused with
        // unknownKey, whatever money it has.
        for (const AccountModel* acc : {&a, &b, &c})
            QVERIFY(w.ledger.storeKey(acc->publicKeyX509).has_value());
        w.gA1 = w.ledger.mint(a.addressHash, dollar, 1000);
        w.gA2 = w.ledger.mint(a.addressHash, dollar / 2, 1001);
        w.gB = w.ledger.mint(b.addressHash, dollar, 1002);
        // Puts the three gifts in floor 1, so tests start with confirmed money, nothing pending,
        // and floor 2 as the next one.
        w.ledger.makeFloor(1700000000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        a = fixtures::accountA();
        b = fixtures::accountB();
        c = fixtures::accountC();
    }

    void acceptsAValidTextAndMovesTheMoney()
    {
        World w;
        fund(w);
        QCOMPARE(w.ledger.balanceOf(a.addressHash, false), dollar + dollar / 2);
        // A writes to B the way the program does: $0.01 to B, the change back, $0.01 fee.
        const QByteArray tx = signedTx(a, {outputId(w.gA1, 0)},
                                       {out(b.addressHash, a.addressHash, cent),
                                        out(a.addressHash, b.addressHash, dollar - 2 * cent, TxOut::directionChange)});
        // The fee is not written anywhere in the record: $1.00 goes in, $0.01 + $0.98 comes out,
        // and the missing $0.01 is the fee.
        const auto r = w.ledger.submit(tx);
        QCOMPARE(r.verdict, Verdict::accepted);
        QCOMPARE(r.payer, a.addressHash);
        QCOMPARE(r.txId, TxRecord::transactionId(tx));
        QCOMPARE(w.ledger.partiesOf(r.txId), (QSet<QByteArray>{a.addressHash, b.addressHash}));

        // Pending: the confirmed view is unchanged, the pending view has the move.
        QCOMPARE(w.ledger.balanceOf(a.addressHash, false), dollar + dollar / 2);
        // The untouched $0.50 plus the $0.98 of change makes $1.48. The second argument of
        // balanceOf chooses whether pending records count.
        QCOMPARE(w.ledger.balanceOf(a.addressHash, true), dollar / 2 + dollar - 2 * cent);
        QCOMPARE(w.ledger.balanceOf(b.addressHash, true), dollar + cent);
        // Pending records are found by the party they concern: B, who is paid, gets the record and
        // C, who has no part in it, gets nothing.
        QCOMPARE(w.ledger.pendingFor(b.addressHash), QList<QByteArray>{tx});
        QVERIFY(w.ledger.pendingFor(c.addressHash).isEmpty());
        QCOMPARE(*w.ledger.floorOfTransaction(r.txId), DevnodeLedger::unconfirmedFloor);

        // The client sends an upload again until it hears the answer: the repeat is not a double spend.
        QCOMPARE(w.ledger.submit(tx).verdict, Verdict::known);

        const DevnodeFloor& f = w.ledger.makeFloor(1700000002);
        QCOMPARE(f.number, 2);
        QCOMPARE(f.records, QList<QByteArray>{tx});
        QCOMPARE(f.prevHash, w.ledger.hashOf(1));
        QVERIFY(w.ledger.pendingRecords().isEmpty());
        // The floor has caught up with the pending view: A is at $1.48 and B at $1.01 in the
        // confirmed balances too.
        QCOMPARE(w.ledger.balanceOf(a.addressHash, false), dollar / 2 + dollar - 2 * cent);
        QCOMPARE(w.ledger.balanceOf(b.addressHash, false), dollar + cent);
        QVERIFY(w.ledger.isSpent(outputId(w.gA1, 0), false));
        // The input is spent in a floor by now, so a known record has to be recognised before its
        // inputs are looked at, or the repeat would come back as unspendable.
        QCOMPARE(w.ledger.submit(tx).verdict, Verdict::known);
    }

    void refusesInvalidUploads_data()
    {
        // The number picks a case of the switch in refusesInvalidUploads, so a new row needs a
        // case with the same number.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("signed by another key") << 0 << Verdict::badSignature;
        QTest::newRow("spends an output that does not exist") << 1 << Verdict::unspendable;
        QTest::newRow("outputs above inputs") << 2 << Verdict::overspent;
        QTest::newRow("writes in someone else's name") << 3 << Verdict::malformed;
        QTest::newRow("change paid to a third party") << 4 << Verdict::malformed;
        QTest::newRow("no inputs (money from nothing)") << 5 << Verdict::malformed;
        QTest::newRow("trailing bytes after the record") << 6 << Verdict::malformed;
        QTest::newRow("sub-record of an unknown type") << 7 << Verdict::malformed;
        QTest::newRow("inputs of two owners") << 8 << Verdict::malformed;
        QTest::newRow("same input twice") << 9 << Verdict::malformed;
        QTest::newRow("zero-value output") << 10 << Verdict::malformed;
        QTest::newRow("body length lies") << 11 << Verdict::malformed;
        QTest::newRow("payer's key unknown") << 12 << Verdict::unknownKey;
        QTest::newRow("above the size limit") << 13 << Verdict::tooLarge;
        QTest::newRow("not a record at all") << 14 << Verdict::malformed;
        QTest::newRow("direction 2") << 15 << Verdict::malformed;
    }

    void refusesInvalidUploads()
    {
        QFETCH(int, kind);
        QFETCH(Verdict, verdict);
        World w;
        fund(w);
        const QByteArray a1 = outputId(w.gA1, 0);
        // Both helpers follow the layout of a real payment. For change the recipient is the payer
        // and the sender field names the other party, so B stands there although A pays.
        const auto pay = [&](qint64 v) { return out(b.addressHash, a.addressHash, v); };
        const auto change = [&](qint64 v) { return out(a.addressHash, b.addressHash, v, TxOut::directionChange); };
        QByteArray tx;
        switch (kind) {
        case 0:
            // B's key is stored and the output exists, so the one thing wrong is that B signed for
            // an output owned by A.
            tx = signedTx(b, {a1}, {pay(cent)});
            break;
        case 1:
            tx = signedTx(a, {QByteArray(36, '\x07')}, {pay(cent)});
            break;
        case 2:
            // $0.01 + $1.00 = $1.01 is asked of an input worth $1.00.
            tx = signedTx(a, {a1}, {pay(cent), change(dollar)});
            break;
        case 3:
            tx = signedTx(a, {a1}, {out(b.addressHash, c.addressHash, cent)});
            break;
        case 4:
            tx = signedTx(a, {a1}, {pay(cent), out(c.addressHash, b.addressHash, cent, TxOut::directionChange)});
            break;
        case 5:
            tx = TxRecord::encode({}, {pay(cent)});
            break;
        case 6: {
            // mid(5) cuts off the head of a valid record, one byte and a four-byte body length.
            // wrapBody then writes a new head that fits the longer body, so the refusal comes from
            // the content and not from a wrong length.
            const QByteArray good = signedTx(a, {a1}, {pay(cent)});
            // Extra bytes inside the body that belong to no sub-record.
            tx = TxRecord::wrapBody(good.mid(5) + QByteArray("xyz"));
            break;
        }
        case 7: {
            const QByteArray good = signedTx(a, {a1}, {pay(cent)});
            // Unlike kind 6, the added bytes have the form of a sub-record, so a parser that skips
            // types it does not know would let them through.
            tx = TxRecord::wrapBody(good.mid(5) + QByteArray::fromHex("0700000001ff"));
            break;
        }
        case 8:
            // The second output belongs to B but is signed by A. Mixed owners are refused as
            // malformed, before the signature is what decides.
            tx = signedTx(a, {a1, outputId(w.gB, 0)}, {pay(cent)});
            break;
        case 9:
            // Counted twice, the $1 input would cover $2 of outputs, so a repeated id must be
            // caught inside the one record.
            tx = signedTx(a, {a1, a1}, {pay(cent)});
            break;
        case 10:
            tx = signedTx(a, {a1}, {pay(0)});
            break;
        case 11:
            tx = signedTx(a, {a1}, {pay(cent)});
            // Byte 4 is the lowest byte of the big-endian body length, so the head now disagrees
            // with the number of bytes that follow.
            tx[4] = char(tx.at(4) + 1);
            break;
        case 12: {
            DevnodeLedger fresh; // knows no key
            // Minting needs no key, so A has confirmed money here and the missing key is all that
            // stops the payment.
            const QByteArray g = fresh.mint(a.addressHash, dollar, 5);
            fresh.makeFloor(1700000000);
            QCOMPARE(fresh.submit(signedTx(a, {outputId(g, 0)}, {pay(cent)})).verdict, verdict);
            // The checks after the switch look at w, which this upload never reached.
            return;
        }
        case 13: {
            DevnodeLedger small(nullptr, 600); // one signed input alone is 557 bytes
            // This ledger holds neither the output nor A's key, yet the verdict is tooLarge: the
            // size is judged before the content.
            QCOMPARE(small.submit(signedTx(a, {a1}, {pay(cent)})).verdict, verdict);
            return;
        }
        case 14:
            tx = QByteArray("hello");
            break;
        case 15:
            // Recipient and sender are those of valid change, so the direction value alone makes
            // the record bad.
            tx = signedTx(a, {a1}, {out(a.addressHash, b.addressHash, cent, 2)});
            break;
        }
        // A refusal must leave no trace: after each one the pending list is empty and the
        // balances, pending included, are the same as before.
        const auto before = w.ledger.balances(true);
        QCOMPARE(w.ledger.submit(tx).verdict, verdict);
        QVERIFY(w.ledger.pendingRecords().isEmpty());
        QCOMPARE(w.ledger.balances(true), before);
    }

    void refusesADoubleSpendAlsoAfterTheFloor()
    {
        World w;
        fund(w);
        const QByteArray a1 = outputId(w.gA1, 0);
        const QByteArray first = signedTx(a, {a1}, {out(b.addressHash, a.addressHash, cent)});
        const QByteArray second = signedTx(a, {a1}, {out(c.addressHash, a.addressHash, cent)});
        QCOMPARE(w.ledger.submit(first).verdict, Verdict::accepted);
        // Tried twice on purpose: here the output is taken by a pending record, and after
        // makeFloor by a confirmed one. Both have to block it.
        QCOMPARE(w.ledger.submit(second).verdict, Verdict::unspendable);
        w.ledger.makeFloor(1700000003);
        QCOMPARE(w.ledger.submit(second).verdict, Verdict::unspendable);
        // An output created by a pending transaction can be spent before its floor.
        const QByteArray third = signedTx(b, {outputId(first, 0)}, {out(c.addressHash, b.addressHash, cent / 2)});
        QCOMPARE(w.ledger.submit(third).verdict, Verdict::accepted);
    }

    void bundlesAreBounded()
    {
        DevnodeLedger ledger;
        for (int i = 0; i < 10; ++i) {
            ledger.mint(a.addressHash, dollar, i);
            ledger.makeFloor(1700000000 + i);
        }
        QCOMPARE(ledger.topFloor(), 10);
        // Arguments are the floor to start after, the most floors and the most bytes. 1 << 30
        // bytes is far above these ten small floors, so the count alone decides here.
        QCOMPARE(ledger.floorsAfter(0, 4, 1 << 30).size(), 4);
        QCOMPARE(ledger.floorsAfter(8, 4, 1 << 30).size(), 2);
        QVERIFY(ledger.floorsAfter(10, 4, 1 << 30).isEmpty());
        // The floors are alike, one gift each, so the size of one measures the byte limit: room
        // for three gives three, although 64 were allowed.
        const qint64 one = ledger.floorAt(1)->blockSize();
        QCOMPARE(ledger.floorsAfter(0, 64, 3 * one).size(), 3);
        QCOMPARE(ledger.floorsAfter(0, 64, 1).size(), 1); // never an empty bundle while floors remain
        // Floors link up from 32 zero bytes.
        QCOMPARE(ledger.floorAt(1)->prevHash, DevnodeLedger::zeroAddress());
        for (int f = 2; f <= 10; ++f)
            QCOMPARE(ledger.floorAt(f)->prevHash, ledger.floorAt(f - 1)->hash);
        // The block layout a bundle carries.
        const QByteArray block = ledger.floorAt(3)->encodeBlock();
        // The fixed part of a block is 80 bytes: the floor's own hash at 32, its number at 64, the
        // length of the rest at 68 and the time at 72. Numbers are big-endian.
        QCOMPARE(block.mid(32, 32), ledger.hashOf(3));
        QCOMPARE(qFromBigEndian<qint32>(block.constData() + 64), 3);
        QCOMPARE(qFromBigEndian<qint32>(block.constData() + 68), qint32(block.size() - 80));
        // Floor 3 was made in the loop's third round, i = 2, hence 1700000000 + 2.
        QCOMPARE(qFromBigEndian<qint64>(block.constData() + 72), qint64(1700000002));
    }

    void aFloorStaysWithinItsSize()
    {
        DevnodeLedger ledger;
        for (int i = 0; i < 5; ++i)
            ledger.mint(a.addressHash, dollar, i);
        // The five gifts encode to the same size, so a limit of 2 * one takes exactly two and
        // leaves three pending.
        const qint64 one = ledger.pendingRecords().first().size();
        QCOMPARE(ledger.makeFloor(1700000000, 2 * one).records.size(), 2);
        QCOMPARE(ledger.pendingRecords().size(), 3);
        // Only gifts that went into the floor count as confirmed; the pending view has all five
        // either way.
        QCOMPARE(ledger.balanceOf(a.addressHash, false), 2 * dollar);
        QCOMPARE(ledger.balanceOf(a.addressHash, true), 5 * dollar);
        QCOMPARE(ledger.makeFloor(1700000001, 1).records.size(), 1); // at least one goes in
    }

    void aForkKeepsEveryTransactionUnderNewHashes()
    {
        World w;
        fund(w);
        const QByteArray tx1 = signedTx(
            a, {outputId(w.gA1, 0)},
            {out(b.addressHash, a.addressHash, cent), out(a.addressHash, b.addressHash, dollar - 2 * cent, 1)});
        QCOMPARE(w.ledger.submit(tx1).verdict, Verdict::accepted);
        w.ledger.makeFloor(1700000002); // floor 2: tx1
        // tx2 spends the change output that tx1 creates, so any rebuilt chain has to keep tx1
        // ahead of tx2.
        const QByteArray tx2 = signedTx(a, {outputId(tx1, 1)}, {out(c.addressHash, a.addressHash, cent)});
        QCOMPARE(w.ledger.submit(tx2).verdict, Verdict::accepted);
        w.ledger.makeFloor(1700000003); // floor 3: tx2
        const QByteArray tx3 = signedTx(b, {outputId(w.gB, 0)}, {out(c.addressHash, b.addressHash, cent)});
        QCOMPARE(w.ledger.submit(tx3).verdict, Verdict::accepted); // stays pending over the fork

        // Taken before the fork: moving records between floors must change neither view of the
        // balances.
        const auto confirmed = w.ledger.balances(false);
        const auto tip = w.ledger.balances(true);
        const QByteArray oldHash2 = w.ledger.hashOf(2), oldHash3 = w.ledger.hashOf(3);

        // Gives the number of floors replaced, here floors 2 and 3. The height stays 3.
        QCOMPARE(w.ledger.replaceTopFloors(2, 1700000004), 2);
        QCOMPARE(w.ledger.topFloor(), 3);
        QVERIFY(w.ledger.hashOf(2) != oldHash2);
        QVERIFY(w.ledger.hashOf(3) != oldHash3);
        QCOMPARE(w.ledger.floorAt(2)->prevHash, w.ledger.hashOf(1));
        QCOMPARE(w.ledger.floorAt(3)->prevHash, w.ledger.hashOf(2));
        QVERIFY(w.ledger.floorAt(2)->records.isEmpty());
        // The records of all replaced floors are gathered in their old order in the last new
        // floor, and the floors before it are left empty.
        QCOMPARE(w.ledger.floorAt(3)->records, (QList<QByteArray>{tx1, tx2}));
        QCOMPARE(w.ledger.pendingRecords(), QList<QByteArray>{tx3});
        QCOMPARE(w.ledger.balances(false), confirmed);
        QCOMPARE(w.ledger.balances(true), tip);
        // tx1 was in floor 2 and is now found in floor 3, so the lookup from transaction to floor
        // has to be rebuilt along with the chain.
        QCOMPARE(*w.ledger.floorOfTransaction(TxRecord::transactionId(tx1)), 3);

        // A depth above the height is cut to the 3 floors there are. Floor 1 goes too, so the
        // gifts themselves must survive the move for the balances to match.
        QCOMPARE(w.ledger.replaceTopFloors(99, 1700000005), 3); // the whole chain
        QCOMPARE(w.ledger.topFloor(), 3);
        QCOMPARE(w.ledger.balances(false), confirmed);
    }

    void keysMustBeRealRsaKeys()
    {
        DevnodeLedger ledger;
        // storeKey derives the address from the key and returns it, which is how a caller learns
        // where the key is filed; a refused key gives no value.
        QCOMPARE(*ledger.storeKey(a.publicKeyX509), a.addressHash);
        QCOMPARE(*ledger.keyOf(a.addressHash), a.publicKeyX509);
        QVERIFY(!ledger.storeKey(QByteArray()).has_value());
        QVERIFY(!ledger.storeKey(QByteArray(550, 'k')).has_value());
        // The same key with a byte appended would be a second address for one key holder.
        QVERIFY(!ledger.storeKey(b.publicKeyX509 + QByteArray(1, '\0')).has_value());
        // The refused variant of B's key must not have left an entry under B's address.
        QVERIFY(!ledger.keyOf(b.addressHash).has_value());
    }

    void aRestartedNodeContinuesItsChain()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("node.db"));
        QByteArray tx, hash2;
        QHash<QByteArray, qint64> confirmed, tip;
        {
            // The inner block ends the first node before the file is opened again. The ledger is
            // declared after the store it points to, so it is destroyed first.
            DevnodeStore store(file);
            DevnodeLedger ledger(&store);
            ledger.storeKey(a.publicKeyX509);
            const QByteArray g = ledger.mint(a.addressHash, dollar, 77);
            ledger.makeFloor(1700000000);
            ledger.makeFloor(1700000001);
            // Replacing floor 2 before the restart checks that the file follows a fork; hash2 is
            // read afterwards, so the reloaded chain must have the new hash and not the first one.
            ledger.replaceTopFloors(1, 1700000002);
            tx = signedTx(a, {outputId(g, 0)}, {out(b.addressHash, a.addressHash, cent)});
            QCOMPARE(ledger.submit(tx).verdict, Verdict::accepted);
            hash2 = ledger.hashOf(2);
            confirmed = ledger.balances(false);
            tip = ledger.balances(true);
        }
        DevnodeStore store(file);
        DevnodeLedger ledger(&store);
        QCOMPARE(ledger.topFloor(), 2);
        QCOMPARE(ledger.hashOf(2), hash2);
        // An accepted upload is kept in the file before any floor holds it, so a restart does not
        // lose it.
        QCOMPARE(ledger.pendingRecords(), QList<QByteArray>{tx});
        QCOMPARE(ledger.balances(false), confirmed);
        QCOMPARE(ledger.balances(true), tip);
        QCOMPARE(*ledger.keyOf(a.addressHash), a.publicKeyX509);
        // 77 is the time given to mint in the first run, so the record of the last gift per
        // address outlives the restart as well.
        QCOMPARE(*ledger.lastGiftMs(a.addressHash), qint64(77));
        QCOMPARE(ledger.submit(tx).verdict, Verdict::known);
        // The reloaded record is not just listed: the new node can still put it in floor 3.
        QCOMPARE(ledger.makeFloor(1700000003).records, QList<QByteArray>{tx});
    }
};

QTEST_GUILESS_MAIN(TstDevnodeLedger)
#include "tst_devnode_ledger.moc"
