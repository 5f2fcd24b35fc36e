/*
 * Reads and sets the calling thread's Win32 last error code.
 */
#include "platform/LastError.h"

#include <windows.h>

namespace tarvex::platform {

uint32_t GetLastSystemError() { return GetLastError(); }
void SetLastSystemError(uint32_t code) { SetLastError(code); }

} // namespace tarvex::platform
