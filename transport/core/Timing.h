#pragma once
// Points in time by the monotonic clock, and what is left of them for a wait in milliseconds.
#include <chrono>
#include <cstdint>

namespace tarvex::transport {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

inline TimePoint After(int32_t milliseconds) {
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

// Whole milliseconds until the deadline, rounded up so that a wait never ends just before it;
// 0 once it has passed.
inline int32_t MillisecondsLeft(TimePoint deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

} // namespace tarvex::transport
