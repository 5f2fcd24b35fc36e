// RC4 throughput of the cipher library's processing loop on 4 KiB buffers, with nothing but the
// standard library, so that the same source also builds for Windows and runs under Wine, where
// neither Google Benchmark nor OpenSSL is at hand. Prints the best of a number of rounds in MB/s.
//
//   build/linux-release/bin/kestrel_rc4_rate [rounds]
//   cmake --preset windows-release -B build/windows-bench -DTARVEX_BUILD_BENCH=ON
//   cmake --build build/windows-bench
//   scripts/wine-run.sh build/windows-bench/bin/kestrel_rc4_rate.exe [rounds]
#include "RC4Stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kBufferSize = 4096;
// About 0.1 s per round at the speeds seen so far.
constexpr int kBuffersPerRound = 16384;

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
        return 2;
    }
    const uint8_t key[16] = {0x4b, 0x65, 0x73, 0x74, 0x72, 0x65, 0x6c, 0x20,
                             0x62, 0x65, 0x6e, 0x63, 0x68, 0x20, 0x6b, 0x79};
    RC4Stream stream;
    tarvex::cipher::Rc4Schedule(stream, key, sizeof key);
    std::vector<uint8_t> source(kBufferSize);
    for (size_t n = 0; n < source.size(); ++n) {
        source[n] = static_cast<uint8_t>(n * 7 + 3);
    }
    std::vector<uint8_t> destination(kBufferSize);
    // Read back after every round, so that the work cannot be dropped as unused.
    unsigned checksum = 0;
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kBuffersPerRound; ++n) {
            tarvex::cipher::Rc4Process(stream, destination.data(), source.data(), kBufferSize);
        }
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        checksum += destination[round % kBufferSize];
        best = std::max(best, kBufferSize * double(kBuffersPerRound) / elapsed.count());
    }
    std::printf("Kestrel RC4 on %zu-byte buffers: best of %d rounds %.1f MB/s (check %u)\n",
                kBufferSize, rounds, best / 1e6, checksum);
    return 0;
}
