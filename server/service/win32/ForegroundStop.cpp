/*
 * Hands a console stop event to the service's handler, whichever of the two comes first. Handler
 * and pending flag are read and changed under one lock, so an early event is either seen by the
 * registration or finds the handler.
 */
#include "ForegroundStop.h"

#include <windows.h>

bool CForegroundStop::OnConsoleEvent(unsigned long event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return false;
    }
    ServiceHandlerFunction handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handler = m_handler;
        if (!handler) {
            m_stopPending = true;
        }
    }
    if (handler) {
        handler(kServiceControlStop);
    }
    // Also true for a stop merely kept, so that Windows does not go on to its default handling,
    // which ends the process.
    return true;
}

void CForegroundStop::Register(ServiceHandlerFunction handler) {
    bool deliver;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = handler;
        deliver = handler && m_stopPending;
        if (deliver) {
            m_stopPending = false;
        }
    }
    if (deliver) {
        handler(kServiceControlStop);
    }
}

void CForegroundStop::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = nullptr;
    m_stopPending = false;
}
