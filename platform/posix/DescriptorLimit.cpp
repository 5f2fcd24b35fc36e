/*
 * Raises the soft limit on open descriptors towards a wanted number and returns the limit then in
 * force, or 0 if it cannot be read. It does not lower a limit, and errno is left as it was.
 */
#include "platform/DescriptorLimit.h"

#include <cerrno>
#include <sys/resource.h>

namespace tarvex::platform {

uint64_t RaiseDescriptorLimit(uint64_t wanted) {
    int saved = errno;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        errno = saved;
        return 0;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = static_cast<rlim_t>(wanted);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
            // Only a process allowed to raise its hard limit gets past it.
            raised.rlim_max = static_cast<rlim_t>(wanted);
            if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
                // Wanted 65536 with a hard limit of 4096: without the privilege, the request falls
                // back to 4096.
                raised.rlim_cur = raised.rlim_max = limit.rlim_max;
            }
        }
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    errno = saved;
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

} // namespace tarvex::platform
