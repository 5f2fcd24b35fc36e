#pragma once
// The machine's processes as the load sampler sees them: the processor count, a system time, a
// snapshot of every process with its cumulative processor time, and termination of a process that
// was measured. One interface, so that tests can put an in-memory process table in its place.
//
// Threads and locks: a source takes no locks and is driven by one thread at a time (the session's
// worker); separate sources may be used on separate threads at once.
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarvex::platform {

// One process of a snapshot. Times are in 100-ns units.
struct ProcessSnapshotEntry {
    uint32_t processId;
    // Identifies the process together with its id: an id that is reused later comes with another
    // creation time. Windows: the system's creation time; Linux: the start time since boot.
    int64_t createTime;
    // Kernel plus user time the process has used since it started.
    uint64_t cpuTime;
    // False for the system's idle entry, which has no image name.
    bool hasName;
    // The image name in the system's ANSI code page (on Linux the kernel's bytes, UTF-8); valid
    // only during the visit.
    std::string_view imageName;
};

class ProcessVisitor {
public:
    virtual void Visit(const ProcessSnapshotEntry& entry) = 0;

protected:
    ~ProcessVisitor() = default;
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;

    // Binds what the source reads from (the native query entry point on Windows, the process file
    // system on Linux). False when it is not there; the source must not be used then.
    virtual bool Bind() = 0;
    // The number of processors of the machine, read anew at every call; at least 1.
    virtual uint32_t ProcessorCount() = 0;
    // The current system time in 100-ns units. False when the system cannot tell.
    virtual bool QuerySystemTime(int64_t& now) = 0;
    // Takes a snapshot of all processes into a buffer of its own and walks it in the snapshot's
    // order, calling the visitor once per entry, idle entry included. False when no snapshot could
    // be had; the visitor has not been called then.
    virtual bool VisitSnapshot(ProcessVisitor& visitor) = 0;
    // Terminates the process with this id if it is still the one created at createTime (see
    // KillProcess in ProcessTermination.h). On false the thread's last error tells why.
    virtual bool Terminate(uint32_t processId, int64_t createTime) = 0;
};

// The running system's processes. Not bound yet: call Bind() first.
std::unique_ptr<ProcessSource> MakeSystemProcessSource();

} // namespace tarvex::platform
