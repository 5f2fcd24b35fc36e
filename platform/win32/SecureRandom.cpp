#include "platform/SecureRandom.h"

#include <climits>
#include <cstdint>
#include <windows.h>
#include <bcrypt.h>

namespace tarvex::platform {

bool FillSecureRandom(void* buffer, size_t size) {
    // The system's preferred generator needs no algorithm handle; a ULONG count per call.
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        out += chunk;
        size -= chunk;
    }
    return true;
}

} // namespace tarvex::platform
