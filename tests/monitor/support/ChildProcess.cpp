// ChildProcess's ownership of its process, the same on every platform; starting, waiting and
// ending are the backends'.
#include "ChildProcess.h"

#include <utility>

namespace monitor_test {

ChildProcess::~ChildProcess() {
    End();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)), m_handle(std::exchange(other.m_handle, 0)),
      m_reaped(std::exchange(other.m_reaped, true)) {
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        End();
        m_id = std::exchange(other.m_id, 0);
        m_handle = std::exchange(other.m_handle, 0);
        m_reaped = std::exchange(other.m_reaped, true);
    }
    return *this;
}

} // namespace monitor_test
