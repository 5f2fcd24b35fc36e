#pragma once
// The stat files of the processes that one snapshot read, kept open for the next one. Reading an
// open /proc/<pid>/stat again from its start costs half of opening, reading and closing it, and a
// descriptor stays bound to the process it was opened for: once that process has ended, a read
// fails with ESRCH even if its id already names a new one, so a kept file can never hand out
// another process's figures.
//
// A snapshot walks the processes in the order of the /proc listing (ascending ids) and asks for
// each one's kept file with Take; the files of processes passed over have ended and are handed to
// the closer. What the snapshot read it hands back with Keep, up to the capacity it set, and
// EndSnapshot makes that the set to look up next time. An order that is not ascending costs only
// reopened files, never a wrong one.
//
// Between snapshots the set holds one descriptor, and the kernel one page of buffer, per kept
// process: the owner bounds the capacity by its descriptor limit and drops the set where an open
// finds no descriptor (see ProcessSource.cpp).
//
// Threads: no locks; driven by one thread at a time.
#include "StatFileRing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvex::platform::procfs {

class KeptStatFiles {
public:
    KeptStatFiles() = default;
    ~KeptStatFiles();
    KeptStatFiles(const KeptStatFiles&) = delete;
    KeptStatFiles& operator=(const KeptStatFiles&) = delete;

    // Starts a snapshot that keeps at most `capacity` files for the next one.
    void BeginSnapshot(size_t capacity);
    // The kept file of this process (the caller owns it now), or -1. Kept files of lower ids that
    // were not asked for go to the closer.
    int Take(uint32_t processId, StatFileRing& closer);
    // Keeps the file that this snapshot read for the next one; false when the set is full (the
    // caller still owns the file).
    bool Keep(uint32_t processId, int descriptor);
    // The snapshot's files become the kept set; the old ones not taken go to the closer.
    void EndSnapshot(StatFileRing& closer);
    // Every file, old and new, goes to the closer, and the snapshot keeps no more: for a failed
    // snapshot, or one that needs the descriptors.
    void Drop(StatFileRing& closer);

    size_t Size() const { return m_kept.size(); }

private:
    struct Entry {
        uint32_t processId;
        int descriptor;
    };
    static void CloseAll(std::vector<Entry>& entries, StatFileRing& closer);

    std::vector<Entry> m_kept; // ascending ids; from m_cursor on, not yet asked for
    size_t m_cursor = 0;
    std::vector<Entry> m_next; // what this snapshot keeps
    size_t m_capacity = 0;
};

} // namespace tarvex::platform::procfs
