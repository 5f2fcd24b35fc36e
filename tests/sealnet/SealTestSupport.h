#pragma once
// Test support: hex, fixed keys, and an exchange between a client and a server handshake (and
// their record layers) over in-memory streams whose bytes a test may alter, cut or replace on the
// way, as a hostile network or peer would.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SealHandshake.h"
#include "SealProtocol.h"

namespace tarvex::sealnet::test {

std::vector<uint8_t> Hex(const std::string& text);

// A key whose bytes are seed, seed + 1, ...; and its identifier.
struct TestKey {
    uint8_t bytes[protocol::kKeySize];
    uint32_t id;
};
TestKey MakeKey(uint8_t seed);

enum class Direction { kClientToServer, kServerToClient };

// What the network does to the byte at a position of one direction's stream: pass it (possibly
// changed) or end the stream there.
using Tamper = std::function<bool(Direction direction, size_t position, uint8_t& byte)>;

// The request the client sends once its handshake is done, and the server's reply.
extern const std::vector<uint8_t> kRequest;
extern const std::vector<uint8_t> kReply;

struct Outcome {
    int32_t serverError = 0; // the server's handshake or record error, 0 when none
    int32_t clientError = 0; // the client's
    bool serverHandshakeDone = false;
    bool clientHandshakeDone = false;
    std::vector<uint8_t> requestSeen;  // what the server opened of the client's records
    std::vector<uint8_t> replySeen;    // what the client opened of the server's records
    std::vector<uint8_t> clientStream; // every byte the client sent, as sent (before tampering)
    std::vector<uint8_t> serverStream; // every byte the server sent
};

// Runs one connection: handshake, one request record from the client, one reply from the server.
// clientKey / serverKey are what each side holds. replaceClient, when given, is sent instead of
// the client's own bytes (a replayed or reflected stream; the client then plays no part).
Outcome RunExchange(const TestKey& clientKey, const TestKey& serverKey, const Tamper& tamper,
                    const std::vector<uint8_t>* replaceClient = nullptr);

} // namespace tarvex::sealnet::test
