#pragma once
// The client side of the security negotiation, run by the client transport's Open on a freshly
// connected socket. The server speaks first:
//   server -> client  1 byte   offer: the server's mode (1, 2 or 3)
//   server -> client  4 bytes  the server's key identifier, least significant byte first (only
//                              when the offer has bit value 2)
//   client -> server  1 byte   answer: 1 plain, 2 encrypted (none when the client refuses)
// Every wait is bounded by the deadline that Open gives.
#include <cstdint>

#include "CipherLibrary.h"
#include "Deadline.h"
#include "platform/Socket.h"

namespace tarvex::velnet {

struct ClientNegotiationResult {
    enum class Kind { kPlain, kEncrypted, kRefused, kTimedOut };
    Kind kind = Kind::kRefused;
    RC4Stream* sendCipher = nullptr;    // both set for kEncrypted, owned by the caller
    RC4Stream* receiveCipher = nullptr;
};

// mode is the client's mode, already reduced to 1 when the cipher library is absent (cipher is
// then null).
ClientNegotiationResult NegotiateAsClient(platform::Socket& socket, int32_t mode,
                                          const CipherFunctions* cipher, TimePoint deadline);

} // namespace tarvex::velnet
