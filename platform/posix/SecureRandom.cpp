#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace tarvex::platform {

bool FillSecureRandom(void* buffer, size_t size) {
    // getrandom draws from the kernel's pool (blocking only until the pool is first seeded) and
    // needs no descriptor, so it works in a chroot and with the descriptor table full. Large
    // requests and signals may return fewer bytes than asked: loop until all are there.
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace tarvex::platform
