#pragma once
// The system's log of service events: the Application event log on Windows, syslog elsewhere.
#include <cstddef>
#include <cstdint>

namespace tarvex::platform {

// Event types as the Windows event log numbers them.
constexpr uint16_t kSystemLogError = 1;
constexpr uint16_t kSystemLogWarning = 2;
constexpr uint16_t kSystemLogInformation = 4;

// Writes one event with one insertion string under the source name. userSid (sidLength bytes, or
// null) is the account the event is attributed to; syslog has no such field and ignores it.
// Returns false when the source could not be opened; the event is then dropped.
bool WriteSystemLogEvent(const char* source, uint16_t type, uint32_t eventId, const void* userSid,
                         size_t sidLength, const char* text);

} // namespace tarvex::platform
