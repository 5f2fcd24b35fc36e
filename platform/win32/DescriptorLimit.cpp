#include "platform/DescriptorLimit.h"

namespace tarvex::platform {

// Windows sets no per-process limit on socket handles that a program could raise.
uint64_t RaiseDescriptorLimit(uint64_t) {
    return UINT64_MAX;
}

} // namespace tarvex::platform
