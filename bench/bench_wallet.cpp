// Cost of bringing the wallet list up to date after one new floor that pays the user one new
// record, at two table sizes, against doing the same work bare: reading that one row by its id
// with a plain SQLite statement. Also, for scale, reading the whole list and building every
// row's texts, which is what each update cost before it went by row id.
//
// The printed ratios are update time over bare time at each size (CPU time). Single-threaded:
// the update runs on the calling thread, as on the UI thread.
//
// OSTREL_BENCH_QUICK=1 (ctest) uses 2,000 and 10,000 rows so the run takes seconds; the full run
// uses 10,000 and 50,000.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "core/database/app_database.h"
#include "core/database/record_dao.h"
#include "core/ledger/ledger_update.h"
#include "core/state/utxo_item_view.h"
#include "core/state/wallet_provider.h"
#include "recording_reporter.h"

namespace {

const QByteArray me(32, '\x01');

QByteArray txidOf(qint64 n)
{
    QByteArray t(36, '\0');
    for (int b = 0; b < 8; ++b)
        t[b] = char(n >> (8 * b));
    return t;
}

RecordModel output(qint64 n, qint64 floor)
{
    RecordModel r;
    r.txid = txidOf(n);
    r.floor = floor;
    r.recipient = me;
    r.sender = QByteArray(32, char(n % 200)); // 200 senders
    r.stamp = 1'700'000'000'000 + n;
    r.value = 10'000'000;
    r.direction = n % 2;
    r.test = QStringLiteral("# floor=%1 used=0").arg(floor);
    return r;
}

// A wallet of `rows` outputs, one per floor; one in ten spent long ago (out of the list), so the
// list holds nine in ten of the table.
struct Wallet
{
    explicit Wallet(qint64 rows) : rows(rows)
    {
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("ostrel_database.db")));
        db->database();
        RecordDao& dao = db->recordDao();
        auto tx = db->transaction();
        for (qint64 i = 0; i < rows; ++i) {
            dao.insert(output(i, i + 1));
            if (i % 10 == 0)
                dao.setUsed(txidOf(i), QByteArray(4, '\0') + txidOf(i).left(32), i + 2, QString());
        }
        tx.commit();
        floor = rows;
        next = rows;
    }

    // The engine's part, outside the measured time: the next floor stores one new output.
    QByteArray addFloor()
    {
        ++floor;
        const RecordModel r = output(next++, floor);
        db->recordDao().insert(r);
        return r.txid;
    }

    QTemporaryDir dir;
    std::unique_ptr<AppDatabase> db;
    qint64 rows = 0;
    qint64 floor = 0;
    qint64 next = 0;
};

std::map<qint64, std::unique_ptr<Wallet>> wallets;

Wallet& wallet(qint64 rows)
{
    auto& slot = wallets[rows];
    if (!slot)
        slot = std::make_unique<Wallet>(rows);
    return *slot;
}

void providerUpdate(benchmark::State& state)
{
    Wallet& w = wallet(state.range(0));
    WalletProvider provider(*w.db);
    provider.setCurrentFloorSource([&w] { return w.floor; });
    QCoreApplication::processEvents(); // the first page
    qint64 updates = 0;
    QObject::connect(&provider, &WalletProvider::walletChanged, [&updates] { ++updates; });
    for (auto _ : state) {
        state.PauseTiming();
        LedgerUpdate update;
        update.floorsChanged = update.recordsChanged = true;
        update.recordIds.insert(w.addFloor());
        update.currentFloor = w.floor;
        // The engine sums and counts on its own thread and publishes both with the update.
        const RecordDao::Sums sums = w.db->recordDao().getSums(w.floor);
        update.balance = sums.balance;
        update.payableBalance = sums.payable;
        update.walletCount = sums.walletCount;
        state.ResumeTiming();
        provider.noteChanges(update);
        provider.noteFloorChanged();
        QCoreApplication::processEvents();
    }
    if (updates != qint64(state.iterations()) || provider.items().first().record.floor != w.floor
        || provider.totalBalance() != w.db->recordDao().getBalanceClamped()
        || provider.count() != w.db->recordDao().countForWallet(w.floor))
        state.SkipWithError("the provider did not show the new floor's record, sums and count");
}

void bareRead(benchmark::State& state)
{
    Wallet& w = wallet(state.range(0));
    SQLite::Statement read(w.db->database(),
                           "SELECT rowid,txid,floor,used,usedby,recipient,sender,stamp,value,direction,test "
                           "FROM Record WHERE txid = ?");
    qint64 found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray txid = w.addFloor();
        state.ResumeTiming();
        read.bind(1, txid.constData(), int(txid.size()));
        while (read.executeStep()) {
            for (int c = 0; c < read.getColumnCount(); ++c)
                benchmark::DoNotOptimize(read.getColumn(c).getBlob());
            ++found;
        }
        read.reset();
        read.clearBindings();
    }
    if (found != qint64(state.iterations()))
        state.SkipWithError("the new row was not found");
}

void wholeList(benchmark::State& state)
{
    Wallet& w = wallet(state.range(0));
    RecordDao& dao = w.db->recordDao();
    qint64 shown = 0;
    for (auto _ : state) {
        QList<UtxoItemView> rows;
        for (const RecordModel& r : dao.getAllForWallet(w.floor))
            rows.append(UtxoItemView::fromRecord(r, w.floor));
        shown = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    if (shown < w.rows / 2)
        state.SkipWithError("the list is shorter than the wallet");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = qEnvironmentVariableIsSet("OSTREL_BENCH_QUICK");
    const QList<qint64> sizes = quick ? QList<qint64>{2'000, 10'000} : QList<qint64>{10'000, 50'000};

    for (qint64 rows : sizes) {
        // Fixed counts: every measured update adds a floor and a row, and a run left to pick its
        // own count would grow the table far past its size.
        benchmark::RegisterBenchmark("wallet_update", providerUpdate)
            ->Arg(rows)
            ->Iterations(200)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("bare_read_by_id", bareRead)
            ->Arg(rows)
            ->Iterations(200)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("whole_list", wholeList)
            ->Arg(rows)
            ->Iterations(quick ? 1 : 5)
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto at = [&](const char* name, qint64 rows) {
        // Names carry the fixed count: "wallet_update/10000/iterations:200".
        const std::string prefix = std::string(name) + "/" + std::to_string(rows) + "/";
        for (const auto& [run, us] : reporter.nsPerCall) {
            if (run.rfind(prefix, 0) == 0)
                return us;
        }
        return -1.0;
    };
    std::printf("cores used: 1 (of %u on this machine)\n", std::thread::hardware_concurrency());
    bool ok = true;
    for (qint64 rows : sizes) {
        const double update = at("wallet_update", rows);
        const double bare = at("bare_read_by_id", rows);
        const double whole = at("whole_list", rows);
        if (update <= 0 || bare <= 0 || whole <= 0) {
            ok = false;
            continue;
        }
        std::printf("%lld rows: update %.1f us, bare read by id %.1f us, ratio %.1f; whole list "
                    "%.1f us (%.0f times the update)\n",
                    static_cast<long long>(rows), update, bare, update / bare, whole, whole / update);
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
