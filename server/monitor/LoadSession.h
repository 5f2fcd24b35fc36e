#pragma once
// A load-query session: serves one accepted connection on a worker thread of its own.
#include "KillAudit.h"
#include "ProcessLoadSampler.h"
#include "SnapshotHub.h"

#include "TransportPlugin.h"
#include "platform/ProcessSource.h"
#include "platform/Thread.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CSessionRegistry;

// Threads: Start makes the session's worker thread (WorkerThread). The worker reads the request,
// samples four times, builds the report (terminating processes when asked), replies, and finally
// removes the session from its registry. Whoever unlinks the session from the registry first (the
// worker at its end, or the server at shutdown) stops and frees it; the other finds it gone.
//
// Locks: the session lock (m_lock) guards the transport and worker members where they are taken or
// given up. Start takes it while the server loop holds the registry lock (the one place where the
// two nest, always in that order); nothing takes the registry lock while holding the session lock.
// Only the worker uses the sampler, so the sampler takes no lock.
//
// The transport: owned by the session until Stop takes it. Stop closes it, which ends a Receive or
// Send the worker is blocked in, waits for the worker to end, and only then releases it. The worker
// looks at the member under the lock before each use and stops using it once Stop has taken it; a
// call it began just before is ended by the Close, and the object stays valid until the worker has
// ended.
class CLoadSession {
public:
    // The session belongs to the registry it will be added to. Its samples come from the hub (not
    // null), which it may share with other sessions, and whose source Start binds. sampleSpacing
    // is the time between the session's samples, counted from its request.
    CLoadSession(CSessionRegistry& registry, std::shared_ptr<CSnapshotHub> hub,
                 std::chrono::milliseconds sampleSpacing = std::chrono::milliseconds(1000));
    // A session with a hub of its own over this source (not null): it shares no snapshot.
    CLoadSession(CSessionRegistry& registry,
                 std::unique_ptr<tarvex::platform::ProcessSource> source,
                 std::chrono::milliseconds sampleSpacing = std::chrono::milliseconds(1000));
    // Stops the session if nobody has (the worker is waited for); normally the remover has.
    ~CLoadSession();
    CLoadSession(const CLoadSession&) = delete;
    CLoadSession& operator=(const CLoadSession&) = delete;

    // Binds the process source; if that fails, returns false without taking the transport.
    // Otherwise takes the transport and starts the worker; false (transport not taken) when the
    // thread cannot be made. After false the caller frees the session and releases the transport.
    bool Start(CTransportClient* transport);
    // Before Start: the peer that the connection came from (its numeric address, empty when the
    // transport cannot tell) and the kill policy and audit log that a kill request is served
    // under; without a control (tests, tools) every kill request is served and nothing logged.
    void SetRequester(std::string peer, const CKillControl* control);
    // Takes the transport and the worker out of the session, closes the transport, waits for the
    // worker (unless called on the worker's own thread, which then gives up its handle), releases
    // the transport. Called by CSessionRegistry::RemoveSession only.
    void Stop();
    // Receives until size bytes have arrived: true then; false as soon as a Receive gives 0 or
    // less, or the transport has been taken away.
    bool ReceiveExact(void* buffer, size_t size);
    // The worker thread's routine; returns 0.
    static unsigned WorkerThread(CLoadSession* session);
    static void WorkerEntry(void* session);
    // One sample of the session's sampler from a snapshot of the hub that the session has not
    // used before (see CProcessLoadSampler::SampleLoad); false when the snapshot failed.
    bool SampleLoad(uint32_t thresholdPercent);

    // The worker's stack: the session's path needs a few kilobytes (the sanitizers several times
    // that); the system's default (8 MiB of address space on Linux, 1 MiB on Windows) would limit
    // a 32-bit server to a few hundred sessions at once.
    static constexpr size_t kWorkerStackBytes = 256 * 1024;

private:
    CTransportClient* HeldTransport();
    void ServeRequest();
    void SendReport(const std::string& text);

    // The session's members, in the order the load-query session keeps them.
    CTransportClient* m_transport = nullptr; // owned; none once Stop has taken it
    // None before Start, and once Stop has taken or the worker given it up.
    tarvex::platform::Thread m_worker;
    std::mutex m_lock;                   // the session lock
    std::shared_ptr<CSnapshotHub> m_hub; // the process snapshots, perhaps shared
    CProcessLoadSampler m_sampler;       // the ProcessLoadTable and PrevSystemTime
    uint64_t m_lastSnapshot = 0;         // the sequence number of the last snapshot sampled

    CSessionRegistry& m_registry;
    std::string m_peer;
    const CKillControl* m_killControl = nullptr;
    std::chrono::milliseconds m_sampleSpacing;
};
