#pragma once
// Opens and closes the /proc/<pid>/stat files of a snapshot in batches: one io_uring submission
// opens the files of up to kBatch processes, another closes up to kBatch files, where the plain
// calls cost a system call per file each. Where a system call's entry and exit weigh about as much
// as the kernel's work for a small file (a virtual machine with page-table isolation), this takes
// about a quarter off a snapshot. The reads stay plain calls: the ring would hand reads of /proc
// files to a worker thread, which costs more than it saves.
//
// The descriptors are ordinary ones, close-on-exec, and count against the descriptor limit as any
// open does; an open refused for it comes back as -EMFILE for that file alone. A descriptor handed
// to Add() stays open until its batch is full or Flush() is called, so the owner holds at most two
// batches of descriptors more than it reads at a time: it flushes when an open fails for want of
// descriptors and before it lets go of the batch. After Flush() every descriptor handed over is
// closed.
//
// Without a ring (a kernel without io_uring or without these operations, io_uring switched off by
// sysctl or filtered by seccomp, or Open() not called) the files are opened and closed one by one.
//
// Threads: no locks; driven by one thread at a time (any thread, not always the same one).
#include "ProcFs.h"

#include <cstddef>
#include <cstdint>

struct io_uring_sqe;
struct io_uring_cqe;

namespace tarvex::platform::procfs {

class StatFileRing {
public:
    static constexpr unsigned kBatch = 16;

    StatFileRing() = default;
    ~StatFileRing();
    StatFileRing(const StatFileRing&) = delete;
    StatFileRing& operator=(const StatFileRing&) = delete;

    // Sets up the ring and opens and closes this process's own stat file below procDir through
    // it. False when there is no usable ring.
    bool Open(int procDir);
    bool HasRing() const { return m_ring.IsValid(); }

    // Opens <pid>/stat below procDir (as OpenStat does) for count processes, at most kBatch:
    // files[i] is the descriptor, or -errno for that process alone (-ENOENT: it has ended).
    void OpenBatch(int procDir, const uint32_t* processIds, unsigned count, int* files);

    // Takes the descriptor over: it is closed with its batch, or at once without a ring.
    void Add(int descriptor);
    // Closes every descriptor handed over and not closed yet. Keeps errno.
    void Flush();
    unsigned Pending() const { return m_pending; }

private:
    enum class Kind { Open, Close };
    io_uring_sqe* Queue(unsigned index);
    // Submits count queued entries and takes their completions. What the ring did not take is
    // left in `notTaken` (from that index on); false when the ring failed.
    bool Run(unsigned count, Kind kind, int* files, unsigned& notTaken);
    void Reap(Kind kind, int* files);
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
    unsigned m_completed = 0;   // completions of the current submission taken so far
    bool m_unsupported = false; // the kernel refused an operation
    char m_paths[kBatch][kStatPathBytes] = {};
    int m_descriptors[kBatch] = {};
    unsigned m_pending = 0;
};

} // namespace tarvex::platform::procfs
