// Cost of the hot ledger queries against table size: one paging step
// (getOneMessageFromUserBefore) plus one getUnread (five unread rows) per contact, and one
// pending-spend countdown (decreaseUsedOfNull) per accepted floor. Both should cost the same at 1,000 and at 100,000
// rows; the printed ratio is large-table time over small-table time (goal: at most 2), in CPU
// time so that other load on the machine does not blur it.
//
// OSTREL_BENCH_QUICK=1 (ctest) uses 10,000 rows for the large table so the run takes seconds.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>

#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "recording_reporter.h"

namespace {

constexpr int senders = 100;

QByteArray address(int n)
{
    QByteArray a(32, '\x5A');
    a[0] = char(n);
    return a;
}

struct Store
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<AppDatabase> db;
    qint64 rows = 0;
    qint64 firstStamp = 1'700'000'000'000;
};

// A file database with a ledger of `rows` outputs spread evenly over 100 senders, stamps one
// apart. Nine in ten are spent in a floor, as in a wallet used for a while; five are pending.
void fill(Store& s, bool queryIndexes)
{
    SQLite::Database& db = s.db->database();
    RecordDao& dao = s.db->recordDao();
    auto tx = s.db->transaction();
    const QByteArray me(32, '\x01');
    const QByteArray content(512, '\x7E'); // one RSA-4096 block per message
    for (qint64 i = 0; i < s.rows; ++i) {
        RecordModel r;
        r.txid = QByteArray(36, '\0');
        for (int b = 0; b < 8; ++b)
            r.txid[b] = char(i >> (8 * b));
        r.floor = 1 + i / 3;
        r.recipient = me;
        r.sender = address(int(i % senders));
        r.stamp = s.firstStamp + i;
        r.value = 10'000'000;
        r.direction = i % 2;
        r.encrypted = content;
        r.test = QStringLiteral("# floor=%1 used=0").arg(r.floor);
        dao.insert(r);
        if (i % 10 != 0) {
            QByteArray marker = QByteArray(4, '\0') + r.txid.left(32);
            dao.setUsed(r.txid, marker, r.floor + 1, QString());
        }
    }
    for (qint64 i = 0; i < 5; ++i) {
        QByteArray t(36, '\0');
        for (int b = 0; b < 8; ++b)
            t[b] = char((i * 10) >> (8 * b));
        dao.setUsedWithoutCondition(t, 10, QString()); // pending
    }
    tx.commit();
    if (!queryIndexes) {
        db.exec("DROP INDEX idx_record_sender_stamp");
        db.exec("DROP INDEX idx_record_pending");
        db.exec("DROP INDEX idx_record_used_floor_value");
    }
}

std::map<std::string, std::unique_ptr<Store>> stores;

Store& store(qint64 rows, bool queryIndexes)
{
    const std::string key = std::to_string(rows) + (queryIndexes ? "" : "-noindex");
    auto& slot = stores[key];
    if (!slot) {
        slot = std::make_unique<Store>();
        slot->dir = std::make_unique<QTemporaryDir>();
        slot->db = std::make_unique<AppDatabase>(slot->dir->filePath("ostrel_database.db"));
        slot->rows = rows;
        fill(*slot, queryIndexes);
    }
    return *slot;
}

void pageAndUnread(benchmark::State& state, bool queryIndexes)
{
    Store& s = store(state.range(0), queryIndexes);
    RecordDao& dao = s.db->recordDao();
    int contact = 0;
    qint64 found = 0;
    qint64 unread = 0;
    for (auto _ : state) {
        const QByteArray sender = address(contact);
        // Page back from the middle of the contact's history.
        const auto row = dao.getOneMessageFromUserBefore(sender, s.firstStamp + s.rows / 2 + contact);
        found += row ? 1 : 0;
        // The contacts list counts what arrived since the chat was last looked at: here the
        // contact's five newest rows, at every table size. (Counting is proportional to what is
        // counted, so a "last seen" in the middle of the history would measure the count's size,
        // not the table's.)
        const qint64 lastSeen = s.firstStamp + contact + senders * (s.rows / senders - 6);
        unread += dao.getUnread(sender, lastSeen);
        contact = (contact + 1) % senders;
    }
    if (found != qint64(state.iterations()) || unread != 5 * qint64(state.iterations()))
        state.SkipWithError("paging step or unread count gave an unexpected result");
}

void countdown(benchmark::State& state, bool queryIndexes)
{
    Store& s = store(state.range(0), queryIndexes);
    RecordDao& dao = s.db->recordDao();
    for (auto _ : state) {
        // One floor's worth, in one transaction as the sync client stores a floor. The five
        // pending rows are counted down and put back, so every run sees the same table.
        auto tx = s.db->transaction();
        benchmark::DoNotOptimize(dao.decreaseUsedOfNull(QString()));
        s.db->database().exec("UPDATE Record SET used = 10 WHERE used = 9 AND usedby IS NULL");
        tx.commit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = qEnvironmentVariableIsSet("OSTREL_BENCH_QUICK");
    const qint64 small = 1'000;
    const qint64 large = quick ? 10'000 : 100'000;

    for (qint64 rows : {small, large}) {
        benchmark::RegisterBenchmark("page_and_unread", pageAndUnread, true)->Arg(rows)->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark("countdown", countdown, true)->Arg(rows)->Unit(benchmark::kNanosecond);
    }
    // For comparison: the same large table with only the stamp index.
    benchmark::RegisterBenchmark("page_and_unread_stamp_index_only", pageAndUnread, false)
        ->Arg(large)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("countdown_stamp_index_only", countdown, false)
        ->Arg(large)
        ->Unit(benchmark::kNanosecond);

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto at = [&](const std::string& name, qint64 rows) {
        const auto it = reporter.nsPerCall.find(name + "/" + std::to_string(rows));
        return it == reporter.nsPerCall.end() ? -1.0 : it->second;
    };
    bool ok = true;
    for (const char* name : {"page_and_unread", "countdown"}) {
        const double a = at(name, small);
        const double b = at(name, large);
        if (a <= 0 || b <= 0) {
            ok = false;
            continue;
        }
        std::printf("%s: %.0f ns per call at %lld rows, %.0f ns at %lld rows\n", name, a, static_cast<long long>(small),
                    b, static_cast<long long>(large));
        std::printf("%s ratio: %.2f\n", name, b / a);
        const double unindexed = at(std::string(name) + "_stamp_index_only", large);
        if (unindexed > 0)
            std::printf("%s without the query indexes at %lld rows: %.0f ns (ratio to indexed: "
                        "%.1f)\n",
                        name, static_cast<long long>(large), unindexed, unindexed / b);
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
