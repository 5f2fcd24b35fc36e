// RC4 throughput on 4 KiB buffers: the cipher library's processing loop against OpenSSL's RC4 (its
// hand-written assembly, through the low-level call and through EVP with the legacy provider), in
// one run. After the table it prints our throughput as a multiple of OpenSSL's.
//
//   build/<dir>/bin/kestrel_rc4_bench [Google Benchmark flags]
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

// Every benchmark handles exactly this much per iteration, and SetBytesProcessed() multiplies by
// it, so the rates stay comparable only while all four use the same constant.
constexpr size_t kBufferSize = 4096;
const uint8_t kKey[16] = {0x4b, 0x65, 0x73, 0x74, 0x72, 0x65, 0x6c, 0x20,
                          0x62, 0x65, 0x6e, 0x63, 0x68, 0x20, 0x6b, 0x79};

// Fills the buffer with a fixed pattern, so every run gets the same input. The cast keeps the low
// byte: n = 36 gives 255, n = 37 gives 262, stored as 6. As 7 is odd, each run of 256 bytes holds
// every byte value once.
std::vector<uint8_t> Input() {
    std::vector<uint8_t> data(kBufferSize);
    for (size_t n = 0; n < data.size(); ++n) {
        data[n] = static_cast<uint8_t>(n * 7 + 3);
    }
    return data;
}

void KestrelPerform(benchmark::State& state) {
    RC4Stream stream;
    // The key is scheduled once, before the timed loop, so the rate covers processing alone.
    tarvex::cipher::Rc4Schedule(stream, kKey, sizeof kKey);
    std::vector<uint8_t> source = Input();
    std::vector<uint8_t> destination(kBufferSize);
    for (auto _ : state) {
        tarvex::cipher::Rc4Process(stream, destination.data(), source.data(), kBufferSize);
        // Together these two calls make the compiler treat the output as read and memory as
        // changed, so it can neither drop the writes nor merge iterations.
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // This total is what makes the library add the bytes_per_second counter. RateCollector looks
    // that counter up by name and keeps no rate for a run without it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

// Source and destination are the same buffer, so each iteration works on the previous one's
// output. The contents drift from the pattern, but RC4 does the same work whatever the data.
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
        // OpenSSL takes the length first and the input before the output, the reverse of
        // Rc4Process(), where the destination comes first.
        RC4(&key, kBufferSize, source.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void OpenSslEvp(benchmark::State& state) {
    // The fetch yields null unless a loaded provider offers RC4, so main() has to load the legacy
    // provider before the benchmarks run.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // "RC4" takes a 16-byte key, the size of ours.
    if (!cipher || !context || EVP_CIPHER_get_key_length(cipher) != sizeof kKey ||
        !EVP_EncryptInit_ex2(context, cipher, kKey, nullptr, nullptr)) {
        state.SkipWithError("OpenSSL's RC4 is not available (legacy provider missing?)");
        // Both free functions accept null, so this one exit serves whichever step failed.
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
        return;
    }
    std::vector<uint8_t> source = Input();
    std::vector<uint8_t> destination(kBufferSize);
    for (auto _ : state) {
        int written = 0;
        // A stream cipher writes as many bytes as it is given and holds nothing back, so no final
        // call is needed and the context can go on through all iterations.
        EVP_EncryptUpdate(context, destination.data(), &written, source.data(),
                          static_cast<int>(kBufferSize));
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}

// The function names registered here are the keys under which RateCollector files the rates, and
// main() repeats them as strings. After a rename in one place only, that ratio line is silently
// left out.
BENCHMARK(KestrelPerform);
BENCHMARK(KestrelInplace);
BENCHMARK(OpenSslLowLevel);
BENCHMARK(OpenSslEvp);

// The console table as usual, and every repetition's bytes per second kept for the ratios.
class RateCollector : public benchmark::ConsoleReporter {
public:
    // Splits each batch two ways: single repetitions feed m_rates, while the table gets the
    // aggregates, or the run itself when there is just one repetition.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            // Aggregates are kept out because a mean or a standard deviation among the rates would
            // distort the best and the median.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
                rate != run.counters.end()) {
                m_rates[run.run_name.function_name].push_back(rate->second.value);
            }
            // With repetitions the table shows their statistics, not each one.
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    // Returns 0 for a name without rates, which PrintRatio() takes as missing. A vector found in
    // the map has at least one element, since ReportRuns() creates it only to append, so the
    // dereference is valid.
    double Best(const std::string& name) const {
        auto found = m_rates.find(name);
        return found == m_rates.end()
                   ? 0.0
                   : *std::max_element(found->second.begin(), found->second.end());
    }

    // Sorts a copy, leaving the collected rates in order of arrival. With ten repetitions middle
    // is 5, and the result is the mean of elements 4 and 5; with nine it is element 4 alone.
    double Median(const std::string& name) const {
        auto found = m_rates.find(name);
        if (found == m_rates.end()) {
            return 0.0;
        }
        std::vector<double> rates = found->second;
        std::sort(rates.begin(), rates.end());
        size_t middle = rates.size() / 2;
        return rates.size() % 2 ? rates[middle] : (rates[middle - 1] + rates[middle]) / 2;
    }

private:
    // Bytes per second of each repetition that ran without error, by benchmark function name.
    std::map<std::string, std::vector<double>> m_rates;
};

// Prints nothing when either side has no rate, as when OpenSslEvp skipped itself, which also
// avoids a division by zero. Rates of 900e6 and 600e6 show as 900.0 / 600.0 MB/s = 1.50x, so above
// 1 ours is faster.
void PrintRatio(const RateCollector& rates, const char* ours, const char* theirs) {
    double bestOurs = rates.Best(ours);
    double bestTheirs = rates.Best(theirs);
    double medianOurs = rates.Median(ours);
    double medianTheirs = rates.Median(theirs);
    if (bestOurs > 0 && bestTheirs > 0) {
        std::printf("%-15s / %-15s best %7.1f / %7.1f MB/s = %.2fx   median %7.1f / %7.1f MB/s "
                    "= %.2fx\n",
                    ours, theirs, bestOurs / 1e6, bestTheirs / 1e6, bestOurs / bestTheirs,
                    medianOurs / 1e6, medianTheirs / 1e6, medianOurs / medianTheirs);
    }
}

} // namespace

int main(int argc, char** argv) {
    // RC4 lives in OpenSSL 3's legacy provider; the default provider stays for everything else.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider has been loaded explicitly, OpenSSL no longer brings in the default one by
    // itself, so it is loaded by name too.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    // Not fatal: only the EVP benchmark needs this provider, and the others still run.
    if (!legacy) {
        std::fprintf(stderr, "OpenSSL's legacy provider could not be loaded\n");
    }
    // Repetitions in random order by default, so that a machine whose load changes during the run
    // weighs on both sides alike; flags given on the command line come later and win.
    std::vector<char*> arguments{argv[0]};
    // Writable arrays rather than literals, because the argument vector holds plain char pointers.
    char repetitions[] = "--benchmark_repetitions=10";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    arguments.insert(arguments.end(), {repetitions, interleave, minTime});
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    // Initialize() removes the flags it knows and lowers count, so whatever is left after the
    // program name is a mistake.
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 1;
    }
    RateCollector rates;
    benchmark::RunSpecifiedBenchmarks(&rates);
    std::printf("\nRC4 on %zu-byte buffers, ours / OpenSSL's, over all repetitions:\n",
                kBufferSize);
    PrintRatio(rates, "KestrelPerform", "OpenSslLowLevel");
    PrintRatio(rates, "KestrelInplace", "OpenSslLowLevel");
    PrintRatio(rates, "KestrelPerform", "OpenSslEvp");
    benchmark::Shutdown();
    OSSL_PROVIDER_unload(standard);
    OSSL_PROVIDER_unload(legacy);
    return 0;
}
