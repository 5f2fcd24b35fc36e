// RC4 throughput on 4 KiB buffers: the cipher library's processing loop against OpenSSL's RC4 (its
// hand-written assembly, through the low-level call and through EVP with the legacy provider), in
// one run. After the table it prints our throughput as a multiple of OpenSSL's.
//
//   build/<dir>/bin/kestrel_rc4_bench [--benchmark_repetitions=5]
#include "RC4Stream.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kBufferSize = 4096;
const uint8_t kKey[16] = {0x4b, 0x65, 0x73, 0x74, 0x72, 0x65, 0x6c, 0x20,
                          0x62, 0x65, 0x6e, 0x63, 0x68, 0x20, 0x6b, 0x79};

std::vector<uint8_t> Input() {
    std::vector<uint8_t> data(kBufferSize);
    for (size_t n = 0; n < data.size(); ++n) {
        data[n] = static_cast<uint8_t>(n * 7 + 3);
    }
    return data;
}

void KestrelPerform(benchmark::State& state) {
    RC4Stream stream;
    tarvex::cipher::Rc4Schedule(stream, kKey, sizeof kKey);
    std::vector<uint8_t> source = Input();
    std::vector<uint8_t> destination(kBufferSize);
    for (auto _ : state) {
        tarvex::cipher::Rc4Process(stream, destination.data(), source.data(), kBufferSize);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void KestrelInplace(benchmark::State& state) {
    RC4Stream stream;
    tarvex::cipher::Rc4Schedule(stream, kKey, sizeof kKey);
    std::vector<uint8_t> buffer = Input();
    for (auto _ : state) {
        tarvex::cipher::Rc4Process(stream, buffer.data(), buffer.data(), kBufferSize);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void OpenSslLowLevel(benchmark::State& state) {
    RC4_KEY key;
    RC4_set_key(&key, sizeof kKey, kKey);
    std::vector<uint8_t> source = Input();
    std::vector<uint8_t> destination(kBufferSize);
    for (auto _ : state) {
        RC4(&key, kBufferSize, source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void OpenSslEvp(benchmark::State& state) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // "RC4" takes a 16-byte key, the size of ours.
    if (!cipher || !context || EVP_CIPHER_get_key_length(cipher) != sizeof kKey ||
        !EVP_EncryptInit_ex2(context, cipher, kKey, nullptr, nullptr)) {
        state.SkipWithError("OpenSSL's RC4 is not available (legacy provider missing?)");
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
        return;
    }
    std::vector<uint8_t> source = Input();
    std::vector<uint8_t> destination(kBufferSize);
    for (auto _ : state) {
        int written = 0;
        EVP_EncryptUpdate(context, destination.data(), &written, source.data(),
                          static_cast<int>(kBufferSize));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}

BENCHMARK(KestrelPerform);
BENCHMARK(KestrelInplace);
BENCHMARK(OpenSslLowLevel);
BENCHMARK(OpenSslEvp);

// The console table as usual, and the best bytes per second of each benchmark kept for the ratio.
class RateCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
                rate != run.counters.end()) {
                double& best = m_best[run.run_name.function_name];
                best = std::max(best, rate->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Best(const std::string& name) const {
        auto found = m_best.find(name);
        return found == m_best.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> m_best;
};

void PrintRatio(const RateCollector& rates, const char* ours, const char* theirs) {
    double a = rates.Best(ours);
    double b = rates.Best(theirs);
    if (a > 0 && b > 0) {
        std::printf("%-16s %8.1f MB/s  vs %-16s %8.1f MB/s  ratio %.2fx\n", ours, a / 1e6, theirs,
                    b / 1e6, a / b);
    }
}

} // namespace

int main(int argc, char** argv) {
    // RC4 lives in OpenSSL 3's legacy provider; the default provider stays for everything else.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy) {
        std::fprintf(stderr, "OpenSSL's legacy provider could not be loaded\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RateCollector rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    std::printf("\nRC4 on %zu-byte buffers, best run of each (ours / OpenSSL):\n", kBufferSize);
    PrintRatio(rates, "KestrelPerform", "OpenSslLowLevel");
    PrintRatio(rates, "KestrelInplace", "OpenSslLowLevel");
    PrintRatio(rates, "KestrelPerform", "OpenSslEvp");
    benchmark::Shutdown();
    OSSL_PROVIDER_unload(standard);
    OSSL_PROVIDER_unload(legacy);
    return 0;
}
