/*
 * Asks the system how many processors are online at each call.
 */
#include "platform/ProcessorCount.h"

#include <unistd.h>

namespace tarvex::platform {

uint32_t GetProcessorCount() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which becomes 1, so the count is never zero.
    return count > 0 ? static_cast<uint32_t>(count) : 1u;
}

} // namespace tarvex::platform
