// What a sample allocates, and how a session's table grows: every allocation of the process is
// counted while a sampler takes samples with 1,000 sleeping processes present, then with 500 more.
//   monitor_memory
#include "ProcessLoadSampler.h"
#include "Sleepers.h"

#include "platform/ProcessSource.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Set only around SampleLoad(), so that forking the sleepers and printing stay out of the figures.
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_largest{0};

// Counts the bytes requested, not those malloc really sets aside, and never subtracts what is
// freed: the totals show allocation traffic, not memory in use.
void* Allocate(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(size, std::memory_order_relaxed);
        size_t largest = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads largest, so the loop ends once this size is stored or another
        // thread has stored one at least as big.
        while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
        }
    }
    // malloc(0) may return null, which would be mistaken for running out of memory.
    void* memory = std::malloc(size ? size : 1);
    if (!memory) {
        throw std::bad_alloc();
    }
    return memory;
}
} // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
// This form may not throw, so a failure in Allocate() becomes null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Plain free() fits because all the replaced forms of new take their memory from malloc.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

namespace {

void Sample(CProcessLoadSampler& sampler, const char* what) {
    g_allocations = 0;
    g_bytes = 0;
    g_largest = 0;
    // The table size is read before the sample, so the difference afterwards is the number of
    // records it added.
    size_t before = sampler.Table().size();
    g_counting = true;
    bool taken = sampler.SampleLoad(0);
    g_counting = false;
    size_t added = sampler.Table().size() - before;
    std::printf("%-34s taken %d, records %5zu (+%4zu), allocations %5zu, bytes %8zu, "
                "largest %7zu, other than the largest: %zu allocation(s), %zu bytes\n",
                what, taken, sampler.Table().size(), added, g_allocations.load(), g_bytes.load(),
                g_largest.load(), g_allocations.load() - 1, g_bytes.load() - g_largest.load());
}

} // namespace

int main() {
    auto source = tarvex::platform::MakeSystemProcessSource();
    if (!source->Bind()) {
        return 1;
    }
    // One sampler serves all six samples, so its table carries over and the later ones show what a
    // repeat costs.
    CProcessLoadSampler sampler(*source);
    {
        SleeperGroup sleepers(1000);
        Sample(sampler, "first sample, 1,000 sleepers:");
        Sample(sampler, "second sample, same processes:");
        Sample(sampler, "third sample, same processes:");
        SleeperGroup more(500);
        Sample(sampler, "fourth sample, 500 more:");
        Sample(sampler, "fifth sample, same processes:");
    }
    // Leaving the block has killed and reaped both groups, so this sample no longer finds them,
    // not even as zombies.
    Sample(sampler, "sixth sample, 1,500 sleepers gone:");
    return 0;
}
