/*
 * Exposes errno, which is separate for each thread, as an unsigned code.
 */
#include "platform/LastError.h"

#include <cerrno>

namespace tarvex::platform {

uint32_t GetLastSystemError() { return static_cast<uint32_t>(errno); }
void SetLastSystemError(uint32_t code) { errno = static_cast<int>(code); }

} // namespace tarvex::platform
