#pragma once
// Private to the POSIX socket backend: errno and resolver errors in the Winsock numbering.
#include <cstdint>

namespace tarvex::platform {

// The Winsock number for an errno value; values without a counterpart are passed on unchanged
// (they read as "Unknown Error. ").
int32_t WinsockErrorFromErrno(int error);
// The Winsock number for a getaddrinfo result (EAI_SYSTEM goes through errno).
int32_t WinsockErrorFromResolver(int result, int savedErrno);
// Sets the last socket error from the current errno.
void SetLastSocketErrorFromErrno();

} // namespace tarvex::platform
