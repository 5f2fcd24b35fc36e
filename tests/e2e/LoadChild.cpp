// A process for the end-to-end tests to be measured (and ended) by a real server:
//   tvx_load_child burn SECONDS   keeps one processor busy for that long, then exits with 0;
//   tvx_load_child sleep SECONDS  sleeps that long, then exits with 0.
// The tests copy it under the names that their reports are to show.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "burn") != 0 && std::strcmp(argv[1], "sleep") != 0)) {
        std::fprintf(stderr, "usage: %s burn|sleep SECONDS\n", argc > 0 ? argv[0] : "load_child");
        return 2;
    }
    auto limit = std::chrono::duration<double>(std::atof(argv[2]));
    if (std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(limit);
        return 0;
    }
    auto start = std::chrono::steady_clock::now();
    volatile uint64_t spins = 0;
    while (std::chrono::steady_clock::now() - start < limit) {
        for (int i = 0; i < 10000; ++i) {
            spins = spins + 1;
        }
    }
    return 0;
}
