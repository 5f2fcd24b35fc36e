#pragma once
// Velnet's names for the transport core's points in time (core/Timing.h).
#include "core/Timing.h"

namespace tarvex::velnet {

using transport::After;
using transport::Clock;
using transport::MillisecondsLeft;
using transport::TimePoint;

} // namespace tarvex::velnet
