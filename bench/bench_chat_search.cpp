// What a search in a chat costs beyond its decryption, against bare OpenSSL decrypting the same
// rows in the same run: a chat of 10,000 one-block texts, five of which match, the newest of
// them 1,000 rows back. The search is measured from find() to its first match and to its end,
// with one worker and with one worker per core; the baselines decrypt the same rows (the 1,001
// newest for the first match, all of them for the end) on as many threads.
// Prints "ratio: x" per pair and the cores each side used. OSTREL_BENCH_QUICK=1 (ctest) uses a
// chat of 300 messages with the first match 30 rows back.

#include "core/services/message_codec.h"
#include "core/database/db_transaction.h"
#include "core/state/chat_provider.h"
#include "core/state/chat_search.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using messaging::Party;

namespace {

bool quick() { return std::getenv("OSTREL_BENCH_QUICK") != nullptr; }
int messages() { return quick() ? 300 : 10'000; }
// Rows between two matches (newest first), and where the first one is.
int matchEvery() { return messages() / 5; }
int firstMatchAt() { return messages() / 10; }
const QString kNeedle = QStringLiteral("lighthouse");

struct World
{
    std::unique_ptr<Party> a;
    AccountModel b;
    QList<QByteArray> ciphers; // newest first, as the search meets them
};

World& world()
{
    static World w = [] {
        World x;
        x.a = std::make_unique<Party>(fixtures::accountAPkcs8());
        x.b = fixtures::accountB();
        x.a->addContact(x.b);
        DbTransaction tx(x.a->db().database());
        for (int i = 0; i < messages(); ++i) {
            // i counts from the newest row.
            const bool match = i % matchEvery() == firstMatchAt();
            const QString text = match ? QStringLiteral("Meet me at the Lighthouse, message %1").arg(i)
                                       : QStringLiteral("An ordinary message, number %1 of the chat").arg(i);
            const QByteArray cipher = *MessageCodec::encryptChunks(text.toUtf8(), x.a->account().publicKey);
            x.a->addRow(x.b.addressHash, 1'700'000'000'000LL - i * 1000, i % 2, cipher, std::nullopt);
            x.ciphers.append(cipher);
        }
        tx.commit();
        return x;
    }();
    return w;
}

int cores() { return std::max(1, QThread::idealThreadCount()); }
int threadsFor(const benchmark::State& state) { return state.range(0) > 0 ? int(state.range(0)) : cores(); }

// Mean time to the first match of each search benchmark, by its workers argument, in ms.
std::map<std::string, double>& firstMatchMs()
{
    static std::map<std::string, double> m;
    return m;
}

// range(0): workers, 0 for one per core.
void BM_Search(benchmark::State& state)
{
    World& w = world();
    ChatProvider chat(w.a->db(), w.a->security(), w.b.addressHash);
    if (chat.isLoading()) {
        QEventLoop loop;
        QObject::connect(&chat, &ChatProvider::isLoadingChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ChatSearch search(w.a->db(), w.a->security(), chat);
    search.setWorkerCount(threadsFor(state));
    state.counters["workers"] = search.workerCount();
    double firstTotal = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 firstNs = -1;
        QEventLoop loop;
        const auto counted = QObject::connect(&search, &ChatSearch::countChanged, [&] {
            if (firstNs < 0 && search.count() > 0)
                firstNs = clock.nsecsElapsed();
        });
        const auto ended = QObject::connect(&search, &ChatSearch::finished, &loop, &QEventLoop::quit);
        clock.start();
        search.find(kNeedle);
        if (search.isRunning())
            loop.exec();
        QObject::disconnect(counted);
        QObject::disconnect(ended);
        if (!search.isComplete() || search.count() != 5 || firstNs < 0)
            state.SkipWithError("the search did not find the five matches");
        firstTotal += double(firstNs) / 1e6;
    }
    firstMatchMs()[std::to_string(state.range(0))] = firstTotal / double(state.iterations());
    state.counters["first_match_ms"] = firstTotal / double(state.iterations());
}

// range(0): threads, 0 for one per core; range(1): 1 for the rows up to the first match, 0 for all.
void BM_BareDecrypt(benchmark::State& state)
{
    World& w = world();
    const int threads = threadsFor(state);
    const int rows = state.range(1) ? firstMatchAt() + 1 : int(w.ciphers.size());
    state.counters["threads"] = threads;
    EVP_PKEY* key = w.a->account().privateKey.evpKey();
    auto decryptRange = [&](int from, int to, bool& ok) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        unsigned char out[512];
        for (int i = from; i < to; ++i) {
            size_t len = sizeof(out);
            const QByteArray& c = w.ciphers.at(i);
            if (EVP_PKEY_decrypt(ctx, out, &len, reinterpret_cast<const unsigned char*>(c.constData()),
                                 size_t(c.size()))
                != 1)
                ok = false;
            benchmark::DoNotOptimize(out);
        }
        EVP_PKEY_CTX_free(ctx);
    };
    for (auto _ : state) {
        std::vector<std::thread> pool;
        std::vector<char> ok(threads, 1);
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                bool fine = true;
                decryptRange(rows * t / threads, rows * (t + 1) / threads, fine);
                ok[t] = fine;
            });
        for (std::thread& th : pool)
            th.join();
        for (char fine : ok)
            if (!fine)
                state.SkipWithError("EVP_PKEY_decrypt failed");
    }
}

BENCHMARK(BM_Search)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareDecrypt)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

class TimeReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms; // real time per iteration
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                ms[r.benchmark_name()] = r.real_accumulated_time * 1e3 / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world(); // the chat is made before anything is timed
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto find = [](const std::map<std::string, double>& m, const std::string& prefix) -> double {
        for (const auto& [name, value] : m)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return -1;
    };
    const auto ratio = [](const char* what, double a, double b, const QString& used) {
        if (a < 0 || b <= 0)
            return;
        std::printf("%s: %.1f ms vs %.1f ms bare, ratio: %.3f (%s)\n", what, a, b, a / b, qPrintable(used));
    };
    const int n = cores();
    std::printf("chat: %d messages, first match %d rows back; machine: %d cores\n", messages(), firstMatchAt(), n);
    const auto& firsts = firstMatchMs();
    ratio("first match, one worker", find(firsts, "1"), find(reporter.ms, "BM_BareDecrypt/1/1/"),
          QStringLiteral("cores used: 1 worker vs 1 thread"));
    ratio("first match, every core", find(firsts, "0"), find(reporter.ms, "BM_BareDecrypt/0/1/"),
          QStringLiteral("cores used: %1 workers vs %1 threads").arg(n));
    ratio("whole chat, one worker", find(reporter.ms, "BM_Search/1/"), find(reporter.ms, "BM_BareDecrypt/1/0/"),
          QStringLiteral("cores used: 1 worker vs 1 thread"));
    ratio("whole chat, every core", find(reporter.ms, "BM_Search/0/"), find(reporter.ms, "BM_BareDecrypt/0/0/"),
          QStringLiteral("cores used: %1 workers vs %1 threads").arg(n));
    const double one = find(reporter.ms, "BM_Search/1/");
    const double all = find(reporter.ms, "BM_Search/0/");
    if (one > 0 && all > 0)
        std::printf("whole chat, every core vs one worker: speed-up %.2f on %d cores\n", one / all, n);
    benchmark::Shutdown();
    world().a.reset();
    return 0;
}
