/*
 * Takes process snapshots from one source and lets sessions that ask at nearly the same time share
 * them. Take either joins the latest snapshot or publishes a new, unfinished one, fills it through
 * Capture and wakes those waiting. Names lie end to end in one string, and each process keeps an
 * offset and a length into it.
 */
#include "SnapshotHub.h"

using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessVisitor;

void SharedSnapshot::Walk(ProcessVisitor& visitor) const {
    for (const Process& process : m_processes) {
        // The name is a view into the snapshot's own string, so it is good only while the snapshot
        // lives.
        ProcessSnapshotEntry entry{
            process.processId, process.createTime, process.cpuTime, process.hasName,
            std::string_view(m_names.data() + process.nameOffset, process.nameLength)};
        visitor.Visit(entry);
    }
}

int64_t CSnapshotHub::SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CSnapshotHub::CSnapshotHub(std::unique_ptr<tarvex::platform::ProcessSource> source,
                           std::chrono::nanoseconds window, Clock clock)
    : m_source(std::move(source)), m_window(window), m_clock(std::move(clock)) {
}

bool CSnapshotHub::Bind() {
    std::lock_guard<std::mutex> guard(m_bindLock);
    if (m_bound < 0) {
        // Callers arriving during the first attempt wait on the bind lock and then read its
        // result.
        std::lock_guard<std::mutex> source(m_sourceLock);
        m_bound = m_source->Bind() ? 1 : 0;
    }
    return m_bound == 1;
}

size_t CSnapshotHub::Waiters() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiters;
}

uint64_t CSnapshotHub::SnapshotsTaken() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sequence;
}

// Copies every entry of the source's snapshot into the shared one.
class CSnapshotHub::CaptureVisitor final : public ProcessVisitor {
public:
    explicit CaptureVisitor(SharedSnapshot& snapshot) : m_snapshot(snapshot) {}
    void Visit(const ProcessSnapshotEntry& entry) override {
        // The offset is the string's size before the append: with 10 bytes stored, a 7-byte name
        // gets offset 10 and the next one 17. Offsets survive the string's reallocation, where
        // pointers would not.
        m_snapshot.m_processes.push_back(
            SharedSnapshot::Process{entry.processId, entry.hasName, entry.createTime, entry.cpuTime,
                                    m_snapshot.m_names.size(), entry.imageName.size()});
        m_snapshot.m_names.append(entry.imageName.data(), entry.imageName.size());
    }

private:
    SharedSnapshot& m_snapshot;
};

bool CSnapshotHub::Capture(SharedSnapshot& snapshot) {
    std::lock_guard<std::mutex> source(m_sourceLock);
    uint32_t processors = m_source->ProcessorCount();
    // The count later divides the load, so it must not be 0.
    snapshot.m_processors = processors == 0 ? 1 : processors;
    if (!m_source->QuerySystemTime(snapshot.m_systemTime)) {
        return false;
    }
    // Sized from the last snapshot, so that a steady process table costs two allocations.
    snapshot.m_processes.reserve(m_lastCount + m_lastCount / 8);
    // An eighth is added for growth: after 8000 bytes of names, 9000 are reserved.
    snapshot.m_names.reserve(m_lastNames + m_lastNames / 8);
    CaptureVisitor capture(snapshot);
    if (!m_source->VisitSnapshot(capture)) {
        return false;
    }
    m_lastCount = snapshot.m_processes.size();
    m_lastNames = snapshot.m_names.size();
    return true;
}

std::shared_ptr<const SharedSnapshot> CSnapshotHub::Take(uint64_t after) {
    std::shared_ptr<SharedSnapshot> snapshot;
    {
        std::unique_lock<std::mutex> held(m_lock);
        int64_t now = m_clock();
        // This copy keeps the snapshot alive for a waiter even when a newer one replaces the
        // latest.
        std::shared_ptr<SharedSnapshot> latest = m_latest;
        // With the 5 ms window, a snapshot started at 100 ms is shared up to 105 ms and a request
        // at 106 ms starts another, even if the first is still being taken. A caller that last
        // used number 7 is refused number 7.
        if (latest && latest->m_sequence > after && now - latest->m_startedAt <= m_window.count() &&
            !(latest->m_done && latest->m_failed)) {
            ++m_waiters;
            m_finished.wait(held, [&latest] { return latest->m_done; });
            --m_waiters;
            if (latest->m_failed) {
                return nullptr;
            }
            return latest;
        }
        snapshot = std::make_shared<SharedSnapshot>();
        snapshot->m_sequence = ++m_sequence;
        snapshot->m_startedAt = now;
        // Published before it is filled, so that sessions arriving during the capture can find it
        // and wait.
        m_latest = snapshot;
    }
    // Runs without the hub's lock, or nobody could join meanwhile.
    bool taken = Capture(*snapshot);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        snapshot->m_failed = !taken;
        // Set under the lock, so a waiter cannot check it and then miss the wake-up before it
        // sleeps.
        snapshot->m_done = true;
        if (!taken) {
            // Nothing keeps a failed snapshot: the next session due takes a new one.
            snapshot->m_processes.clear();
            snapshot->m_names.clear();
        }
    }
    m_finished.notify_all();
    if (!taken) {
        return nullptr;
    }
    return snapshot;
}
