// The node over real loopback TCP, driven with raw packets: what it answers to each command, the
// gift, uploads and their answers, chain catch-up and forks, and how it survives bad input.

#include "devnode/devnode_server.h"
#include "core/crypto/crc.h"
#include "devnode_test_util.h"
#include "support/fixture_keys.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace devnode_test;

namespace {
constexpr qint64 dollar = 1'000'000'000;
constexpr qint64 cent = 10'000'000;

QByteArray query(qint32 floor, const QByteArray& hash)
{
    QByteArray p(4, '\0');
    qToBigEndian<qint32>(floor, p.data());
    return p + hash;
}

// Floor numbers of the blocks in a bundle.
QList<qint32> floorsIn(const QByteArray& bundle)
{
    QList<qint32> out;
    qsizetype n = 0;
    while (n + 80 <= bundle.size()) {
        out.append(qFromBigEndian<qint32>(bundle.constData() + n + 64));
        n += 80 + qFromBigEndian<qint32>(bundle.constData() + n + 68);
    }
    return out;
}
// The next answer to an upload (224, 225 or 227) the peer got; -1 when none came.
int uploadAnswer(RawPeer& peer)
{
    for (int tries = 0; tries < 250; ++tries) {
        for (qsizetype i = 0; i < peer.queue.size(); ++i) {
            const int cmd = peer.queue.at(i).cmd;
            if (cmd == 224 || cmd == 225 || cmd == 227) {
                peer.queue.remove(i);
                return cmd;
            }
        }
        peer.pump(20);
    }
    return -1;
}
} // namespace

class TstDevnodeServer : public QObject
{
    Q_OBJECT

    AccountModel a, b;

    DevnodeOptions quiet()
    {
        DevnodeOptions o;
        o.port = 0;
        o.floorMs = 0; // floors only when the test asks
        o.pendingCheckMs = 0;
        return o;
    }

    // Connects, says hello as `acc` and hands over its key; waits for the gift when one is due.
    void logIn(RawPeer& peer, DevnodeServer& node, const AccountModel& acc)
    {
        QVERIFY(peer.connectTo(node.port()));
        QVERIFY(peer.waitFor(198).has_value());
        peer.send(192, acc.addressHash);
        if (!node.ledger().keyOf(acc.addressHash)) {
            const auto ask = peer.waitFor(200);
            QVERIFY(ask.has_value());
            peer.send(199, acc.publicKeyX509);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        a = fixtures::accountA();
        b = fixtures::accountB();
    }

    void greetsAsksForTheKeyAndGivesTheGiftOnce()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        QVERIFY(node.port() != 0);

        RawPeer peer;
        QVERIFY(peer.connectTo(node.port()));
        const auto info = peer.waitFor(198);
        QVERIFY(info.has_value());
        const QJsonObject o = QJsonDocument::fromJson(*info).object();
        QVERIFY(o.value(QStringLiteral("ver_code")).isDouble());

        // An address alone earns nothing: the node asks for the key first.
        peer.send(192, a.addressHash);
        QCOMPARE(*peer.waitFor(200), a.addressHash);
        peer.pump(200);
        QCOMPARE(peer.count(193), 0);
        // A key that is not the address's is stored under its own hash and gives A nothing.
        peer.send(199, b.publicKeyX509);
        peer.pump(200);
        QCOMPARE(peer.count(193), 0);
        peer.send(199, a.publicKeyX509);
        const auto gift = peer.waitFor(193);
        QVERIFY(gift.has_value());
        const auto rec = TxRecord::walk(*gift);
        QVERIFY(rec && rec->inputRecords.isEmpty() && rec->outputRecords.size() == 1);
        const TxOut g = *rec->output(0);
        QCOMPARE(g.recipient, a.addressHash);
        QCOMPARE(g.sender, QByteArray(32, '\0'));
        QCOMPARE(g.value, dollar);
        QCOMPARE(node.ledger().balanceOf(a.addressHash, true), dollar);

        // A second connection of the same address in the same day gets no second gift.
        RawPeer again;
        QVERIFY(again.connectTo(node.port()));
        QVERIFY(again.waitFor(198).has_value());
        again.send(192, a.addressHash);
        again.pump(300);
        QCOMPARE(again.count(193), 0);
        QCOMPARE(again.count(200), 0); // the key is known now
        QCOMPARE(node.ledger().balanceOf(a.addressHash, true), dollar);
    }

    void topsUpAConnectedAddressAtAFloor()
    {
        DevnodeOptions o = quiet();
        o.giftBelow = 2 * dollar;
        o.giftIntervalMs = 0;
        DevnodeServer node(o);
        QVERIFY(node.start());
        QSignalSpy gifts(&node, &DevnodeServer::giftMade);
        RawPeer peer;
        logIn(peer, node, a);
        QVERIFY(peer.waitFor(193).has_value());
        node.makeFloor(); // $1 is still below $2: a second gift
        QVERIFY(peer.waitFor(193).has_value());
        node.makeFloor(); // $2 is not below $2
        peer.pump(200);
        QCOMPARE(peer.count(193), 0);
        QCOMPARE(gifts.size(), 2);
        QCOMPARE(node.ledger().balanceOf(a.addressHash, true), 2 * dollar);
    }

    void servesTheChainAndTellsForksApart()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        RawPeer peer;
        logIn(peer, node, a);
        QVERIFY(peer.waitFor(193).has_value()); // the gift

        QCOMPARE(node.makeFloor(), 1);
        const auto ann = peer.waitFor(160);
        QVERIFY(ann && ann->size() > 44);
        QCOMPARE(qFromBigEndian<qint32>(ann->constData()), 1);
        QCOMPARE(ann->mid(8, 32), QByteArray(32, '\0'));
        const int n = quint8(ann->at(44));
        QCOMPARE(ann->mid(45, n), node.endpoint().toUtf8());
        node.makeFloor();
        node.makeFloor();

        peer.send(197, query(0, QByteArray(32, '\0')));
        const auto bundle = peer.waitFor(196);
        QVERIFY(bundle.has_value());
        QCOMPARE(floorsIn(*bundle), (QList<qint32>{1, 2, 3}));
        QCOMPARE(bundle->mid(32, 32), node.ledger().hashOf(1));
        // The gift is in floor 1.
        QVERIFY(bundle->mid(80, qFromBigEndian<qint32>(bundle->constData() + 68))
                    .contains(node.ledger().floorAt(1)->records.first()));

        // Up to date: no answer at all (an empty bundle would make the client ask again at once).
        peer.send(197, query(3, node.ledger().hashOf(3)));
        peer.pump(300);
        QCOMPARE(peer.count(196) + peer.count(228), 0);

        // From the middle of the chain.
        peer.send(197, query(1, node.ledger().hashOf(1)));
        QCOMPARE(floorsIn(*peer.waitFor(196)), (QList<qint32>{2, 3}));

        // Another branch, or a chain longer than ours: drop your top floor.
        peer.send(197, query(2, QByteArray(32, 'x')));
        QVERIFY(peer.waitFor(228).has_value());
        peer.send(197, query(9, QByteArray(32, '\0')));
        QVERIFY(peer.waitFor(228).has_value());

        // After a fork of two floors the old hash of floor 3 no longer matches, floor 1 still does.
        const QByteArray old3 = node.ledger().hashOf(3);
        QCOMPARE(node.replaceTopFloors(2), 2);
        peer.send(197, query(3, old3));
        QVERIFY(peer.waitFor(228).has_value());
        peer.send(197, query(1, node.ledger().hashOf(1)));
        QCOMPARE(floorsIn(*peer.waitFor(196)), (QList<qint32>{2, 3}));
    }

    void bundlesAreCut()
    {
        DevnodeOptions o = quiet();
        o.maxFloorsPerBundle = 4;
        DevnodeServer node(o);
        QVERIFY(node.start());
        for (int i = 0; i < 10; ++i)
            node.makeFloor();
        RawPeer peer;
        QVERIFY(peer.connectTo(node.port()));
        peer.send(197, query(0, QByteArray(32, '\0')));
        QCOMPARE(floorsIn(*peer.waitFor(196)), (QList<qint32>{1, 2, 3, 4}));
        peer.send(197, query(8, node.ledger().hashOf(8)));
        QCOMPARE(floorsIn(*peer.waitFor(196)), (QList<qint32>{9, 10}));
    }

    void answersUploadsAndPassesThemOn()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        RawPeer pa, pb;
        logIn(pa, node, a);
        logIn(pb, node, b);
        const QByteArray giftA = *pa.waitFor(193);
        QVERIFY(pb.waitFor(193).has_value());
        node.makeFloor();

        const QByteArray tx = signedTx(
            a, {outputId(giftA, 0)},
            {out(b.addressHash, a.addressHash, cent), out(a.addressHash, b.addressHash, dollar - 2 * cent, 1)});
        QSignalSpy answered(&node, &DevnodeServer::uploadAnswered);
        pa.send(193, tx);
        QVERIFY(pa.waitFor(224).has_value());
        // Both parties get the pending transaction at once.
        QCOMPARE(*pb.waitFor(193), tx);
        QCOMPARE(*pa.waitFor(193), tx);
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.at(0).at(1).toInt(), 224);

        // The client repeats an upload until it hears an answer; the repeat is answered alike
        // and not passed on again.
        pa.send(193, tx);
        QVERIFY(pa.waitFor(224).has_value());
        pb.pump(200);
        QCOMPARE(pb.count(193), 0);

        // Spending the same output again: 227. Not a transaction: 225. A forged signature: 225.
        pa.send(193, signedTx(a, {outputId(giftA, 0)}, {out(b.addressHash, a.addressHash, cent)}));
        QVERIFY(pa.waitFor(227).has_value());
        pa.send(193, QByteArray("\x01\x00\x00\x00\x01\x09", 6));
        QVERIFY(pa.waitFor(225).has_value());
        pa.send(193, signedTx(b, {outputId(tx, 1)}, {out(b.addressHash, a.addressHash, cent)}));
        QVERIFY(pa.waitFor(225).has_value());
        QCOMPARE(node.uploadsAccepted(), 1);
        QCOMPARE(node.uploadsRejected(), 3);

        // The pending list concerns the asker only.
        pb.send(195, {});
        QCOMPARE(*pb.waitFor(194), tx);
        RawPeer stranger;
        QVERIFY(stranger.connectTo(node.port()));
        stranger.send(195, {});
        QCOMPARE(*stranger.waitFor(194), QByteArray());

        node.makeFloor();
        QCOMPARE(node.ledger().balanceOf(b.addressHash, false), dollar + cent);
        QCOMPARE(node.ledger().balanceOf(a.addressHash, false), dollar - 2 * cent);
        pb.send(195, {});
        QCOMPARE(*pb.waitFor(194), QByteArray());

        node.sendPendingCheck();
        QVERIFY(pa.waitFor(226).has_value());
        QVERIFY(pb.waitFor(226).has_value());
    }

    void waitsForThePayersKeyInsteadOfRefusing()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        const QByteArray txId = node.mint(a.addressHash, dollar);
        node.makeFloor();
        const QByteArray gift = node.ledger().floorAt(1)->records.first();
        QCOMPARE(TxRecord::transactionId(gift), txId);

        RawPeer pa;
        QVERIFY(pa.connectTo(node.port()));
        pa.send(192, a.addressHash);
        QVERIFY(pa.waitFor(200).has_value());
        const QByteArray tx = signedTx(a, {outputId(gift, 0)}, {out(b.addressHash, a.addressHash, cent)});
        pa.send(193, tx); // before the key: asked for it again, no answer that would drop the upload
        QVERIFY(pa.waitFor(200).has_value());
        pa.pump(200);
        QCOMPARE(pa.count(224) + pa.count(225) + pa.count(227), 0);
        pa.send(199, a.publicKeyX509);
        pa.send(193, tx);
        QVERIFY(pa.waitFor(224).has_value());
    }

    // The refusal draw: the same seed refuses the same uploads, a refused upload leaves nothing
    // behind (its inputs stay spendable), a refused transaction may be taken from a later copy,
    // and a repeat of a transaction the node holds is always taken.
    void refusesAShareOfUploadsRepeatably()
    {
        QList<int> answersOfRun[2];
        for (int run = 0; run < 2; ++run) {
            DevnodeOptions o = quiet();
            o.refusePercent = 50;
            o.refuseSeed = 7;
            o.giftValue = 0;
            DevnodeServer node(o);
            QVERIFY(node.start());
            for (int i = 0; i < 12; ++i)
                node.mint(a.addressHash, dollar);
            node.makeFloor();
            RawPeer pa;
            logIn(pa, node, a);
            const QList<QByteArray> gifts = node.ledger().floorAt(1)->records;
            QCOMPARE(gifts.size(), 12);
            QByteArray lastAccepted;
            for (const QByteArray& gift : gifts) {
                const QByteArray tx = signedTx(a, {outputId(gift, 0)}, {out(b.addressHash, a.addressHash, cent)});
                pa.send(193, tx);
                const int answer = uploadAnswer(pa);
                QVERIFY(answer == 224 || answer == 227);
                const bool accepted = answer == 224;
                answersOfRun[run].append(accepted ? 224 : 227);
                QCOMPARE(node.ledger().knowsTransaction(TxRecord::transactionId(tx)), accepted);
                QCOMPARE(node.ledger().isSpent(outputId(gift, 0), true), accepted);
                if (accepted) {
                    lastAccepted = tx;
                } else {
                    // Each copy is drawn anew: sent again until taken, it is taken once, and a
                    // refusal it met before changes nothing.
                    int answerAgain = 227;
                    for (int tries = 0; tries < 64 && answerAgain == 227; ++tries) {
                        pa.send(193, tx);
                        answerAgain = uploadAnswer(pa);
                        answersOfRun[run].append(answerAgain);
                    }
                    QCOMPARE(answerAgain, 224);
                    QVERIFY(node.ledger().knowsTransaction(TxRecord::transactionId(tx)));
                    lastAccepted = tx;
                }
            }
            QCOMPARE(node.uploadsRefusedAtRandom(), qint64(answersOfRun[run].count(227)));
            QCOMPARE(node.uploadsRejected(), node.uploadsRefusedAtRandom());
            QCOMPARE(node.uploadsUnspendable(), qint64(0));
            QVERIFY(!lastAccepted.isEmpty());
            node.setRefusePercent(100);
            for (int i = 0; i < 5; ++i) {
                pa.send(193, lastAccepted);
                QCOMPARE(uploadAnswer(pa), 224);
            }
        }
        QCOMPARE(answersOfRun[0], answersOfRun[1]);
        // At one half of twelve, both answers are all but certain to occur; the fixed seed makes
        // it certain.
        QVERIFY(answersOfRun[0].contains(224));
        QVERIFY(answersOfRun[0].contains(227));
    }

    void leavesUploadsUnansweredWhenSilent()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        node.mint(a.addressHash, dollar);
        node.makeFloor();
        RawPeer pa;
        logIn(pa, node, a);
        const QByteArray gift = node.ledger().floorAt(1)->records.first();
        const QByteArray tx = signedTx(a, {outputId(gift, 0)}, {out(b.addressHash, a.addressHash, cent)});
        node.setUploadsUnanswered(true);
        pa.send(193, tx);
        pa.pump(300);
        QCOMPARE(pa.count(224) + pa.count(225) + pa.count(227), 0);
        QVERIFY(!node.ledger().knowsTransaction(TxRecord::transactionId(tx)));
        node.setUploadsUnanswered(false);
        pa.send(193, tx);
        QVERIFY(pa.waitFor(224).has_value());
    }

    void readsTheRefusalOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("percent");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("defaults") << QStringList() << true << 0 << quint32(1);
        QTest::newRow("both") << QStringList{"--refuse-percent", "10", "--seed", "42"} << true << 10 << quint32(42);
        QTest::newRow("all") << QStringList{"--refuse-percent", "100"} << true << 100 << quint32(1);
        QTest::newRow("above 100") << QStringList{"--refuse-percent", "101"} << false << 0 << quint32(0);
        QTest::newRow("negative") << QStringList{"--refuse-percent", "-1"} << false << 0 << quint32(0);
        QTest::newRow("bad seed") << QStringList{"--seed", "x"} << false << 0 << quint32(0);
    }

    void readsTheRefusalOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QString error;
        const auto o = DevnodeOptions::fromArguments(arguments, &error);
        QCOMPARE(o.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(o->refusePercent, "percent");
        QTEST(o->refuseSeed, "seed");
    }

    void handsKeysOverAlsoWhenTheyComeLater()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        RawPeer pa;
        logIn(pa, node, a);
        pa.send(200, b.addressHash); // B has never been here
        pa.pump(200);
        QCOMPARE(pa.count(199), 0);
        RawPeer pb;
        logIn(pb, node, b);
        QCOMPARE(*pa.waitFor(199), b.publicKeyX509);
        pa.send(200, b.addressHash);
        QCOMPARE(*pa.waitFor(199), b.publicKeyX509);
    }

    void survivesBadInput()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        RawPeer peer;
        QVERIFY(peer.connectTo(node.port()));
        QVERIFY(peer.waitFor(198).has_value());
        // Garbage, a packet with a wrong payload CRC, a short 192, unknown and server-side codes:
        // nothing breaks and the next good packet is answered.
        peer.socket.write("garbage!");
        QByteArray bad = PacketProtocol::makePacket(195, QByteArray("x"));
        bad[bad.size() - 1] = 'y';
        peer.socket.write(bad);
        peer.send(192, QByteArray(5, 'a'));
        peer.send(161, QByteArray(3, 'z'));
        peer.send(224, {});
        peer.send(197, QByteArray(10, '\0'));
        peer.send(195, {});
        QCOMPARE(*peer.waitFor(194), QByteArray());
        QCOMPARE(node.connectionCount(), 1);

        // A header announcing an absurd payload ends that connection only.
        QByteArray huge = PacketProtocol::makeHeader(193, QByteArray());
        qToBigEndian<qint32>(100 * 1024 * 1024, huge.data() + 8);
        huge[15] = char(Crc::crc8(huge, 0, 15));
        peer.socket.write(huge);
        QVERIFY(peer.closedByPeer());
        RawPeer next;
        QVERIFY(next.connectTo(node.port()));
        QVERIFY(next.waitFor(198).has_value());
    }

    void theExecutableTellsItsPortAndKeepsItsChain()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("chain.db"));
        QByteArray hashOf2;
        for (int run = 0; run < 2; ++run) {
            QProcess node;
            node.start(QStringLiteral(OSTREL_DEVNODE_EXE),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                        QStringLiteral("--floor-ms"), QStringLiteral("100")});
            QVERIFY(node.waitForStarted());
            QByteArray line;
            while (!line.contains('\n') && node.waitForReadyRead(5000))
                line += node.readAllStandardOutput();
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"))
                                                  .match(QString::fromUtf8(line));
            QVERIFY2(m.hasMatch(), line.constData());
            RawPeer peer;
            QVERIFY(peer.connectTo(quint16(m.captured(1).toUInt())));
            QVERIFY(peer.waitFor(198).has_value());
            // Floors come by themselves: the query waits until the node has announced its second.
            qint64 announced = 0;
            while (announced < 2) {
                const std::optional<QByteArray> announcement = peer.waitFor(160);
                QVERIFY(announcement && announcement->size() >= 4);
                announced = qFromBigEndian<qint32>(announcement->constData());
            }
            peer.send(197, query(0, QByteArray(32, '\0')));
            const QByteArray bundle = *peer.waitFor(196);
            QVERIFY(floorsIn(bundle).size() >= 2);
            if (run == 0) {
                hashOf2 = bundle.mid(80 + 32, 32); // floor 2's hash (floor 1 holds no data)
            } else {
                // The restarted node continues the chain it kept in its file.
                QCOMPARE(bundle.mid(80 + 32, 32), hashOf2);
            }
            node.terminate();
            QVERIFY(node.waitForFinished(5000));
        }
    }

    void testHooksDropAndInject()
    {
        DevnodeServer node(quiet());
        QVERIFY(node.start());
        QSignalSpy opened(&node, &DevnodeServer::connectionOpened);
        RawPeer peer;
        logIn(peer, node, a);
        QVERIFY(peer.waitFor(193).has_value());
        QCOMPARE(opened.size(), 1);
        const quint64 id = opened.at(0).at(0).toULongLong();
        QCOMPARE(node.connectionOf(a.addressHash), std::optional<quint64>(id));
        QCOMPARE(node.addressOf(id), a.addressHash);

        QVERIFY(node.injectBytes(id, PacketProtocol::makePacket(161, "hi")));
        QCOMPARE(*peer.waitFor(161), QByteArray("hi"));
        QVERIFY(node.dropConnection(id));
        QVERIFY(peer.closedByPeer());
        QCOMPARE(node.connectionCount(), 0);
        QVERIFY(!node.dropConnection(id));
        QVERIFY(!node.connectionOf(a.addressHash).has_value());
    }
};

QTEST_GUILESS_MAIN(TstDevnodeServer)
#include "tst_devnode_server.moc"
