#pragma once
// One process snapshot shared by the sessions whose samples fall due close together.
//
// Every session still takes its own four samples one second apart from its own start, keeps its
// own table and its own previous system time, and computes its loads from each snapshot's own
// system time. What the hub saves is the snapshot itself: a session whose sample falls due while a
// snapshot is being taken, or within the window after one was started, uses that snapshot instead
// of taking another. The window is short against the one-second spacing (kSnapshotShareWindow): a
// shared sample is at most that much older than its due time, and since the load of an interval is
// computed from the two snapshots' own times, no load changes by sharing; only the interval a
// sample covers moves by up to the window.
//
// Rules: a snapshot that failed fails the sample of every session that waited for it, and is never
// handed to a session that comes later; a session never gets one snapshot for two of its samples
// (it passes the sequence number of the last one it used); a session alone takes its own snapshot
// at every sample, as without the hub.
//
// Threads and locks: any number of session workers call Take at once. m_lock guards the latest
// snapshot's bookkeeping and the waiters (a condition variable: the only thing in a session's path
// that grows with the number of other sessions). m_sourceLock serialises the source, which is
// driven by one thread at a time; it is never taken while m_lock is held. The thread that starts a
// snapshot takes it; the others wait for it. A published snapshot is immutable and may be walked
// by many threads at once.
#include "platform/ProcessSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A snapshot a session's sample falls due within this long after can be shared. A snapshot of a
// few hundred processes takes a few milliseconds, so sessions due meanwhile join it; 5 ms is 0.5%
// of the one-second spacing between a session's samples.
constexpr std::chrono::milliseconds kSnapshotShareWindow{5};

// One snapshot as the sampler reads it: the processor count and system time read with it, and a
// copy of every process entry.
class SharedSnapshot {
public:
    uint64_t Sequence() const { return m_sequence; }
    int64_t SystemTime() const { return m_systemTime; }
    uint32_t Processors() const { return m_processors; }
    size_t Size() const { return m_processes.size(); }
    // Calls the visitor once per process, in the snapshot's order, idle entry included.
    void Walk(tarvex::platform::ProcessVisitor& visitor) const;

private:
    friend class CSnapshotHub;
    struct Process {
        uint32_t processId;
        bool hasName;
        int64_t createTime;
        uint64_t cpuTime;
        size_t nameOffset;
        size_t nameLength;
    };
    // Set by the hub before the snapshot is published.
    uint64_t m_sequence = 0;
    int64_t m_startedAt = 0; // the hub's clock when it was started
    bool m_done = false;     // guarded by the hub's lock until done
    bool m_failed = false;
    int64_t m_systemTime = 0;
    uint32_t m_processors = 1;
    std::vector<Process> m_processes;
    std::string m_names;
};

class CSnapshotHub {
public:
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;
    static int64_t SteadyNow();

    // The hub owns the source (not bound yet).
    explicit CSnapshotHub(std::unique_ptr<tarvex::platform::ProcessSource> source,
                          std::chrono::nanoseconds window = kSnapshotShareWindow,
                          Clock clock = &CSnapshotHub::SteadyNow);
    CSnapshotHub(const CSnapshotHub&) = delete;
    CSnapshotHub& operator=(const CSnapshotHub&) = delete;

    // Binds the source once; later calls give the first result.
    bool Bind();
    // The source, for terminations (which take no state of it).
    tarvex::platform::ProcessSource& Source() { return *m_source; }

    // The snapshot for a sample falling due now, of a sequence number above `after` (0 before the
    // session's first sample): one started within the window (waited for when still being taken),
    // or a new one. Null when the snapshot failed.
    std::shared_ptr<const SharedSnapshot> Take(uint64_t after);

    // Snapshots taken from the source so far (successful or not).
    uint64_t SnapshotsTaken();
    // Sessions waiting now for a snapshot under way.
    size_t Waiters();

private:
    class CaptureVisitor;
    bool Capture(SharedSnapshot& snapshot);

    std::unique_ptr<tarvex::platform::ProcessSource> m_source;
    std::chrono::nanoseconds m_window;
    Clock m_clock;

    std::mutex m_bindLock;
    int m_bound = -1; // -1 not tried, 0 failed, 1 bound

    std::mutex m_lock;
    std::condition_variable m_finished;
    std::shared_ptr<SharedSnapshot> m_latest; // the last one started
    uint64_t m_sequence = 0;
    size_t m_waiters = 0;

    std::mutex m_sourceLock;
    size_t m_lastCount = 0; // the last snapshot's size (guarded by m_sourceLock)
    size_t m_lastNames = 0;
};
