#include "../FileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>

namespace tarvex::platform::testing {

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0) {
        return;
    }
    m_savedSoft = current.rlim_cur;
    m_savedHard = current.rlim_max;
    // Past the limit the kernel sends SIGXFSZ, which would end the test program; ignored, the
    // write fails with EFBIG instead.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited{static_cast<rlim_t>(bytes), current.rlim_max};
    m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    if (!m_active) {
        std::signal(SIGXFSZ, m_savedHandler);
    }
}

FileSizeLimit::~FileSizeLimit() {
    if (m_active) {
        rlimit saved{static_cast<rlim_t>(m_savedSoft), static_cast<rlim_t>(m_savedHard)};
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
}

} // namespace tarvex::platform::testing
