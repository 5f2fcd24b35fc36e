/*
 * Asks Windows for the number of processors and reports at least one.
 */
#include "platform/ProcessorCount.h"

#include <windows.h>

namespace tarvex::platform {

uint32_t GetProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

} // namespace tarvex::platform
