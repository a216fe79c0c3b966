// What the chat costs beyond its cryptography, against bare OpenSSL doing the same RSA work in
// the same run:
//  - sending a 1500-byte text from a ledger of 50,000 payable records (3 chunks for each party,
//    one signature for its one input, the outbox insert and the marking) vs 6 bare EVP
//    encryptions and 1 bare EVP signature, both on one thread;
//  - opening a chat: the first page of 30 messages of 3 blocks each from a ledger of 100,000
//    rows over 100 contacts (read, decrypted on a worker, applied) vs the 90 bare EVP
//    decryptions of those 30 messages on one thread. The headline runs the page with one
//    worker thread; the figure with every core's worker is printed beside it.
// Prints "ratio: x" per pair and the cores each side used. OSTREL_BENCH_QUICK=1 (ctest) uses a
// 10,000-row ledger and 10,000 payable records.

#include "core/services/message_codec.h"
#include "core/crypto/rsa_helper.h"
#include "core/database/app_database.h"
#include "core/database/db_transaction.h"
#include "core/services/message_service.h"
#include "core/state/chat_provider.h"
#include "support/fixture_keys.h"
#include "support/messaging_party.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using messaging::Party;

namespace {

bool quick() { return std::getenv("OSTREL_BENCH_QUICK") != nullptr; }
int ledgerRows() { return quick() ? 10'000 : 100'000; }
int payableRecords() { return quick() ? 10'000 : 50'000; }
constexpr int kContacts = 100;
const QByteArray kText(1500, 't');

struct World
{
    std::unique_ptr<Party> a;
    AccountModel b;
    ContactModel contactB;
    std::unique_ptr<MessageService> service;
};

World& world()
{
    static World w = [] {
        World x;
        x.a = std::make_unique<Party>(fixtures::accountAPkcs8());
        x.b = fixtures::accountB();
        x.contactB = x.a->addContact(x.b);
        x.service = std::make_unique<MessageService>(x.a->db(), x.a->security());
        x.service->setFloorSource([] { return 1000; });
        // A wallet of many payable records, each enough for a send: a send must not pay for
        // the records it does not use.
        {
            DbTransaction tx(x.a->db().database());
            for (int i = 0; i < payableRecords(); ++i)
                x.a->addMoney(30'000'000);
            tx.commit();
        }
        // One send outside the measurement: statements prepared, WAL file created.
        x.service->sendTextMessage(x.contactB, QStringLiteral("warm-up"));
        return x;
    }();
    return w;
}

// The ledger for the page benchmark: rows spread over 100 senders, the chat's contact (B) among
// them with real 3-block messages for A; stamps one millisecond apart.
void fillLedger()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    World& w = world();
    const QByteArray message = *MessageCodec::encryptChunks(kText, w.a->account().publicKey);
    const QByteArray junk(200, 'j');
    SQLite::Database& db = w.a->db().database();
    DbTransaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO Record (txid, floor, used, recipient, sender, stamp, value, "
                             "direction, encrypted, text, test) VALUES (?, 1, 1, ?, ?, ?, 0, ?, ?, NULL, '')");
    for (int i = 0; i < ledgerRows(); ++i) {
        const int contact = i % kContacts;
        QByteArray sender(32, char(0x40 + contact));
        if (contact == 0)
            sender = w.b.addressHash;
        const QByteArray txid = messaging::newTxid();
        insert.bind(1, txid.constData(), int(txid.size()));
        insert.bind(2, w.a->address().constData(), 32);
        insert.bind(3, sender.constData(), 32);
        insert.bind(4, static_cast<int64_t>(1'700'000'000'000LL + i));
        insert.bind(5, i % 2);
        const QByteArray& content = contact == 0 ? message : junk;
        insert.bind(6, content.constData(), int(content.size()));
        insert.exec();
        insert.reset();
    }
    tx.commit();
}

void BM_SendText(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        // Each send spends one record; the next keeps the wallet at its size.
        state.PauseTiming();
        w.a->addMoney(30'000'000);
        state.ResumeTiming();
        const auto error = w.service->sendTextMessage(w.contactB, QString::fromLatin1(kText));
        if (error)
            state.SkipWithError(qPrintable(refusalText(*error)));
    }
}

void BM_BareSendCrypto(benchmark::State& state)
{
    World& w = world();
    const RsaPublicKey contactPublic = RsaHelper::parsePublicKeyFromX509(w.b.publicKeyX509).value_or(RsaPublicKey());
    EVP_PKEY* contactKey = contactPublic.evpKey();
    EVP_PKEY* ownKey = w.a->account().publicKey.evpKey();
    EVP_PKEY* privateKey = w.a->account().privateKey.evpKey();
    const QByteArray txid = messaging::newTxid();
    unsigned char out[512];
    for (auto _ : state) {
        for (EVP_PKEY* key : {contactKey, ownKey}) {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
            EVP_PKEY_encrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            for (int chunk = 0; chunk < 3; ++chunk) {
                size_t len = sizeof(out);
                if (EVP_PKEY_encrypt(ctx, out, &len,
                                     reinterpret_cast<const unsigned char*>(kText.constData()) + chunk * 500, 500)
                    != 1)
                    state.SkipWithError("EVP_PKEY_encrypt failed");
                benchmark::DoNotOptimize(out);
            }
            EVP_PKEY_CTX_free(ctx);
        }
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        size_t len = sizeof(out);
        if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, privateKey) != 1
            || EVP_DigestSign(md, out, &len, reinterpret_cast<const unsigned char*>(txid.constData()),
                              size_t(txid.size()))
                != 1)
            state.SkipWithError("EVP_DigestSign failed");
        benchmark::DoNotOptimize(out);
        EVP_MD_CTX_free(md);
    }
}

// range(0): worker threads for the decryption, 0 for every core.
void BM_FirstPage(benchmark::State& state)
{
    fillLedger();
    World& w = world();
    QThreadPool* pool = QThreadPool::globalInstance();
    const int allCores = pool->maxThreadCount();
    pool->setMaxThreadCount(state.range(0) > 0 ? int(state.range(0)) : allCores);
    state.counters["workers"] = pool->maxThreadCount();
    for (auto _ : state) {
        auto chat = std::make_unique<ChatProvider>(w.a->db(), w.a->security(), w.b.addressHash);
        if (chat->isLoading()) {
            QEventLoop loop;
            QObject::connect(chat.get(), &ChatProvider::isLoadingChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (chat->rowCount() != ChatProvider::firstPageRows)
            state.SkipWithError("the first page is incomplete");
        benchmark::DoNotOptimize(chat->messages().first().text);
    }
    pool->setMaxThreadCount(allCores);
}

void BM_BarePageDecrypt(benchmark::State& state)
{
    World& w = world();
    const QByteArray message = *MessageCodec::encryptChunks(kText, w.a->account().publicKey);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, w.a->account().privateKey.evpKey(), nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    unsigned char out[512];
    for (auto _ : state) {
        for (int m = 0; m < ChatProvider::firstPageRows; ++m)
            for (int block = 0; block < 3; ++block) {
                size_t len = sizeof(out);
                if (EVP_PKEY_decrypt(ctx, out, &len,
                                     reinterpret_cast<const unsigned char*>(message.constData()) + block * 512, 512)
                    != 1)
                    state.SkipWithError("EVP_PKEY_decrypt failed");
                benchmark::DoNotOptimize(out);
            }
    }
    EVP_PKEY_CTX_free(ctx);
}

BENCHMARK(BM_SendText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSendCrypto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePageDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                perIteration[r.run_name.function_name
                             + (r.run_name.args.empty() ? std::string() : "/" + r.run_name.args)] =
                    r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* base, double goal, const QString& cores) {
        const auto a = reporter.perIteration.find(name);
        const auto b = reporter.perIteration.find(base);
        if (a == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second <= 0)
            return;
        const QString target = goal > 0 ? QStringLiteral("goal <= %1; ").arg(goal, 0, 'f', 2) : QString();
        std::printf("%s vs %s ratio: %.3f (%s%s)\n", name, base, a->second / b->second, qPrintable(target),
                    qPrintable(cores));
    };
    const int cores = QThreadPool::globalInstance()->maxThreadCount();
    std::printf("ledger rows: %d over %d contacts; payable records: %d\n", ledgerRows(), kContacts, payableRecords());
    ratio("BM_SendText", "BM_BareSendCrypto", 1.2, QStringLiteral("cores used: 1 vs 1"));
    ratio("BM_FirstPage/1", "BM_BarePageDecrypt", 1.3, QStringLiteral("cores used: 1 worker vs 1"));
    ratio("BM_FirstPage/0", "BM_BarePageDecrypt", 0,
          QStringLiteral("cores used: %1 workers vs 1; beside the headline, no goal").arg(cores));
    benchmark::Shutdown();
    world().service.reset();
    world().a.reset();
    return 0;
}
