// Catching up on a long chain: the sync client fed over loopback TCP by a scripted server, into a
// database file, against bare prepared SQLite statements doing the same rows on the same schema
// in the same run (one transaction per floor).
//
// Every floor holds one transaction that spends the received output of the floor before and
// pays the user two outputs: one from a contact (a message) and the user's own change. The
// client answers every query with bundles of 100 floors.
//
// Prints per size: floors per second of both, "ratio: x" (client time / baseline time; also
// against a second baseline that commits once per bundle as the client does), how
// often onDataChanged fired per bundle; and in full mode "linearity: x" (time per floor at
// 50,000 over that at 10,000).

#include "support/sync_test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>
#include <QtEndian>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

using namespace sync_chain;

namespace {

constexpr int floorsPerBundle = 100;

bool quick() { return std::getenv("OSTREL_BENCH_QUICK") != nullptr; }

struct Workload
{
    Chain chain;
    QList<QByteArray> records;   // the transaction of each floor (index floor - 1)
    QList<QByteArray> bundles;   // bundles[i]: floors 100 i + 1 ..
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
        // A listener as the wallet and contacts holders connect: queued, coalescing.
        int emissions = 0;
        int reloads = 0;
        bool reloadPending = false;
        QObject::connect(&client, &TovinClient::onDataChanged, &client, [&] { ++emissions; });
        QObject::connect(&client, &TovinClient::onDataChanged, &client, [&] {
            if (reloadPending)
                return;
            reloadPending = true;
            QTimer::singleShot(0, &client, [&] { reloadPending = false; ++reloads; });
        }, Qt::QueuedConnection);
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
        clientSeconds[floors] = seconds;
        dataChangedPerBundle[floors] = double(emissions) / w.bundles.size();
        state.counters["floors_per_s"] = floors / seconds;
        state.counters["reloads"] = reloads;
        client.stop();
    }
}

std::map<int, double> bundleTxSeconds;

// The same rows with bare prepared statements on the same schema and indexes; one transaction
// per floor, or (perBundle) one per 100-floor bundle like the client's time slices.
void bareSqlite(benchmark::State& state, bool perBundle)
{
    const int floors = int(state.range(0));
    const Workload& w = workload(floors);
    const QByteArray me = myAddress();
    const QByteArray friendAddress = address(1);
    for (auto _ : state) {
        sync_test::Env env;
        SQLite::Database& db = env.db->database();
        SQLite::Statement insertHash(db, "INSERT OR REPLACE INTO Hash (floor, hash, time) VALUES (?, ?, ?)");
        SQLite::Statement getRecord(db, "SELECT * FROM Record WHERE txid = ? LIMIT 1");
        SQLite::Statement insertRecord(db,
            "INSERT OR IGNORE INTO Record (txid, floor, used, usedby, recipient, sender, stamp, value, "
            "direction, encrypted, text, test) VALUES (?, ?, 0, NULL, ?, ?, ?, ?, ?, ?, NULL, ?)");
        SQLite::Statement setUsed(db,
            "UPDATE Record SET used = ?, usedby = ?, test = COALESCE(test, '') || ? WHERE txid = ? "
            "AND (usedby IS NULL OR used > ?)");
        SQLite::Statement countdown(db,
            "UPDATE Record SET used = used - 1, test = COALESCE(test, '') || ? WHERE used > 0 AND usedby IS NULL");
        SQLite::Statement getContact(db, "SELECT * FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement insertContact(db,
            "INSERT OR IGNORE INTO Contact (address, stamp, tag, publickey, lastseen, lasttime, groupid, "
            "importance, icon, notify_text) VALUES (?, 0, '', NULL, 0, ?, 0, 2, 0, NULL)");
        SQLite::Statement updateLastTime(db, "UPDATE Contact SET lasttime = ? WHERE address = ?");
        SQLite::Statement getIcon(db, "SELECT icon FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement getImportance(db, "SELECT importance FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement getNotifyText(db, "SELECT notify_text FROM Contact WHERE address = ? LIMIT 1");
        SQLite::Statement balance(db, "SELECT sum(value) as total FROM Record WHERE used = 0");
        SQLite::Statement payable(db, "SELECT sum(value) as total FROM Record WHERE used = 0 AND floor <= (? - 5)");
        const QByteArray encrypted(512, 'e');
        const QByteArray change(512, 'c');
        qint64 total = 0;

        QElapsedTimer timer;
        timer.start();
        std::optional<SQLite::Transaction> tx;
        for (int f = 1; f <= floors; ++f) {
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
            if (!perBundle || f % floorsPerBundle == 0 || f == floors) {
                tx->commit();
                tx.reset();
            }
            if (f % floorsPerBundle == 0 || f == floors) {
                balance.executeStep();
                total = balance.getColumn(0).getInt64();
                balance.reset();
                payable.bind(1, f);
                payable.executeStep();
                payable.reset();
            }
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (total != 2000LL * floors + 1000)
            state.SkipWithError("baseline balance wrong");
        (perBundle ? bundleTxSeconds : baselineSeconds)[floors] = seconds;
        state.counters["floors_per_s"] = floors / seconds;
    }
}

void BM_BareSqlite(benchmark::State& state)
{
    bareSqlite(state, false);
}

void BM_BareSqliteTxPerBundle(benchmark::State& state)
{
    bareSqlite(state, true);
}

void sizes(benchmark::internal::Benchmark* b)
{
    if (quick())
        b->Arg(1000);
    else
        b->Arg(10000)->Arg(50000);
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BareSqlite)->Apply(sizes);
BENCHMARK(BM_BareSqliteTxPerBundle)->Apply(sizes);
BENCHMARK(BM_ClientCatchUp)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "ostrel.*=false");
    QLoggingCategory::setFilterRules(QStringLiteral("ostrel.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [floors, seconds] : clientSeconds) {
        const auto base = baselineSeconds.find(floors);
        if (base == baselineSeconds.end())
            continue;
        std::printf("floors %d: client %.0f floors/s, bare SQLite %.0f floors/s, onDataChanged per bundle %.2f\n",
                    floors, floors / seconds, floors / base->second, dataChangedPerBundle[floors]);
        std::printf("ratio: %.2f\n", seconds / base->second);
        if (bundleTxSeconds.count(floors))
            std::printf("ratio to bare SQLite with one transaction per bundle: %.2f\n",
                        seconds / bundleTxSeconds[floors]);
    }
    if (clientSeconds.count(10000) && clientSeconds.count(50000)) {
        const double small = clientSeconds[10000] / 10000;
        const double large = clientSeconds[50000] / 50000;
        std::printf("linearity: %.2f (time per floor at 50,000 / at 10,000)\n", large / small);
    }
    return 0;
}
