#pragma once
// Unpredictable bytes from the operating system's cryptographically secure random source, for keys
// and other secrets (never the C run-time's rand, whose output a peer can reproduce).
#include <cstddef>

namespace tarvex::platform {

// Fills size bytes at buffer. Returns false when the source failed, with the system's error as the
// last error; the buffer's content must not be used then.
bool FillSecureRandom(void* buffer, size_t size);

} // namespace tarvex::platform
