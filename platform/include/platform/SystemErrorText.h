#pragma once
// The system's own message text for a system error code.
#include <cstdint>
#include <string>

namespace tarvex::platform {

// The system's message for the code, exactly as the system words it (Windows texts end in CR LF,
// and codes 2100 to 2999 come from the network message module), or the empty string when the system
// has no text for the code.
std::string GetSystemErrorText(uint32_t code);

} // namespace tarvex::platform
