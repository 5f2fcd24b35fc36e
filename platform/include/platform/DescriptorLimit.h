#pragma once
// The number of open descriptors (files, sockets) that the process may hold.
#include <cstdint>

namespace tarvex::platform {

// Raises the process's limit on open descriptors to at least `wanted` where the system allows it
// (POSIX: the soft RLIMIT_NOFILE, up to the hard limit, and the hard limit too when the process
// may raise it). Never lowers it. Returns the limit in force afterwards; UINT64_MAX where the
// system sets no such limit (Windows).
uint64_t RaiseDescriptorLimit(uint64_t wanted);

} // namespace tarvex::platform
