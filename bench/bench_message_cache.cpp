// The sealed message cache against its baselines, each in the same run:
// - search across all chats for a word only the oldest of 100,000 cached messages holds
//   (GlobalSearch, from find() to its list) vs bare OpenSSL AES-GCM opening of the same rows
//   read from SQLite with one statement (one thread each: the search walks on one);
// - the first chat page of 30 messages (ChatProvider, from its construction to the page in the
//   model) from the cache vs through RSA, with one pool thread and with one per core;
// - indexing 10,000 messages (MessageIndexer, a whole walk) vs bare RSA decryption of the same
//   rows on as many threads, with one worker and with one per core, and how late a 10 ms timer
//   on the window's thread fires meanwhile;
// - memory: the process's resident size before the cache was filled and after a search walked
//   all of it; size on disk: what the cache added to the file vs the plaintext it holds (texts
//   as people write them, stored as they are: nothing is compressed).
// Prints "ratio: x" per pair and the cores each side used. OSTREL_BENCH_QUICK=1 (ctest) uses
// 5,000 cached messages and indexes 200.

#include "core/crypto/local_seal.h"
#include "core/database/app_database.h"
#include "core/database/db_transaction.h"
#include "core/database/message_cache_dao.h"
#include "core/services/message_codec.h"
#include "core/state/chat_provider.h"
#include "core/state/global_search.h"
#include "core/state/message_indexer.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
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
int cachedMessages() { return quick() ? 5'000 : 100'000; }
int indexedMessages() { return quick() ? 200 : 10'000; }
constexpr int kChats = 20;
const QString kNeedle = QStringLiteral("lighthouse");
int cores() { return std::max(1, QThread::idealThreadCount()); }
int threadsFor(const benchmark::State& state) { return state.range(0) > 0 ? int(state.range(0)) : cores(); }

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

qint64 fileBytes(AppDatabase& db)
{
    db.checkpoint();
    return QFileInfo(db.path()).size();
}

// Chat texts as people write them: mostly short, some long, words of an ordinary vocabulary in
// varying order, numbers and times, now and then a link, an emoji or a line in Chinese. Seeded,
// so every run measures the same bytes.
class TextMaker
{
public:
    QString next()
    {
        static const QStringList words =
            QStringLiteral(
                "I you we they it the a an to of and in on at for with about from this that is are was were be "
                "have has had do did not no yes ok okay sure thanks thank please sorry see later today tomorrow "
                "tonight morning evening week weekend time what when where why how who can could would should "
                "will just so very really good great fine nice bad late early soon now then here there home work "
                "office meeting call phone message send sent got get going go come came back left train bus car "
                "station airport coffee lunch dinner breakfast tea beer food shop store market price money pay paid "
                "ticket tickets flight hotel room booked book read movie film music song game play match team won "
                "lost score news weather rain sunny cold hot snow wind park walk run gym doctor dentist kids school "
                "class exam homework birthday party gift cake friends family mum dad brother sister love miss hug "
                "photo photos picture file files document report draft review notes plan plans idea question answer "
                "problem fixed broken update version app computer laptop screen password account wallet transfer "
                "received confirm confirmed address keys backup let me know think maybe probably almost already "
                "still again never always sometimes")
                .split(QLatin1Char(' '));
        static const QStringList chinese = {
            QStringLiteral("好的"),       QStringLiteral("明天见"),       QStringLiteral("谢谢你"),
            QStringLiteral("我到了"),     QStringLiteral("晚上吃什么"),   QStringLiteral("没问题"),
            QStringLiteral("开会"),       QStringLiteral("路上堵车"),     QStringLiteral("收到"),
            QStringLiteral("周末有空吗"), QStringLiteral("文件发给你了"), QStringLiteral("生日快乐")};
        static const QStringList extras = {QStringLiteral("👍"),
                                           QStringLiteral("😂"),
                                           QStringLiteral("🙂"),
                                           QStringLiteral("!"),
                                           QStringLiteral("?"),
                                           QStringLiteral("..."),
                                           QStringLiteral("https://example.org/p/")};
        const quint32 kind = _random.bounded(100);
        QString text;
        if (kind < 8) {
            // A line in Chinese: a few phrases.
            const int phrases = 1 + int(_random.bounded(3));
            for (int i = 0; i < phrases; ++i)
                text += chinese.at(int(_random.bounded(chinese.size())))
                    + (i + 1 < phrases ? QStringLiteral("，") : QString());
            return text;
        }
        // Words per message: many short replies, a long tail of long ones.
        int count = 1 + int(_random.bounded(4));
        if (kind >= 40)
            count += int(_random.bounded(8));
        if (kind >= 85)
            count += int(_random.bounded(25));
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += QLatin1Char(' ');
            const quint32 pick = _random.bounded(100);
            if (pick < 4)
                text += QString::number(_random.bounded(1000));
            else if (pick < 6)
                text +=
                    QStringLiteral("%1:%2").arg(_random.bounded(24)).arg(_random.bounded(60), 2, 10, QLatin1Char('0'));
            else
                text += words.at(int(_random.bounded(words.size())));
        }
        if (kind % 7 == 0) {
            const QString& extra = extras.at(int(_random.bounded(extras.size())));
            text += extra.startsWith(QLatin1String("https"))
                ? QLatin1Char(' ') + extra + QString::number(_random.bounded(1u << 30), 36)
                : extra;
        }
        text[0] = text[0].toUpper();
        return text;
    }

private:
    QRandomGenerator _random{20270102};
};

void waitFor(QObject* sender, const char* signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, SLOT(quit()));
    loop.exec();
}

// 100,000 cached messages over 20 chats; the oldest alone holds the word.
struct SearchWorld
{
    std::unique_ptr<Party> a;
    QList<QByteArray> contacts;
    qint64 plainBytes = 0;
    qint64 addedBytes = 0;
    qint64 rssBefore = 0;
};

SearchWorld& searchWorld()
{
    static SearchWorld w = [] {
        SearchWorld x;
        x.a = std::make_unique<Party>(fixtures::accountAPkcs8());
        for (int c = 0; c < kChats; ++c) {
            QByteArray address(32, char(c + 1));
            x.a->addContact(address, std::nullopt);
            x.contacts << address;
        }
        // The ledger's rows first (their content is never decrypted here), then the cache.
        QList<MessageCacheDao::Entry> entries;
        TextMaker texts;
        {
            DbTransaction tx(x.a->db().database());
            for (int i = 0; i < cachedMessages(); ++i) {
                MessageCodec::Content content;
                content.kind = MessageCodec::Content::Kind::text;
                content.text = i == cachedMessages() - 1
                    ? QStringLiteral("Meet me at the Lighthouse, the oldest message")
                    : texts.next();
                x.plainBytes += content.text.toUtf8().size();
                const QByteArray txid = x.a->addRow(x.contacts.at(i % kChats), 1'700'000'000'000LL - qint64(i) * 1000,
                                                    i % 2, QByteArray(64, char(i)), std::nullopt);
                entries.append({txid, MessageCodec::serializeContent(content)});
            }
            tx.commit();
        }
        x.rssBefore = residentBytes();
        const qint64 before = fileBytes(x.a->db());
        const auto seal = x.a->security().localSeal()->batch();
        MessageCacheDao& cache = x.a->db().messageCacheDao();
        for (qsizetype at = 0; at < entries.size(); at += 5000)
            cache.store(entries.mid(at, 5000), *seal);
        x.addedBytes = fileBytes(x.a->db()) - before;
        return x;
    }();
    return w;
}

// A chat of 40 messages encrypted as peers send them, and 10,000 more rows to index.
struct ChatWorld
{
    std::unique_ptr<Party> a;
    AccountModel b;
    QList<QByteArray> ciphers; // the rows to index, as bare RSA decrypts them
};

ChatWorld& chatWorld()
{
    static ChatWorld w = [] {
        ChatWorld x;
        x.a = std::make_unique<Party>(fixtures::accountAPkcs8());
        x.b = fixtures::accountB();
        x.a->addContact(x.b);
        DbTransaction tx(x.a->db().database());
        for (int i = 0; i < 40; ++i) {
            const QString text = QStringLiteral("Page message %1, a line of an ordinary length").arg(i);
            x.a->addRow(x.b.addressHash, 1'800'000'000'000LL - i * 1000, i % 2,
                        *MessageCodec::encryptChunks(text.toUtf8(), x.a->account().publicKey), std::nullopt);
        }
        const QByteArray other(32, '\x33');
        for (int i = 0; i < indexedMessages(); ++i) {
            const QByteArray cipher = *MessageCodec::encryptChunks(
                QStringLiteral("Indexed message %1 of the history").arg(i).toUtf8(), x.a->account().publicKey);
            x.a->addRow(other, 1'700'000'000'000LL - i * 1000, 0, cipher, std::nullopt);
            x.ciphers.append(cipher);
        }
        tx.commit();
        return x;
    }();
    return w;
}

void BM_SearchAllChats(benchmark::State& state)
{
    SearchWorld& w = searchWorld();
    GlobalSearch search(w.a->db(), w.a->security(), nullptr, [] { return qint64(0); });
    for (auto _ : state) {
        search.find(QString());
        QEventLoop loop;
        QObject::connect(&search, &GlobalSearch::finished, &loop, &QEventLoop::quit);
        search.find(kNeedle);
        loop.exec();
        if (search.count() != 1)
            state.SkipWithError("the search did not find the one match");
    }
}

// Bare OpenSSL opening of the same rows from SQLite: one statement, one context.
void BM_BareOpenRows(benchmark::State& state)
{
    SearchWorld& w = searchWorld();
    // The seal's key is not handed out; a batch holding a copy of it is what callers get, so the
    // baseline opens with one too (one EVP context, AES-GCM per row) and does nothing else: no
    // parsing, no text, no matching.
    for (auto _ : state) {
        auto batch = w.a->security().localSeal()->batch();
        SQLite::Statement q(w.a->db().database(), "SELECT bundle, low, high, body FROM MessageCache");
        QByteArray plain;
        qint64 opened = 0;
        while (q.executeStep()) {
            const qint64 bundle = q.getColumn(0).getInt64();
            const MessageCacheDao::Mask mask{quint64(q.getColumn(1).getInt64()), quint64(q.getColumn(2).getInt64())};
            const SQLite::Column b = q.getColumn(3);
            if (batch->open(QByteArrayView(static_cast<const char*>(b.getBlob()), b.getBytes()),
                            MessageCacheDao::identityOf(bundle, mask), plain)
                == LocalSeal::Opened::ok)
                opened += MessageCacheDao::countOf(mask);
        }
        if (opened != cachedMessages())
            state.SkipWithError("rows did not open");
    }
}

// range(0): pool threads (0: one per core); range(1): 1 from the cache, 0 through RSA.
void BM_FirstPage(benchmark::State& state)
{
    ChatWorld& w = chatWorld();
    const int threads = threadsFor(state);
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    state.counters["threads"] = threads;
    const bool cached = state.range(1) != 0;
    {
        // Cached: a page loaded once fills the cache.
        ChatProvider warm(w.a->db(), w.a->security(), w.b.addressHash);
        if (warm.isLoading())
            waitFor(&warm, SIGNAL(isLoadingChanged()));
    }
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            w.a->db().messageCacheDao().clear();
            state.ResumeTiming();
        }
        ChatProvider chat(w.a->db(), w.a->security(), w.b.addressHash);
        if (chat.isLoading())
            waitFor(&chat, SIGNAL(isLoadingChanged()));
        if (chat.rowCount() != ChatHistory::firstPageRows)
            state.SkipWithError("the page is not whole");
    }
    QThreadPool::globalInstance()->setMaxThreadCount(cores());
}

std::map<int, double>& timerLateP99()
{
    static std::map<int, double> m;
    return m;
}

// range(0): workers (0: one per core).
void BM_Indexing(benchmark::State& state)
{
    ChatWorld& w = chatWorld();
    const int threads = threadsFor(state);
    state.counters["threads"] = threads;
    Party& a = *w.a;
    MessageIndexer indexer(a.db().path(), [&a]() -> MessageIndexer::Inputs {
        return {a.account(), a.security().localSeal()};
    });
    indexer.setWorkerCount(threads);
    // The window's timers meanwhile: how late a 10 ms timer on this thread fires.
    std::vector<double> lateMs;
    QElapsedTimer since;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        lateMs.push_back(std::max(0.0, double(since.nsecsElapsed()) / 1e6 - 10.0));
        since.restart();
    });
    for (auto _ : state) {
        state.PauseTiming();
        a.db().messageCacheDao().clear();
        state.ResumeTiming();
        since.start();
        tick.start();
        indexer.schedule();
        waitFor(&indexer, SIGNAL(walkFinished()));
        tick.stop();
        if (indexer.indexed() != a.count("SELECT count(*) FROM Record"))
            state.SkipWithError("the walk did not index every row");
    }
    if (!lateMs.empty()) {
        std::sort(lateMs.begin(), lateMs.end());
        timerLateP99()[threads] = lateMs.at(std::min(lateMs.size() - 1, lateMs.size() * 99 / 100));
        state.counters["timer_late_p99_ms"] = timerLateP99()[threads];
    }
}

// range(0): threads (0: one per core).
void BM_BareRsa(benchmark::State& state)
{
    ChatWorld& w = chatWorld();
    const int threads = threadsFor(state);
    const int rows = int(w.ciphers.size());
    state.counters["threads"] = threads;
    EVP_PKEY* key = w.a->account().privateKey.evpKey();
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
                EVP_PKEY_decrypt_init(ctx);
                EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
                unsigned char out[512];
                for (int i = rows * t / threads; i < rows * (t + 1) / threads; ++i) {
                    size_t len = sizeof(out);
                    const QByteArray& c = w.ciphers.at(i);
                    EVP_PKEY_decrypt(ctx, out, &len, reinterpret_cast<const unsigned char*>(c.constData()),
                                     size_t(c.size()));
                    benchmark::DoNotOptimize(out);
                }
                EVP_PKEY_CTX_free(ctx);
            });
        for (std::thread& th : pool)
            th.join();
    }
}

BENCHMARK(BM_SearchAllChats)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_BareOpenRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_FirstPage)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_Indexing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_BareRsa)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
    searchWorld(); // both worlds are made before anything is timed
    chatWorld();
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto find = [&](const std::string& prefix) -> double {
        for (const auto& [name, value] : reporter.ms)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return -1;
    };
    const auto ratio = [](const char* what, double a, double b, const QString& used) {
        if (a < 0 || b <= 0)
            return;
        std::printf("%s: %.2f ms vs %.2f ms, ratio: %.3f (%s)\n", what, a, b, a / b, qPrintable(used));
    };
    const int n = cores();
    std::printf("machine: %d cores; %d cached messages over %d chats; %d messages indexed\n", n, cachedMessages(),
                kChats, indexedMessages());
    ratio("search all chats vs bare AES-GCM opening", find("BM_SearchAllChats"), find("BM_BareOpenRows"),
          QStringLiteral("cores used: 1 vs 1"));
    ratio("first page, RSA vs cache, one thread", find("BM_FirstPage/1/0/"), find("BM_FirstPage/1/1/"),
          QStringLiteral("cores used: 1"));
    ratio("first page, RSA vs cache, every core", find("BM_FirstPage/0/0/"), find("BM_FirstPage/0/1/"),
          QStringLiteral("cores used: %1").arg(n));
    ratio("indexing vs bare RSA, one worker", find("BM_Indexing/1/"), find("BM_BareRsa/1/"),
          QStringLiteral("cores used: 1 vs 1"));
    ratio("indexing vs bare RSA, every core", find("BM_Indexing/0/"), find("BM_BareRsa/0/"),
          QStringLiteral("cores used: %1 vs %1").arg(n));
    for (const auto& [threads, late] : timerLateP99())
        std::printf("a 10 ms timer on the window's thread while indexing with %d workers: p99 %.2f ms late\n", threads,
                    late);
    SearchWorld& w = searchWorld();
    const qint64 rss = residentBytes();
    std::printf("memory: %+.1f MB resident with %d cached messages (after searches walked them) over an "
                "empty cache\n",
                double(rss - w.rssBefore) / 1e6, cachedMessages());
    std::printf("size on disk: the cache added %.1f MB for %.1f MB of plaintext, ratio: %.3f\n",
                double(w.addedBytes) / 1e6, double(w.plainBytes) / 1e6, double(w.addedBytes) / double(w.plainBytes));
    benchmark::Shutdown();
    searchWorld().a.reset();
    chatWorld().a.reset();
    return 0;
}
