#pragma once
// The number of processors of the machine.
#include <cstdint>

namespace tarvex::platform {

// Processors the system runs processes on, asked anew at every call; at least 1.
uint32_t GetProcessorCount();

} // namespace tarvex::platform
