// The echo bot's program, killed with SIGKILL at random moments around its sends and started
// again on the same folder, while a user keeps writing to it through the node in-process. At the
// end every text the user wrote has exactly one echo on the ledger, the bot's send queue holds
// nothing stuck or doubled, and the node never saw one of the bot's records spent twice.
//
// ctest runs three kills; scripts/kill-campaign.sh sets OSTREL_KILLS for a long campaign
// (OSTREL_KILL_SEED picks another random plan).

#include "support/chat_sends.h"
#include "devnode/devnode_server.h"
#include "e2e_party.h"
#include "support/fixture_keys.h"

#include "core/crypto/security_service.h"
#include "core/database/app_database.h"
#include "core/models/send_item.h"
#include "core/models/tx_record.h"
#include "core/platform/preferences.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <map>
#include <memory>

using e2e::Party;

namespace {
constexpr qint64 dime = 100'000'000;
constexpr qint64 dollar = 1'000'000'000;
constexpr int wait = 30000;

// Where a kill is aimed.
enum class Point { beforeQueue, afterQueue, duringUpload, afterAnswer };

const char* nameOf(Point p)
{
    switch (p) {
    case Point::beforeQueue:
        return "text arrived, answer not queued";
    case Point::afterQueue:
        return "answer queued";
    case Point::duringUpload:
        return "upload on the wire";
    case Point::afterAnswer:
        return "upload answered";
    }
    return "?";
}

struct Kill
{
    Point point;
    int delayMs = 0; // after the moment was seen
    QString seen;    // the answer's row in the bot's queue right after the kill
    bool triggered = false;
    int restartMs = 0;
};

// One row of the bot's send queue as the file holds it.
struct Row
{
    qint64 id = 0;
    QByteArray body;
    int state = 0;
    int reason = 0;
    QByteArray copyId;
};

QList<Row> queueRows(const QString& dbFile)
{
    QList<Row> rows;
    if (!QFile::exists(dbFile))
        return rows;
    try {
        SQLite::Database db(dbFile.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        if (!db.tableExists("SendQueue"))
            return rows;
        SQLite::Statement q(db, "SELECT id, body, state, reason, copyid FROM SendQueue ORDER BY id");
        while (q.executeStep()) {
            Row r;
            r.id = q.getColumn(0).getInt64();
            const SQLite::Column body = q.getColumn(1);
            r.body = QByteArray(static_cast<const char*>(body.getBlob()), body.getBytes());
            r.state = q.getColumn(2).getInt();
            r.reason = q.getColumn(3).getInt();
            const SQLite::Column copy = q.getColumn(4);
            r.copyId = QByteArray(static_cast<const char*>(copy.getBlob()), copy.getBytes());
            rows.append(r);
        }
    } catch (const std::exception&) {
        // The bot may be creating the file right now; the next look sees it.
    }
    return rows;
}

QString stateName(int state)
{
    switch (SendItem::State(state)) {
    case SendItem::State::waiting:
        return QStringLiteral("waiting");
    case SendItem::State::sending:
        return QStringLiteral("sending");
    case SendItem::State::accepted:
        return QStringLiteral("accepted");
    case SendItem::State::onLedger:
        return QStringLiteral("on the ledger");
    case SendItem::State::confirmed:
        return QStringLiteral("confirmed");
    case SendItem::State::notDelivered:
        return QStringLiteral("not delivered");
    }
    return QStringLiteral("state %1").arg(state);
}
} // namespace

class TstE2eKillCampaign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedBotDeliversEveryAnswerOnce()
    {
        const int kills = qEnvironmentVariableIsSet("OSTREL_KILLS") ? qEnvironmentVariableIntValue("OSTREL_KILLS") : 3;
        const quint32 seed = qEnvironmentVariableIsSet("OSTREL_KILL_SEED")
            ? quint32(qEnvironmentVariableIntValue("OSTREL_KILL_SEED"))
            : 5;
        QVERIFY(kills > 0);
        QRandomGenerator rng(seed);
        QElapsedTimer run;
        run.start();

        DevnodeOptions o;
        o.port = 0;
        o.floorMs = 0;
        o.pendingCheckMs = 2000;
        o.giftValue = 0;
        DevnodeServer node(o);
        QVERIFY(node.start());
        QTimer floors;
        connect(&floors, &QTimer::timeout, &node, [&node] { node.makeFloor(); });
        floors.start(200);

        // The bot's folder, as OSTREL_HOME: its key (stored plain, as on a system without a
        // keyring), its database and its answered-ids file.
        QTemporaryDir botHome;
        const AccountModel botAccount = fixtures::accountC();
        {
            Preferences prefs(botHome.filePath(QStringLiteral("preferences.ini")));
            prefs.setString(SecurityService::prefPrivateKey, QString::fromLatin1(fixtures::accountCPkcs8().toHex()));
            prefs.setInt(SecurityService::prefCreatedAt, 1700000000000);
        }
        const QString botDb = botHome.filePath(QString::fromLatin1(AppDatabase::fileName));
        const int texts = kills + 2;
        for (int i = 0; i < texts + 10; ++i)
            node.mint(botAccount.addressHash, dime);

        Party a(fixtures::accountAPkcs8(), node.endpoint());
        node.mint(a.address(), 2 * dollar);
        a.start();
        QCOMPARE(a.addContact(botAccount, QStringLiteral("Bot")), QString());
        QTRY_VERIFY_WITH_TIMEOUT(a.payableBalance() == 2 * dollar, wait);

        QProcess bot;
        bot.setProgram(QStringLiteral(OSTREL_BOT_EXE));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_HOME"), botHome.path());
        env.insert(QStringLiteral("OSTREL_SEED"), node.endpoint());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
        bot.setProcessEnvironment(env);
        bot.setProcessChannelMode(QProcess::MergedChannels);
        bot.setStandardOutputFile(botHome.filePath(QStringLiteral("bot.log")), QIODevice::Append);
        int starts = 0;
        auto startBot = [&] {
            bot.start();
            ++starts;
            return bot.waitForStarted(10000);
        };
        QVERIFY(startBot());
        const QByteArray botAddress = botAccount.addressHash;
        auto botConnection = [&] { return node.connectionOf(botAddress); };
        // The node learns the bot's key from the bot itself.
        QTRY_VERIFY_WITH_TIMEOUT(a.contact(botAddress)->publickey.has_value(), wait);
        ChatProvider& chat = a.openChat(botAddress);
        ChatInputController& input = a.input(chat);

        // What the node saw of the bot: every upload from its connections and the answer to it.
        QHash<quint64, QByteArray> lastUpload;
        std::map<int, int> botAnswers; // answer -> count
        Kill* armed = nullptr;
        bool killedNow = false;
        auto killBot = [&] {
            if (bot.state() == QProcess::NotRunning)
                return;
            bot.kill(); // SIGKILL to the pid this test started
            killedNow = true;
        };
        auto fire = [&](Point point) {
            if (!armed || armed->point != point || armed->triggered)
                return;
            armed->triggered = true;
            if (armed->delayMs == 0)
                killBot();
            else
                QTimer::singleShot(armed->delayMs, this, killBot);
        };
        connect(&node, &DevnodeServer::packetReceived, this, [&](quint64 id, int cmd, const QByteArray& payload) {
            if (cmd != 193 || botConnection() != id)
                return;
            lastUpload[id] = payload;
            fire(Point::duringUpload); // before the node has even looked at it
        });
        connect(&node, &DevnodeServer::uploadAnswered, this, [&](quint64 id, int answer, const QByteArray&) {
            if (node.addressOf(id) == botAddress) {
                ++botAnswers[answer];
                fire(Point::afterAnswer);
            } else if (node.addressOf(id) == a.address() && answer == 224) {
                fire(Point::beforeQueue); // the node passes the text on to the bot now
            }
        });
        QString currentText;
        QTimer watchQueue;
        watchQueue.setInterval(2);
        connect(&watchQueue, &QTimer::timeout, this, [&] {
            for (const Row& r : queueRows(botDb))
                if (r.body == currentText.toUtf8())
                    fire(Point::afterQueue);
        });

        // The plan: each point equally often, in a random order.
        QList<Kill> plan;
        for (int k = 0; k < kills; ++k) {
            Kill kill;
            kill.point = Point(k % 4);
            plan.append(kill);
        }
        for (qsizetype i = plan.size() - 1; i > 0; --i)
            plan.swapItemsAt(i, rng.bounded(int(i + 1)));

        QStringList typed;
        for (int k = 0; k < kills; ++k) {
            Kill& kill = plan[k];
            kill.delayMs =
                kill.point == Point::duringUpload || kill.point == Point::afterQueue ? 0 : int(rng.bounded(40));
            killedNow = false;
            armed = &kill;
            currentText = QStringLiteral("campaign text %1").arg(k + 1);
            typed.append(currentText);
            if (kill.point == Point::afterQueue)
                watchQueue.start();
            QCOMPARE(chat_sends::text(input, currentText), QString());
            // The moment may not come for this text (an upload of the bot's that never needs
            // to go again, say); the kill then happens anyway, later than aimed.
            QElapsedTimer aimed;
            aimed.start();
            while (!killedNow && aimed.elapsed() < 15000)
                QTest::qWait(1);
            watchQueue.stop();
            armed = nullptr;
            if (!killedNow) {
                kill.seen = QStringLiteral("(moment not seen) ");
                killBot();
            }
            // The waits above run the event loop, which may already have reaped the killed
            // bot: waitForFinished() is false for a process that has finished.
            QTRY_VERIFY_WITH_TIMEOUT(bot.state() == QProcess::NotRunning, 10000);
            QCOMPARE(bot.exitStatus(), QProcess::CrashExit);
            QString stage = QStringLiteral("not queued");
            for (const Row& r : queueRows(botDb))
                if (r.body == currentText.toUtf8())
                    stage = stateName(r.state);
            kill.seen += stage;
            kill.restartMs = int(rng.bounded(300));
            // A pause by design: the bot comes back after a random time, as one restarted by hand.
            QTest::qWait(kill.restartMs);
            QVERIFY(startBot());
        }
        // Two more texts for a bot that is left alone, so the last restart is tested too.
        for (int t = kills; t < texts; ++t) {
            typed.append(QStringLiteral("campaign text %1").arg(t + 1));
            QCOMPARE(chat_sends::text(input, typed.last()), QString());
        }

        // Settled: every text has its echo in A's chat, the bot's queue has nothing left to do
        // and nothing is pending at the node.
        auto echoes = [&] {
            std::map<QString, QSet<QByteArray>> out; // text -> transactions that carried it
            for (const ChatMessageItem& m : chat.messages())
                if (!m.isSent() && m.text)
                    out[*m.text].insert(m.txid.left(32));
            return out;
        };
        auto queueSettled = [&] {
            for (const Row& r : queueRows(botDb))
                if (r.state != int(SendItem::State::confirmed))
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            int(echoes().size()) >= texts && queueSettled() && node.ledger().pendingRecords().isEmpty(), 90000);
        QTest::qWait(1500); // a doubled answer would be out by now
        QVERIFY(queueSettled());
        bot.terminate();
        QVERIFY(bot.waitForFinished(10000));
        const qint64 runMs = run.elapsed();

        // The bot's transactions on the ledger: those spending its outputs.
        QSet<QByteArray> botTxOnLedger;
        QHash<QByteArray, int> spends; // output id -> accepted transactions spending it
        for (qint32 f = 1; f <= node.ledger().topFloor(); ++f) {
            for (const QByteArray& record : node.ledger().floorAt(f)->records) {
                const auto walked = TxRecord::walk(record);
                if (!walked || walked->inputRecords.isEmpty())
                    continue;
                const auto first = walked->input(0);
                const auto spent = first ? node.ledger().output(first->prevOutputId, false) : std::nullopt;
                if (!spent || spent->recipient != botAddress)
                    continue;
                botTxOnLedger.insert(TxRecord::transactionId(record));
                for (qsizetype i = 0; i < walked->inputRecords.size(); ++i)
                    ++spends[walked->input(i)->prevOutputId];
            }
        }
        const auto echoed = echoes();
        QSet<QByteArray> echoTx;
        int exactlyOnce = 0, missing = 0, doubled = 0;
        for (const QString& t : std::as_const(typed)) {
            const auto it = echoed.find(t);
            const int n = it == echoed.end() ? 0 : int(it->second.size());
            exactlyOnce += n == 1 ? 1 : 0;
            missing += n == 0 ? 1 : 0;
            doubled += n > 1 ? 1 : 0;
            if (it != echoed.end())
                echoTx.unite(it->second);
        }
        const QList<Row> rows = queueRows(botDb);
        // A confirmed row has given up its body; its copy names the transaction that carried it.
        std::map<QByteArray, int> rowsPerCopyTx;
        std::map<int, int> rowsPerState;
        int rowsOffLedger = 0;
        for (const Row& r : rows) {
            ++rowsPerState[r.state];
            const QByteArray tx = r.copyId.left(32);
            ++rowsPerCopyTx[tx];
            rowsOffLedger += botTxOnLedger.contains(tx) ? 0 : 1;
        }
        int rowsSharingTx = 0;
        for (const auto& [tx, n] : rowsPerCopyTx)
            rowsSharingTx += n > 1 ? 1 : 0;
        int spentTwice = 0;
        for (auto it = spends.cbegin(); it != spends.cend(); ++it)
            spentTwice += it.value() > 1 ? 1 : 0;

        std::printf("\nkill campaign: %d kills, seed %u, %d cores\n", kills, seed, QThread::idealThreadCount());
        std::printf("  #  aimed at                         delay  seen in the bot's queue after the kill   restart\n");
        for (int k = 0; k < kills; ++k)
            std::printf("%3d  %-32s %4d ms  %-40s %4d ms\n", k + 1, nameOf(plan[k].point), plan[k].delayMs,
                        qPrintable(plan[k].seen), plan[k].restartMs);
        std::printf("texts typed %d; echoed exactly once %d, missing %d, doubled %d\n", texts, exactlyOnce, missing,
                    doubled);
        std::printf("bot starts %d; bot uploads answered: 224 x%d, 225 x%d, 227 x%d; node refused as "
                    "unspendable (all clients) %lld\n",
                    starts, botAnswers[224], botAnswers[225], botAnswers[227],
                    static_cast<long long>(node.uploadsUnspendable()));
        std::printf("bot transactions on the ledger %d (echo transactions %d); bot records spent by two "
                    "transactions %d\n",
                    int(botTxOnLedger.size()), int(echoTx.size()), spentTwice);
        std::printf("bot queue rows %d:", int(rows.size()));
        for (const auto& [state, n] : rowsPerState)
            std::printf(" %s %d", qPrintable(stateName(state)), n);
        std::printf("; rows sharing a transaction %d, rows whose transaction is not on the ledger %d; "
                    "floor %d; %lld ms\n",
                    rowsSharingTx, rowsOffLedger, node.ledger().topFloor(), static_cast<long long>(runMs));
        std::fflush(stdout);

        QCOMPARE(exactlyOnce, texts);
        QCOMPARE(botTxOnLedger, echoTx); // no transaction of the bot's that is not one of the echoes
        // One row per text typed (fewer only if the queue let go of confirmed rows), each the
        // row of one echo on the ledger.
        QVERIFY(rows.size() <= texts);
        QCOMPARE(rowsSharingTx, 0);
        QCOMPARE(rowsOffLedger, 0);
        QCOMPARE(spentTwice, 0);
        QCOMPARE(botAnswers[227], 0);
        QCOMPARE(botAnswers[225], 0);
        QCOMPARE(node.uploadsUnspendable(), qint64(0));
        for (const Row& r : rows)
            QCOMPARE(r.state, int(SendItem::State::confirmed));
    }
};

QTEST_GUILESS_MAIN(TstE2eKillCampaign)
#include "tst_e2e_kill_campaign.moc"
