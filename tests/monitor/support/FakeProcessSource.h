#pragma once
// An in-memory process table behind the process source interface: each sample sees the next frame
// the test has queued (a system time and a list of processes), and terminations are recorded.
#include "platform/ProcessSource.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace monitor_test {

struct FakeProcess {
    uint32_t id;
    int64_t createTime;
    uint64_t cpuTime;
    std::string name;
    bool hasName = true;
};

// One sample's view: the time query and the snapshot of one sample consume one frame.
struct FakeFrame {
    int64_t time = 0;
    std::vector<FakeProcess> processes;
    bool timeFails = false;     // the time query fails (the frame is used up)
    bool snapshotFails = false; // the snapshot fails (the frame is used up)
};

struct FakeTermination {
    uint32_t id;
    int64_t createTime;
};

// The state the test keeps while the session owns the source object; made with std::make_shared,
// and every source made from it shares it. Thread-safe: the worker reads it while the test thread
// looks on.
class FakeProcessTable : public std::enable_shared_from_this<FakeProcessTable> {
public:
    void SetProcessors(uint32_t count);
    void SetBindFails(bool fails);
    void Push(FakeFrame frame);
    // The next Terminate of this id fails with this system error code.
    void FailTermination(uint32_t id, uint32_t errorCode);
    // Called on the sampling thread inside each snapshot, with the snapshot's index from 0; may
    // block.
    void OnSnapshot(std::function<void(int)> hook);

    std::vector<FakeTermination> Terminations();
    int Snapshots();

    std::unique_ptr<tarvex::platform::ProcessSource> MakeSource();

private:
    friend class FakeProcessSource;
    std::mutex m_lock;
    uint32_t m_processors = 1;
    bool m_bindFails = false;
    std::deque<FakeFrame> m_frames;
    std::map<uint32_t, uint32_t> m_terminationErrors;
    std::vector<FakeTermination> m_terminations;
    std::function<void(int)> m_onSnapshot;
    int m_snapshots = 0;
};

// A frame that sees these processes at this system time.
FakeFrame FrameAt(int64_t time, std::vector<FakeProcess> processes);

} // namespace monitor_test
