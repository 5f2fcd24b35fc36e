#pragma once
// Short English messages for the socket layer's error numbers (Winsock numbering).
#include <cstdint>

namespace tarvex::velnet {

// The message for the code, or "Unknown Error. " for a code without an entry. Every message ends
// with a full stop and one space. The text is static.
const char* SocketErrorText(int32_t code);

} // namespace tarvex::velnet
