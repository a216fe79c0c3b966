// Catching up on a long chain: the sync client fed over loopback TCP by a scripted server, into a
// database file, against bare prepared SQLite statements doing the same rows on the same schema
// in the same run.
//
// Every floor holds one transaction that spends the received output of the floor before and
// pays the user two outputs: one from a contact (a message) and the user's own change. The
// client answers every query with bundles of 100 floors.
//
// The baseline is held to the client's own granularity: the client runs first, and SQLite's
// commit hook and statement trace count its commits and its balance sums; the baseline then
// commits as many times and runs as many sums, spread evenly over the same floors.
//
// The same catch-up through the whole composition as the program builds it (AppContext: the
// engine on its thread, the message service, every list holder, the unread total and the
// notification centre with a notifier attached) is held to the same kind of baseline: its
// engine's commits and the sums of both connections, counted the same way; its baseline also
// tells its rate around 90 % of the floors over that around 10 %, and SQLite's limit is the same
// rows at 1,000 inserted rows per transaction without sums. Both baselines' connections are set
// as the engine's is while it catches up (page cache, checkpoint spacing).
//
// And a catch-up while the message indexer decrypts a long history, against the same catch-up
// with the indexer held.
//
// Prints per size: floors per second of both, "ratio: x" (client time / baseline time), the
// commits and sums each did, how often onDataChanged fired per bundle, the cores used; and in
// full mode the time per floor and "linearity: x" (time per floor at 50,000 over that at 10,000).

#include "support/sync_test_env.h"

#include "core/database/record_dao.h"
#include "core/services/message_codec.h"
#include "core/services/sync_engine.h"
#include "core/state/app_context.h"
#include "core/state/contacts_provider.h"
#include "core/state/message_indexer.h"
#include "core/state/notification_center.h"
#include "core/state/notifier.h"
#include "core/state/sync_status.h"
#include "core/state/unread_total.h"
#include "core/state/wallet_provider.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

using namespace sync_chain;

namespace {

constexpr int floorsPerBundle = 100;

bool quick() { return std::getenv("OSTREL_BENCH_QUICK") != nullptr; }

struct Workload
{
    Chain chain;
    QList<QByteArray> records; // the transaction of each floor (index floor - 1)
    QList<QByteArray> bundles; // bundles[i]: floors 100 i + 1 ..
};

QByteArray myAddress()
{
    static const QByteArray a = fixtures::accountA().addressHash;
    return a;
}

const Workload& workload(int floors)
{
    static std::map<int, Workload> cache;
    auto it = cache.find(floors);
    if (it != cache.end())
        return it->second;
    Workload& w = cache[floors];
    const QByteArray me = myAddress();
    const QByteArray friendAddress = address(1);
    for (int f = 1; f <= floors; ++f) {
        QList<QByteArray> parts;
        if (f > 1)
            parts << txIn(outputId(w.records[f - 2], 0), QByteArray(512, 's'));
        parts << txOut(me, friendAddress, 1000, qint64(f) * 10, 0, QByteArray(512, 'e'))
              << txOut(me, friendAddress, 2000, qint64(f) * 10 + 1, 1, QByteArray(512, 'c'))
              << txOut(friendAddress, me, 10, qint64(f) * 10 + 2, 0, QByteArray(512, 'o'));
        w.records << txRecord(parts);
        w.chain.addFloor(w.records.last());
    }
    for (int from = 1; from <= floors; from += floorsPerBundle)
        w.bundles << w.chain.bundle(from, qMin(floors, from + floorsPerBundle - 1));
    return w;
}

std::map<int, double> clientSeconds;
std::map<int, double> baselineSeconds;
std::map<int, double> dataChangedPerBundle;

// What the client's connection did during its catch-up.
struct ClientWork
{
    qint64 commits = 0;
    qint64 balanceSums = 0;
    qint64 payableSums = 0;
};
std::map<int, ClientWork> clientWork;
// The same for the whole program's composition.
std::map<int, double> appSeconds;
std::map<int, double> appBaselineSeconds;
std::map<int, ClientWork> appWork;
// The bare baseline's rate around 90 % of the floors over its rate around 10 %.
std::map<int, double> appBaselineTail;
// SQLite's limit: the same rows at 1,000 inserted rows per transaction and no sums.
std::map<int, ClientWork> limitWork;
std::map<int, double> limitSeconds;
std::map<int, qint64> appNotifications;

const char* const balanceSql = "SELECT sum(value) as total FROM Record WHERE used = 0";
// The engine's sums read the wallet's count and the payable sum in the same walk of the unspent
// rows.
const char* const sumsSql = "SELECT sum(value), count(*), sum(CASE WHEN floor <= (?1 - 5) THEN value END) "
                            "FROM Record WHERE used = 0";
const char* const payableSql = "SELECT sum(value) as total FROM Record WHERE used = 0 AND floor <= (? - 5)";

int countCommit(void* work)
{
    ++static_cast<ClientWork*>(work)->commits;
    return 0; // let it commit
}

int countSums(unsigned, void* context, void* statement, void*)
{
    auto* work = static_cast<ClientWork*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && (std::strcmp(sql, balanceSql) == 0 || std::strcmp(sql, sumsSql) == 0))
        ++work->balanceSums;
    else if (sql && std::strcmp(sql, payableSql) == 0)
        ++work->payableSums;
    return 0;
}

// Whether one of `count` events spread evenly over `floors` floors falls on floor f (the last
// always falls on the top floor).
bool spreadHits(qint64 count, int floors, int f)
{
    return count > 0 && (qint64(f) * count) / floors != (qint64(f - 1) * count) / floors;
}

void BM_ClientCatchUp(benchmark::State& state)
{
    const int floors = int(state.range(0));
    const Workload& w = workload(floors);
    for (auto _ : state) {
        sync_test::Env env;
        env.server.setHandler([&w](FakeServer& s, const FakeServer::Received& r) {
            if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
                return;
            const int floor = qFromBigEndian<qint32>(r.payload.constData());
            if (floor % floorsPerBundle == 0 && floor / floorsPerBundle < w.bundles.size())
                s.send(Protocol::cmdBlockBundle, w.bundles[floor / floorsPerBundle]);
        });
        auto config = sync_test::fastConfig(env.server.endpoint());
        config.transmitPeriodMs = 1000;
        config.publishIntervalMs = TovinClient::Config().publishIntervalMs; // the program's value
        TovinClient& client = env.makeClient(config);
        ClientWork work;
        sqlite3* handle = env.db->database().getHandle();
        sqlite3_commit_hook(handle, countCommit, &work);
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, countSums, &work);
        // A listener as the wallet and contacts holders connect: queued, coalescing.
        int emissions = 0;
        int reloads = 0;
        bool reloadPending = false;
        QObject::connect(&client, &TovinClient::onDataChanged, &client, [&] { ++emissions; });
        QObject::connect(
            &client, &TovinClient::onDataChanged, &client,
            [&] {
                if (reloadPending)
                    return;
                reloadPending = true;
                QTimer::singleShot(0, &client, [&] {
                    reloadPending = false;
                    ++reloads;
                });
            },
            Qt::QueuedConnection);
        // Caught up once the top floor is stored and its sums are published.
        QEventLoop loop;
        const qint64 expectedBalance = 2000LL * floors + 1000;
        auto check = [&] {
            if (client.currentFloor() == floors && client.balance() == expectedBalance)
                loop.quit();
        };
        QObject::connect(&client, &TovinClient::currentFloorChanged, &loop, check);
        QObject::connect(&client, &TovinClient::balanceChanged, &loop, check);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        client.start();
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (client.currentFloor() != floors)
            state.SkipWithError("the client did not reach the top floor");
        if (client.balance() != expectedBalance)
            state.SkipWithError("wrong balance after the catch-up");
        sqlite3_commit_hook(handle, nullptr, nullptr);
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        clientSeconds[floors] = seconds;
        clientWork[floors] = work;
        state.counters["commits"] = double(work.commits);
        state.counters["sums"] = double(work.balanceSums + work.payableSums);
        dataChangedPerBundle[floors] = double(emissions) / w.bundles.size();
        state.counters["floors_per_s"] = floors / seconds;
        state.counters["reloads"] = reloads;
        client.stop();
    }
}

// The program's notifier, counting instead of showing.
class CountingNotifier : public Notifier
{
public:
    qint64 shown = 0;
    void show(const DesktopNotification&) override { ++shown; }
};

// Serves the workload's bundles to whoever asks for the next floors.
void serveBundles(FakeServer& server, const Workload& w)
{
    server.setHandler([&w](FakeServer& s, const FakeServer::Received& r) {
        if (r.cmd != Protocol::cmdQueryNext || r.payload.size() != 36)
            return;
        const int floor = qFromBigEndian<qint32>(r.payload.constData());
        if (floor % floorsPerBundle == 0 && floor / floorsPerBundle < w.bundles.size())
            s.send(Protocol::cmdBlockBundle, w.bundles[floor / floorsPerBundle]);
    });
}

void BM_AppCatchUp(benchmark::State& state)
{
    const int floors = int(state.range(0));
    const Workload& w = workload(floors);
    for (auto _ : state) {
        sync_test::Env env;
        serveBundles(env.server, w);
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        options.client = sync_test::fastConfig(env.server.endpoint());
        options.client.transmitPeriodMs = 1000;
        options.client.publishIntervalMs = TovinClient::Config().publishIntervalMs;
        AppContext context(*env.db, *env.prefs, std::move(options));
        CountingNotifier notifier;
        context.setNotifier(&notifier);
        ClientWork work;
        // The engine's connection commits the ledger and sums on its thread; the UI's sums here.
        context.syncEngine().runBlocking([&work](TovinClient&, MessageService&, AppDatabase& db) {
            sqlite3* engineHandle = db.database().getHandle();
            sqlite3_commit_hook(engineHandle, countCommit, &work);
            sqlite3_trace_v2(engineHandle, SQLITE_TRACE_STMT, countSums, &work);
        });
        ClientWork uiWork;
        sqlite3* uiHandle = env.db->database().getHandle();
        sqlite3_trace_v2(uiHandle, SQLITE_TRACE_STMT, countSums, &uiWork);
        // Caught up once the screens' holders show the top floor and its balance.
        QEventLoop loop;
        const qint64 expectedBalance = 2000LL * floors + 1000;
        auto check = [&] {
            if (context.syncStatus().currentFloor() == floors && context.syncStatus().balance() == expectedBalance
                && context.walletProvider().totalBalance() == expectedBalance)
                loop.quit();
        };
        QObject::connect(&context.walletProvider(), &WalletProvider::walletChanged, &loop, check);
        QObject::connect(&context.syncStatus(), &SyncStatus::balanceChanged, &loop, check);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        context.init();
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (context.syncStatus().currentFloor() != floors)
            state.SkipWithError("the program did not reach the top floor");
        if (context.walletProvider().totalBalance() != expectedBalance)
            state.SkipWithError("the wallet shows a wrong balance after the catch-up");
        context.syncEngine().runBlocking([](TovinClient&, MessageService&, AppDatabase& db) {
            sqlite3* engineHandle = db.database().getHandle();
            sqlite3_commit_hook(engineHandle, nullptr, nullptr);
            sqlite3_trace_v2(engineHandle, 0, nullptr, nullptr);
        });
        sqlite3_trace_v2(uiHandle, 0, nullptr, nullptr);
        work.balanceSums += uiWork.balanceSums;
        work.payableSums += uiWork.payableSums;
        appSeconds[floors] = seconds;
        appWork[floors] = work;
        appNotifications[floors] = notifier.shown;
        state.counters["commits"] = double(work.commits);
        state.counters["sums"] = double(work.balanceSums + work.payableSums);
        state.counters["floors_per_s"] = floors / seconds;
        state.counters["notified"] = double(notifier.shown);
        state.counters["unread"] = double(context.unreadTotal().total());
    }
}

// The same catch-up through the program while its message indexer has a long history to decrypt
// (messages of a contact, encrypted for the user, none cached yet), against the same catch-up
// with the indexer held, in the same run. The server announces no top floor, so the engine never
// knows it is far behind and the indexer does not pause for it: it decrypts all along, the
// hardest case for the catch-up. range(0): 1 indexing, 0 held.
std::map<int, double> catchUpIndexingSeconds;
std::map<int, qint64> catchUpIndexed;
int indexedHistory() { return quick() ? 300 : 3000; }
int indexingFloors() { return quick() ? 1000 : 10000; }

void BM_CatchUpWhileIndexing(benchmark::State& state)
{
    const bool indexing = state.range(0) != 0;
    const int floors = indexingFloors();
    const Workload& w = workload(floors);
    static const QList<QByteArray> history = [] {
        QList<QByteArray> ciphers;
        const AccountModel me = fixtures::accountA();
        for (int i = 0; i < indexedHistory(); ++i)
            ciphers << *MessageCodec::encryptChunks(
                QStringLiteral("An older message of the history, number %1").arg(i).toUtf8(), me.publicKey);
        return ciphers;
    }();
    for (auto _ : state) {
        sync_test::Env env;
        {
            SQLite::Transaction tx(env.db->database());
            for (int i = 0; i < history.size(); ++i) {
                RecordModel r;
                r.txid =
                    QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256) + QByteArray(4, 'h');
                r.floor = 0;
                r.recipient = env.me();
                r.sender = address(2);
                r.stamp = 1'600'000'000'000LL + i;
                r.value = 0;
                r.encrypted = history.at(i);
                env.db->recordDao().insert(r);
            }
            tx.commit();
        }
        serveBundles(env.server, w);
        AppContext::Options options;
        options.protection = std::make_unique<PlainKeyProtection>();
        options.client = sync_test::fastConfig(env.server.endpoint());
        options.client.transmitPeriodMs = 1000;
        options.client.publishIntervalMs = TovinClient::Config().publishIntervalMs;
        AppContext context(*env.db, *env.prefs, std::move(options));
        if (!indexing)
            context.messageIndexer().setHeld(true);
        QEventLoop loop;
        const qint64 expectedBalance = 2000LL * floors + 1000;
        auto check = [&] {
            if (context.syncStatus().currentFloor() == floors && context.syncStatus().balance() == expectedBalance
                && context.walletProvider().totalBalance() == expectedBalance)
                loop.quit();
        };
        QObject::connect(&context.walletProvider(), &WalletProvider::walletChanged, &loop, check);
        QObject::connect(&context.syncStatus(), &SyncStatus::balanceChanged, &loop, check);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        context.init();
        loop.exec();
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (context.syncStatus().currentFloor() != floors)
            state.SkipWithError("the program did not reach the top floor");
        if (context.walletProvider().totalBalance() != expectedBalance)
            state.SkipWithError("the wallet shows a wrong balance after the catch-up");
        catchUpIndexingSeconds[int(indexing)] = seconds;
        catchUpIndexed[int(indexing)] = context.messageIndexer().indexed();
        state.counters["indexed_by_the_end"] = double(context.messageIndexer().indexed());
    }
}

// The same rows with bare prepared statements on the same schema and indexes, with as many
// commits and balance sums as the client made, spread evenly.
void bareSqlite(benchmark::State& state, const std::map<int, ClientWork>& counts, std::map<int, double>& results,
                std::map<int, double>* tail = nullptr)
{
    const int floors = int(state.range(0));
    const Workload& w = workload(floors);
    const auto measured = counts.find(floors);
    if (measured == counts.end()) {
        state.SkipWithError("the measured run is needed first");
        for (auto _ : state) {}
        return;
    }
    // At least the final commit and one sum of each: the top floor must be committed.
    const qint64 commits = qMax<qint64>(1, measured->second.commits);
    const qint64 balanceSums = qMax<qint64>(1, measured->second.balanceSums);
    const qint64 payableSums = qMax<qint64>(1, measured->second.payableSums);
    const QByteArray me = myAddress();
    const QByteArray friendAddress = address(1);
    for (auto _ : state) {
        sync_test::Env env;
        SQLite::Database& db = env.db->database();
        // What the engine's connection is set to while it catches up.
        db.exec("PRAGMA cache_size = -32768");
        db.exec("PRAGMA wal_autocheckpoint = 8000");
        SQLite::Statement insertHash(db, "INSERT OR REPLACE INTO Hash (floor, hash, time) VALUES (?, ?, ?)");
        SQLite::Statement getRecord(db, "SELECT * FROM Record WHERE txid = ? LIMIT 1");
        SQLite::Statement insertRecord(
            db,
            "INSERT OR IGNORE INTO Record (txid, floor, used, usedby, recipient, sender, stamp, value, "
            "direction, encrypted, text, test) VALUES (?, ?, 0, NULL, ?, ?, ?, ?, ?, ?, NULL, ?)");
        SQLite::Statement setUsed(
            db,
            "UPDATE Record SET used = ?, usedby = ?, test = COALESCE(test, '') || ? WHERE txid = ? "
            "AND (usedby IS NULL OR used > ?)");
        SQLite::Statement countdown(
            db, "UPDATE Record SET used = used - 1, test = COALESCE(test, '') || ? WHERE used > 0 AND usedby IS NULL");
        SQLite::Statement getContact(db, "SELECT * FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement insertContact(
            db,
            "INSERT OR IGNORE INTO Contact (address, stamp, tag, publickey, lastseen, lasttime, groupid, "
            "importance, icon, notify_text) VALUES (?, 0, '', NULL, 0, ?, 0, 2, 0, NULL)");
        SQLite::Statement updateLastTime(db, "UPDATE Contact SET lasttime = ? WHERE address = ?");
        SQLite::Statement getIcon(db, "SELECT icon FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement getImportance(db, "SELECT importance FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement getNotifyText(db, "SELECT notify_text FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement balance(db, sumsSql);
        SQLite::Statement payable(db, payableSql);
        const QByteArray encrypted(512, 'e');
        const QByteArray change(512, 'c');
        qint64 total = 0;

        QElapsedTimer timer;
        timer.start();
        // When the floors at 5, 15, 85 and 95 % began: the rates around 10 and 90 %.
        const int marks[4] = {floors / 20, floors * 3 / 20, floors * 17 / 20, floors * 19 / 20};
        double markSeconds[4] = {};
        std::optional<SQLite::Transaction> tx;
        for (int f = 1; f <= floors; ++f) {
            for (int m = 0; m < 4; ++m)
                if (f == marks[m])
                    markSeconds[m] = timer.nsecsElapsed() / 1e9;
            if (!tx)
                tx.emplace(db);
            const QByteArray hash = w.chain.hashOf(f);
            insertHash.bind(1, f);
            insertHash.bind(2, hash.constData(), int(hash.size()));
            insertHash.bind(3, int64_t(w.chain.timeOf(f) * 1000));
            insertHash.exec();
            insertHash.reset();
            const QByteArray txHash = sha256(w.records[f - 1]);
            if (f > 1) {
                const QByteArray spent = outputId(w.records[f - 2], 0);
                const QByteArray marker = be32(0) + txHash;
                const std::string note = "\n# used=" + std::to_string(f);
                setUsed.bind(1, f);
                setUsed.bind(2, marker.constData(), int(marker.size()));
                setUsed.bind(3, note);
                setUsed.bind(4, spent.constData(), int(spent.size()));
                setUsed.bind(5, f);
                setUsed.exec();
                setUsed.reset();
            }
            for (int out = 0; out < 2; ++out) {
                const QByteArray id = txHash + be32(out);
                getRecord.bind(1, id.constData(), int(id.size()));
                const bool known = getRecord.executeStep();
                getRecord.reset();
                if (!known) {
                    const QByteArray& content = out == 0 ? encrypted : change;
                    const std::string note = "# floor=" + std::to_string(f) + " used=0";
                    insertRecord.bind(1, id.constData(), int(id.size()));
                    insertRecord.bind(2, f);
                    insertRecord.bind(3, me.constData(), int(me.size()));
                    insertRecord.bind(4, friendAddress.constData(), int(friendAddress.size()));
                    insertRecord.bind(5, int64_t(f) * 10 + out);
                    insertRecord.bind(6, out == 0 ? 1000 : 2000);
                    insertRecord.bind(7, out);
                    insertRecord.bind(8, content.constData(), int(content.size()));
                    insertRecord.bind(9, note);
                    insertRecord.exec();
                    insertRecord.reset();
                }
                getContact.bind(1, friendAddress.constData(), int(friendAddress.size()));
                const bool contact = getContact.executeStep();
                getContact.reset();
                if (contact) {
                    updateLastTime.bind(1, int64_t(f) * 10 + out);
                    updateLastTime.bind(2, friendAddress.constData(), int(friendAddress.size()));
                    updateLastTime.exec();
                    updateLastTime.reset();
                } else {
                    insertContact.bind(1, friendAddress.constData(), int(friendAddress.size()));
                    insertContact.bind(2, int64_t(f) * 10 + out);
                    insertContact.exec();
                    insertContact.reset();
                }
                if (out == 0) {
                    // The new-message notification reads the sender's settings.
                    for (SQLite::Statement* q : {&getIcon, &getImportance, &getNotifyText}) {
                        q->bind(1, friendAddress.constData(), int(friendAddress.size()));
                        q->executeStep();
                        q->reset();
                    }
                }
            }
            const std::string note = "\n# used-- at floor " + std::to_string(f);
            countdown.bind(1, note);
            countdown.exec();
            countdown.reset();
            if (spreadHits(commits, floors, f)) {
                tx->commit();
                tx.reset();
            }
            if (spreadHits(balanceSums, floors, f)) {
                balance.bind(1, f);
                balance.executeStep();
                total = balance.getColumn(0).getInt64();
                balance.reset();
            }
            if (spreadHits(payableSums, floors, f)) {
                payable.bind(1, f);
                payable.executeStep();
                payable.reset();
            }
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (total != 2000LL * floors + 1000)
            state.SkipWithError("baseline balance wrong");
        if (tx)
            state.SkipWithError("baseline left a transaction open");
        results[floors] = seconds;
        if (tail && markSeconds[1] > markSeconds[0] && markSeconds[3] > markSeconds[2])
            (*tail)[floors] = (markSeconds[1] - markSeconds[0]) / (markSeconds[3] - markSeconds[2]);
        state.counters["floors_per_s"] = floors / seconds;
        state.counters["commits"] = double(commits);
        state.counters["sums"] = double(balanceSums + payableSums);
    }
}

void BM_BareSqlite(benchmark::State& state) { bareSqlite(state, clientWork, baselineSeconds); }
void BM_AppBareSqlite(benchmark::State& state) { bareSqlite(state, appWork, appBaselineSeconds, &appBaselineTail); }
void BM_AppSqliteLimit(benchmark::State& state)
{
    // A hash and two records a floor.
    const int floors = int(state.range(0));
    limitWork[floors] = ClientWork{qMax<qint64>(1, qint64(floors) * 3 / 1000), 0, 0};
    bareSqlite(state, limitWork, limitSeconds);
}

// Full mode: 10,000 and 50,000 floors, or the lengths listed in $OSTREL_BENCH_FLOORS
// ("10000 50000 200000"), which scripts/bench-e2e.sh sets to hold the whole program to the same
// lengths.
void sizes(benchmark::internal::Benchmark* b)
{
    const QList<QByteArray> listed = qgetenv("OSTREL_BENCH_FLOORS").simplified().split(' ');
    bool anyListed = false;
    for (const QByteArray& n : listed)
        if (const int floors = n.toInt(); floors > 0) {
            b->Arg(floors);
            anyListed = true;
        }
    if (!anyListed && quick())
        b->Arg(1000);
    else if (!anyListed)
        b->Arg(10000)->Arg(50000);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The client first: the baseline copies its counts.
BENCHMARK(BM_ClientCatchUp)->Apply(sizes);
BENCHMARK(BM_BareSqlite)->Apply(sizes);
BENCHMARK(BM_AppCatchUp)->Apply(sizes);
BENCHMARK(BM_AppBareSqlite)->Apply(sizes);
BENCHMARK(BM_AppSqliteLimit)->Apply(sizes);
BENCHMARK(BM_CatchUpWhileIndexing)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The client's ledger work runs on one thread, and so does the baseline.
    std::printf("cores used: client 1, baseline 1 (machine has %u)\n", std::thread::hardware_concurrency());
    for (const auto& [floors, seconds] : clientSeconds) {
        const auto base = baselineSeconds.find(floors);
        if (base == baselineSeconds.end())
            continue;
        const ClientWork& work = clientWork[floors];
        std::printf("floors %d: client %.0f floors/s, bare SQLite %.0f floors/s; both %lld commits, "
                    "%lld + %lld sums; onDataChanged per bundle %.2f\n",
                    floors, floors / seconds, floors / base->second, qMax<long long>(1, work.commits),
                    qMax<long long>(1, work.balanceSums), qMax<long long>(1, work.payableSums),
                    dataChangedPerBundle[floors]);
        std::printf("ratio: %.2f\n", seconds / base->second);
    }
    if (clientSeconds.count(10000) && clientSeconds.count(50000)) {
        const double small = clientSeconds[10000] / 10000;
        const double large = clientSeconds[50000] / 50000;
        std::printf("time per floor: %.1f us at 10,000, %.1f us at 50,000\n", small * 1e6, large * 1e6);
        std::printf("linearity: %.2f (time per floor at 50,000 / at 10,000)\n", large / small);
        if (baselineSeconds.count(10000) && baselineSeconds.count(50000))
            std::printf("baseline linearity: %.2f\n",
                        (baselineSeconds[50000] / 50000) / (baselineSeconds[10000] / 10000));
    }
    // The program's composition: its engine thread does the ledger; the UI thread follows.
    std::printf("program: cores used 2 (engine thread and UI thread), baseline 1\n");
    for (const auto& [floors, seconds] : appSeconds) {
        const auto base = appBaselineSeconds.find(floors);
        if (base == appBaselineSeconds.end())
            continue;
        const ClientWork& work = appWork[floors];
        std::printf("program floors %d: %.0f floors/s, bare SQLite %.0f floors/s; both %lld commits, "
                    "%lld + %lld sums; %lld notifications shown\n",
                    floors, floors / seconds, floors / base->second, qMax<long long>(1, work.commits),
                    qMax<long long>(1, work.balanceSums), qMax<long long>(1, work.payableSums),
                    static_cast<long long>(appNotifications[floors]));
        std::printf("program ratio: %.2f\n", seconds / base->second);
        if (appBaselineTail.count(floors))
            std::printf("bare SQLite floors %d: last decile against the first %.2f\n", floors, appBaselineTail[floors]);
        if (limitSeconds.count(floors))
            std::printf("SQLite limit floors %d: %.0f floors/s (1,000 rows per transaction, no sums)\n", floors,
                        floors / limitSeconds[floors]);
    }
    if (catchUpIndexingSeconds.count(0) && catchUpIndexingSeconds.count(1)) {
        std::printf("catch-up of %d floors with the indexer decrypting %d older messages vs with it held: "
                    "%.0f ms vs %.0f ms, ratio: %.3f (%lld messages indexed by the end; cores: engine and UI "
                    "threads, the indexer one per core at a lowered priority; machine has %u)\n",
                    indexingFloors(), indexedHistory(), catchUpIndexingSeconds[1] * 1e3,
                    catchUpIndexingSeconds[0] * 1e3, catchUpIndexingSeconds[1] / catchUpIndexingSeconds[0],
                    static_cast<long long>(catchUpIndexed[1]), std::thread::hardware_concurrency());
    }
    if (appSeconds.count(10000) && appSeconds.count(50000)) {
        const double small = appSeconds[10000] / 10000;
        const double large = appSeconds[50000] / 50000;
        std::printf("program time per floor: %.1f us at 10,000, %.1f us at 50,000\n", small * 1e6, large * 1e6);
        std::printf("program linearity: %.2f (time per floor at 50,000 / at 10,000)\n", large / small);
    }
    return 0;
}
