#pragma once
// The service manager's dispatcher for a Linux process: the main thread turns SIGTERM and SIGINT
// into the stop control and runs the control handler, and the service's main function runs on a
// thread of its own, as the Windows dispatcher does it.
//
// Threads: Run is called on the main thread and owns the service thread, which it joins before it
// returns. RegisterHandler is called on the service thread. m_lock guards the handler, the pending
// stop and the finished flag; it is never held while the handler runs.
#include <atomic>
#include <mutex>

#include "ServiceSystem.h"

class CSignalDispatcher {
public:
    // Blocks SIGTERM and SIGINT for every thread made from here on, runs main(1, {name}) on the
    // service thread and delivers the first of those signals as the stop control; later ones are
    // dropped. Returns when main has returned.
    // Restores the signal mask before it returns; false when the signals cannot be watched.
    static bool Run(const char* serviceName, ServiceMainFunction main);
    // Registers the handler of the running dispatcher; 0 when no dispatcher runs. A stop signal
    // that came before the handler was registered is delivered right after.
    static ServiceStatusToken RegisterHandler(ServiceHandlerFunction handler);

private:
    CSignalDispatcher() = default;
    void Wake();

    std::mutex m_lock;
    ServiceHandlerFunction m_handler = nullptr;
    bool m_stopPending = false;
    bool m_stopDelivered = false;
    bool m_finished = false;
    int m_wakeFd = -1;

    static std::atomic<CSignalDispatcher*> s_running;
};
