/*
 * Reports one event to the local machine's event log, opening the source just for that call. A
 * null text becomes an empty string, so the event still carries one string.
 */
#include "platform/SystemLog.h"

#include <windows.h>

namespace tarvex::platform {

bool WriteSystemLogEvent(const char* source, uint16_t type, uint32_t eventId, const void* userSid,
                         size_t, const char* text) {
    HANDLE eventSource = RegisterEventSourceA(nullptr, source);
    if (!eventSource) {
        return false;
    }
    const char* strings[1] = {text ? text : ""};
    ReportEventA(eventSource, type, 0, eventId, static_cast<PSID>(const_cast<void*>(userSid)), 1, 0,
                 strings, nullptr);
    DeregisterEventSource(eventSource);
    return true;
}

} // namespace tarvex::platform
