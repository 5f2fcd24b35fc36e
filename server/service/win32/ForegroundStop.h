#pragma once
// The stop control of a service run in the foreground on Windows: the console's Ctrl-C, Ctrl-Break,
// close and shutdown events. An event that comes before the service has registered its handler is
// kept and delivered right after the registration, as the service manager holds a stop for a
// service that is still starting; without that, an early Ctrl-C would be swallowed and the server
// would run on.
//
// Threads and locks: OnConsoleEvent runs on the console's control thread, Register on the service
// thread. m_lock guards the handler and the pending flag; it is never held while the handler runs.
#include <mutex>

#include "ServiceSystem.h"

class CForegroundStop {
public:
    // A console control event; true when it is one that stops the service.
    bool OnConsoleEvent(unsigned long event);
    // Registers the handler (null: none); a stop that came before is delivered now, once.
    void Register(ServiceHandlerFunction handler);
    // Forgets the handler and any pending stop (the foreground run has ended).
    void Reset();

private:
    std::mutex m_lock;
    ServiceHandlerFunction m_handler = nullptr;
    bool m_stopPending = false;
};
