#pragma once
// Closes descriptors in batches: one io_uring submission closes up to kBatch of them where a close
// each costs a system call each. Where a system call's entry and exit weigh about as much as the
// kernel's work for a small file (a virtual machine with page-table isolation), this takes about a
// tenth off the process snapshot, which opens, reads and closes one file per process.
//
// A descriptor handed over stays open until its batch is full or Flush() is called, so the owner
// holds at most kBatch descriptors more than it uses: it flushes when an open fails for want of
// descriptors and before it lets go of the batch. After Flush() every descriptor handed over is
// closed. Without a ring (a kernel without io_uring, switched off by sysctl, filtered by seccomp,
// or Open() not called) each descriptor is closed at once.
//
// Threads: no locks; driven by one thread at a time (any thread, not always the same one).
#include "ProcFs.h"

#include <cstddef>

struct io_uring_sqe;
struct io_uring_cqe;

namespace tarvex::platform::procfs {

class BatchedClose {
public:
    static constexpr unsigned kBatch = 16;

    BatchedClose() = default;
    ~BatchedClose();
    BatchedClose(const BatchedClose&) = delete;
    BatchedClose& operator=(const BatchedClose&) = delete;

    // Sets up the ring and closes one descriptor through it. False when there is no usable ring.
    bool Open();
    bool HasRing() const { return m_ring.IsValid(); }

    // Takes the descriptor over: it is closed with its batch, or at once without a ring.
    void Add(int descriptor);
    // Closes every descriptor handed over and not closed yet.
    void Flush();
    unsigned Pending() const { return m_pending; }

private:
    void Submit();
    void Reap();
    void GiveUpRing();

    Descriptor m_ring;
    void* m_rings = nullptr; // submission and completion rings, one mapping
    size_t m_ringsSize = 0;
    io_uring_sqe* m_entries = nullptr;
    size_t m_entriesSize = 0;
    unsigned* m_sqHead = nullptr;
    unsigned* m_sqTail = nullptr;
    unsigned m_sqMask = 0;
    unsigned* m_cqHead = nullptr;
    unsigned* m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_completions = nullptr;
    unsigned m_completed = 0;   // completions of the current batch taken so far
    bool m_unsupported = false; // the kernel refused the close operation
    int m_descriptors[kBatch] = {};
    unsigned m_pending = 0;
};

} // namespace tarvex::platform::procfs
