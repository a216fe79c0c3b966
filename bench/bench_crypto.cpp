// The program's cipher paths against bare OpenSSL doing the same work in the same run:
// AesHelper::aesEncrypt256 over an attachment-sized buffer vs a bare EVP AES-256-CFB8 loop, and
// one RsaHelper::decryptByPrivateKey vs a bare EVP_PKEY_decrypt; the payload checksum against a
// plain copy of the same bytes. Prints "ratio: x" per pair.

#include "core/crypto/aes_helper.h"
#include "core/crypto/crc.h"
#include "core/crypto/rsa_helper.h"
#include "support/fixtures.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

bool quick() { return std::getenv("OSTREL_BENCH_QUICK") != nullptr; }
qsizetype aesBytes() { return quick() ? qsizetype(2) << 20 : qsizetype(24) << 20; }

const QByteArray& aesInput()
{
    static const QByteArray data = [] {
        QByteArray d(aesBytes(), Qt::Uninitialized);
        for (qsizetype i = 0; i < d.size(); ++i)
            d[i] = char(i * 131 + (i >> 9));
        return d;
    }();
    return data;
}

const RsaPrivateKey& fixtureKey()
{
    static const RsaPrivateKey key =
        RsaHelper::parsePrivateKeyFromPKCS8(fixtures::read(QStringLiteral("crypto_account_a.pkcs8.der")))
            .value_or(RsaPrivateKey());
    return key;
}

const QByteArray& rsaCipher()
{
    static const QByteArray c =
        RsaHelper::encryptByPublicKey(QByteArray(500, 'm'), RsaHelper::publicKeyOf(fixtureKey()))
            .value_or(QByteArray());
    return c;
}

void BM_AesEncrypt256(benchmark::State& state)
{
    const QByteArray& in = aesInput();
    const QString key = QStringLiteral("k3yTextOfThirtyTwoCharactersXyZw");
    const QString iv = QStringLiteral("iVTextOfThirtyTwoCharactersAbCdE");
    for (auto _ : state) {
        auto out = AesHelper::aesEncrypt256(in, key, iv);
        if (!out)
            state.SkipWithError("aesEncrypt256 failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Key and IV made once outside the loop: only the cipher itself is timed.
void BM_BareEvpCfb8(benchmark::State& state)
{
    const QByteArray& in = aesInput();
    unsigned char key[32], iv[16];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(i * 3);
    QByteArray out(in.size(), Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cfb8(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                          reinterpret_cast<const unsigned char*>(in.constData()), int(in.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_DecryptByPrivateKey(benchmark::State& state)
{
    const RsaPrivateKey& key = fixtureKey();
    const QByteArray& c = rsaCipher();
    for (auto _ : state) {
        auto plain = RsaHelper::decryptByPrivateKey(c, key);
        if (!plain)
            state.SkipWithError("decryptByPrivateKey failed");
        benchmark::DoNotOptimize(plain);
    }
}

// One context set up once, reused: the least work OpenSSL needs per block.
void BM_BareEvpDecrypt(benchmark::State& state)
{
    const RsaPrivateKey& key = fixtureKey();
    const QByteArray& c = rsaCipher();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key.evpKey(), nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    unsigned char out[512];
    for (auto _ : state) {
        size_t len = sizeof(out);
        if (EVP_PKEY_decrypt(ctx, out, &len, reinterpret_cast<const unsigned char*>(c.constData()), size_t(c.size()))
            != 1)
            state.SkipWithError("EVP_PKEY_decrypt failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

// The check every received payload gets, over a bundle-sized buffer, against reading the same
// bytes once (a copy): how far the checksum is from memory speed.
void BM_Crc16Payload(benchmark::State& state)
{
    const QByteArray& in = aesInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc::crc16(in));
    state.SetBytesProcessed(state.iterations() * in.size());
}

void BM_BareCopy(benchmark::State& state)
{
    const QByteArray& in = aesInput();
    QByteArray out(in.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), size_t(in.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

int repetitions() { return quick() ? 1 : 3; }

BENCHMARK(BM_AesEncrypt256)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions());
BENCHMARK(BM_BareEvpCfb8)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(repetitions());
BENCHMARK(BM_DecryptByPrivateKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(repetitions());
BENCHMARK(BM_BareEvpDecrypt)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(repetitions());
BENCHMARK(BM_Crc16Payload)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(repetitions());
BENCHMARK(BM_BareCopy)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(repetitions());

// Keeps each benchmark's best time per iteration over its repetitions (the least disturbed by
// other work on the machine) so main can print the ratios.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // CPU time: the work is single-threaded computation, and CPU time is the figure least
                // moved by other processes on a busy machine.
                const double t = r.cpu_accumulated_time / double(r.iterations);
                auto [it, fresh] = perIteration.emplace(r.run_name.function_name, t);
                if (!fresh && t < it->second)
                    it->second = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (fixtureKey().isNull() || rsaCipher().isEmpty()) {
        std::fprintf(stderr, "fixture key missing\n");
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name, const char* base, double goal) {
        const auto a = reporter.perIteration.find(name);
        const auto b = reporter.perIteration.find(base);
        if (a == reporter.perIteration.end() || b == reporter.perIteration.end() || b->second <= 0)
            return;
        std::printf("%s vs %s ratio: %.3f (goal <= %.2f)\n", name, base, a->second / b->second, goal);
    };
    std::printf("AES input: %lld bytes\n", static_cast<long long>(aesBytes()));
    ratio("BM_AesEncrypt256", "BM_BareEvpCfb8", 1.05);
    ratio("BM_DecryptByPrivateKey", "BM_BareEvpDecrypt", 1.10);
    ratio("BM_Crc16Payload", "BM_BareCopy", 10.0);
    std::printf("every figure on 1 core\n");
    benchmark::Shutdown();
    return 0;
}
