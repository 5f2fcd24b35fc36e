// How close a session's peak comes to a busy child's true share: a child pinned to one processor
// loops while 4,000 other processes are present, and whole four-sample sessions measure it.
//   monitor_accuracy [sessions=5] [sleepers=4000] [concurrent=0]
// With concurrent above 0, that many sessions then run at once sharing snapshots, and each must
// report the burner within one point of its share (exit code 1 otherwise).
#include "LoadSession.h"
#include "ProcessLoadSampler.h"
#include "SessionRegistry.h"
#include "SnapshotHub.h"
#include "Sleepers.h"

#include "platform/ProcessSource.h"
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A client transport that hands the session one request and keeps its reply.
class LoopbackTransport final : public CTransportClient {
public:
    explicit LoopbackTransport(const std::string& request) : m_request(request) {}
    void Release() override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int32_t GetInfo(CPluginString*) override { return 0; }
    int32_t GetError() override { return 0; }
    CPluginString* GetErrorText(int32_t) override { return nullptr; }
    int32_t Create() override { return 0; }
    void Close() override {}
    int32_t Open(const char*) override { return 0; }
    int32_t IsConnected() override { return 1; }
    int32_t Receive(void* buffer, int32_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t count = std::min(m_request.size(), static_cast<size_t>(length));
        memcpy(buffer, m_request.data(), count);
        m_request.erase(0, count);
        return static_cast<int32_t>(count);
    }
    int32_t Send(const void* data, int32_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_reply.append(static_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    int32_t WaitFor(int32_t, int32_t) override { return 0; }
    int32_t GetRemoteAddress(CPluginString*) override { return -1; }
    int32_t GetLocalAddress(CPluginString*) override { return -1; }
    int32_t GetPeerAddress(CPluginString*) override { return -1; }

    std::string WaitForReply() {
        std::unique_lock<std::mutex> held(m_lock);
        m_changed.wait(held, [this] { return m_released; });
        return m_reply.size() > 4 ? m_reply.substr(4) : std::string();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_request;
    std::string m_reply;
    bool m_released = false;
};

std::string Request(uint32_t threshold) {
    std::string bytes(8, '\0');
    bytes[0] = static_cast<char>(threshold);
    return bytes;
}

// A whole processor's share of the machine as the sampler reports it (rounded to a whole percent):
// 50 on two processors, 7 on fifteen.
int ExpectedPeak(uint32_t processors) {
    return static_cast<int>(std::lround(100.0 / processors));
}

// The burner's peak in a report, or -1.
int PeakOf(const std::string& report, const char* name) {
    size_t at = report.find(std::string(name) + " - ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + strlen(name) + 3);
}

// The burner's load in each of three intervals of a sampler beside its share by its own CPU clock
// over the same intervals (read just after each sample); the largest difference.
double CompareIntervalLoads(const Burner& burner) {
    auto source = tarvex::platform::MakeSystemProcessSource();
    source->Bind();
    CProcessLoadSampler sampler(*source);
    uint64_t lastCpu = 0;
    uint64_t lastTime = 0;
    long long lastClock = 0;
    double largest = 0;
    std::printf("  sampler intervals (load / by CPU clock):");
    for (int sample = 0; sample < 4; ++sample) {
        if (sample) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        sampler.SampleLoad(0);
        long long clock = burner.CpuNanoseconds();
        for (const ProcessLoadRecord& record : sampler.Table()) {
            if (record.ProcessId != static_cast<uint32_t>(burner.Id())) {
                continue;
            }
            if (sample) {
                double interval = static_cast<double>(sampler.PrevSystemTime() - lastTime);
                uint32_t processors = tarvex::platform::GetProcessorCount();
                uint32_t load =
                    ComputeLoadPercent(static_cast<int64_t>(record.LastCpuTime - lastCpu),
                                       static_cast<int64_t>(interval), processors);
                double byClock =
                    static_cast<double>(clock - lastClock) / 100.0 / interval * 100.0 / processors;
                largest = std::max(largest, std::abs(load - byClock));
                std::printf(" %u / %.2f", load, byClock);
            }
            lastCpu = record.LastCpuTime;
        }
        lastTime = sampler.PrevSystemTime();
        lastClock = clock;
    }
    std::printf("\n");
    return largest;
}

// `count` sessions started together, sharing one snapshot hub as the server's sessions do; each
// must report the burner at its true share. The largest peak error, or -1 when a report lacks it.
int ConcurrentSessions(int count, uint32_t processors, const Burner& burner) {
    auto hub = std::make_shared<CSnapshotHub>(tarvex::platform::MakeSystemProcessSource());
    // The transports outlive the registry, which stops whatever sessions are left when it goes.
    std::vector<std::unique_ptr<LoopbackTransport>> transports;
    CSessionRegistry registry;
    auto wallBefore = std::chrono::steady_clock::now();
    long long clockBefore = burner.CpuNanoseconds();
    {
        auto held = registry.Lock();
        for (int i = 0; i < count; ++i) {
            // Threshold 1: the burner is named even when the machine starves it, so that its
            // peaks can be set beside its own processor clock.
            transports.push_back(std::make_unique<LoopbackTransport>(Request(1)));
            auto session = std::make_unique<CLoadSession>(registry, hub);
            if (!session->Start(transports.back().get())) {
                std::fprintf(stderr, "session %d did not start\n", i);
                return -1;
            }
            registry.Add(held, std::move(session));
        }
    }
    int worst = 0;
    int lowest = 1000;
    int highest = -1;
    bool missing = false;
    for (auto& transport : transports) {
        int peak = PeakOf(transport->WaitForReply(), "tvx_burner");
        if (peak < 0) {
            missing = true;
            continue;
        }
        lowest = std::min(lowest, peak);
        highest = std::max(highest, peak);
        worst = std::max(worst, std::abs(peak - ExpectedPeak(processors)));
    }
    registry.StopAll();
    if (missing) {
        return -1;
    }
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    double share = static_cast<double>(burner.CpuNanoseconds() - clockBefore) / 1e9 / wall * 100.0 /
                   processors;
    std::printf("%d concurrent sessions: burner peaks %d..%d (its own share over the run %.2f), "
                "%llu snapshots for %d samples, %.2f s\n",
                count, lowest, highest, share,
                static_cast<unsigned long long>(hub->SnapshotsTaken()), count * 4, wall);
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    int sessions = argc > 1 ? std::atoi(argv[1]) : 5;
    size_t others = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 4000;
    int concurrent = argc > 3 ? std::atoi(argv[3]) : 0;
    uint32_t processors = tarvex::platform::GetProcessorCount();
    SleeperGroup sleepers(others);
    Burner burner(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("processors %u, sleeping processes %zu, burner pid %d pinned to processor 0, "
                "true share of a whole processor %.1f\n",
                processors, sleepers.Size(), burner.Id(), 100.0 / processors);

    int worst = 0;
    double worstInterval = 0;
    for (int i = 0; i < sessions; ++i) {
        CSessionRegistry registry;
        // Threshold 1, as below: on a machine of many processors the burner's share is a few
        // percent, and it must still be named to be measured.
        LoopbackTransport transport(Request(1));
        long long clockBefore = burner.CpuNanoseconds();
        auto wallBefore = std::chrono::steady_clock::now();
        {
            auto held = registry.Lock();
            auto session = std::make_unique<CLoadSession>(
                registry, tarvex::platform::MakeSystemProcessSource());
            if (!session->Start(&transport)) {
                std::fprintf(stderr, "session did not start\n");
                return 1;
            }
            registry.Add(held, std::move(session));
        }
        std::string report = transport.WaitForReply();
        registry.StopAll();
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        double measured = static_cast<double>(burner.CpuNanoseconds() - clockBefore) / 1e9 / wall *
                          100.0 / processors;
        int peak = PeakOf(report, "tvx_burner");
        int error = peak < 0 ? -ExpectedPeak(processors) : peak - ExpectedPeak(processors);
        worst = std::max(worst, std::abs(error));
        std::printf("session %d: peak %d (error %+d), burner's own share over the session %.2f, "
                    "report %zu bytes\n",
                    i + 1, peak, error, measured, report.size());
        worstInterval = std::max(worstInterval, CompareIntervalLoads(burner));
    }
    std::printf("largest peak error against %d: %d point(s); largest interval difference from the "
                "CPU clock: %.2f point(s)\n",
                ExpectedPeak(processors), worst, worstInterval);
    if (concurrent > 0) {
        int concurrentWorst = ConcurrentSessions(concurrent, processors, burner);
        std::printf("largest peak error of %d concurrent sessions against %d: %d point(s)%s\n",
                    concurrent, ExpectedPeak(processors), concurrentWorst,
                    concurrentWorst < 0 ? " (a report lacked the burner)" : "");
        if (concurrentWorst < 0 || concurrentWorst > 1) {
            return 1;
        }
    }
    return 0;
}
