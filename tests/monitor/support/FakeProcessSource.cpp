/*
 * Plays back a scripted process list in place of the system's. A sample first calls
 * QuerySystemTime, which reads the front frame and leaves it queued, and then VisitSnapshot, which
 * takes that frame off and hands its processes to the visitor. With no frame queued, both calls
 * fail. The state sits in FakeProcessTable under its one lock, and the source holds only a shared
 * pointer to it, so the test can queue frames and read results while another owner uses or
 * destroys the source.
 */
#include "FakeProcessSource.h"

#include "platform/LastError.h"

namespace monitor_test {

using tarvex::platform::ProcessSnapshotEntry;
using tarvex::platform::ProcessSource;
using tarvex::platform::ProcessVisitor;

class FakeProcessSource final : public ProcessSource {
public:
    explicit FakeProcessSource(std::shared_ptr<FakeProcessTable> table)
        : m_table(std::move(table)) {}

    bool Bind() override {
        std::lock_guard<std::mutex> guard(m_table->m_lock);
        return !m_table->m_bindFails;
    }

    uint32_t ProcessorCount() override {
        std::lock_guard<std::mutex> guard(m_table->m_lock);
        return m_table->m_processors;
    }

    bool QuerySystemTime(int64_t& now) override {
        std::lock_guard<std::mutex> guard(m_table->m_lock);
        if (m_table->m_frames.empty()) {
            return false;
        }
        if (m_table->m_frames.front().timeFails) {
            // The frame is dropped here because no snapshot is expected after a failed time query;
            // a VisitSnapshot call made anyway would take the following frame.
            m_table->m_frames.pop_front();
            return false;
        }
        // The frame stays at the front, so repeated queries give the same time until a snapshot
        // takes it.
        now = m_table->m_frames.front().time;
        return true;
    }

    bool VisitSnapshot(ProcessVisitor& visitor) override {
        FakeFrame frame;
        std::function<void(int)> hook;
        int index;
        {
            std::lock_guard<std::mutex> guard(m_table->m_lock);
            if (m_table->m_frames.empty()) {
                return false;
            }
            frame = std::move(m_table->m_frames.front());
            m_table->m_frames.pop_front();
            if (frame.snapshotFails) {
                return false;
            }
            // Failed snapshots return before this point and get no index: with a failing frame
            // between two good ones, the hook sees 0 and then 1.
            index = m_table->m_snapshots++;
            hook = m_table->m_onSnapshot;
        }
        // The hook and the visitor run with the lock released, so a hook can block or call Push or
        // Snapshots without deadlock. The count is already raised: during the hook for index 0,
        // Snapshots gives 1.
        if (hook) {
            hook(index);
        }
        for (const FakeProcess& process : frame.processes) {
            visitor.Visit(ProcessSnapshotEntry{process.id, process.createTime, process.cpuTime,
                                               process.hasName, process.name});
        }
        return true;
    }

    bool Terminate(uint32_t processId, int64_t createTime) override {
        std::lock_guard<std::mutex> guard(m_table->m_lock);
        // Recorded before the failure lookup, so refused attempts appear in Terminations as well.
        m_table->m_terminations.push_back(FakeTermination{processId, createTime});
        // The entry is looked up but not erased, so it applies to later calls for the same id too.
        auto failure = m_table->m_terminationErrors.find(processId);
        if (failure != m_table->m_terminationErrors.end()) {
            tarvex::platform::SetLastSystemError(failure->second);
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<FakeProcessTable> m_table;
};

void FakeProcessTable::SetProcessors(uint32_t count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_processors = count;
}

void FakeProcessTable::SetBindFails(bool fails) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bindFails = fails;
}

void FakeProcessTable::Push(FakeFrame frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.push_back(std::move(frame));
}

void FakeProcessTable::FailTermination(uint32_t id, uint32_t errorCode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_terminationErrors[id] = errorCode;
}

void FakeProcessTable::OnSnapshot(std::function<void(int)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onSnapshot = std::move(hook);
}

std::vector<FakeTermination> FakeProcessTable::Terminations() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The copy is made under the lock, so the caller can inspect it while the worker adds more.
    return m_terminations;
}

int FakeProcessTable::Snapshots() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_snapshots;
}

std::unique_ptr<ProcessSource> FakeProcessTable::MakeSource() {
    return std::make_unique<FakeProcessSource>(shared_from_this());
}

FakeFrame FrameAt(int64_t time, std::vector<FakeProcess> processes) {
    FakeFrame frame;
    frame.time = time;
    frame.processes = std::move(processes);
    return frame;
}

} // namespace monitor_test
