#include "ClientNegotiation.h"

#include "ConfigString.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::velnet {

namespace {

enum class ReadResult { kComplete, kShort, kTimedOut };

// Receives exactly `length` bytes unless the connection ends, fails or the deadline passes.
ReadResult ReceiveExactly(platform::Socket& socket, uint8_t* buffer, int32_t length,
                          TimePoint deadline) {
    int32_t got = 0;
    while (got < length) {
        // Bounded, and urgent data is not data: a server that sends an urgent byte and falls
        // silent is given up at the deadline like any silent one.
        int32_t result =
            socket.ReceiveWithin(buffer + got, length - got, MillisecondsLeft(deadline));
        if (result < 0 && platform::GetLastSocketError() == platform::socket_error::kTimedOut) {
            return ReadResult::kTimedOut;
        }
        if (result <= 0) {
            return ReadResult::kShort;
        }
        got += result;
    }
    return ReadResult::kComplete;
}

void SendAnswer(platform::Socket& socket, uint8_t answer) {
    // Not looked at: a failure shows at the next Receive or Send.
    (void)socket.Send(&answer, 1);
}

} // namespace

ClientNegotiationResult NegotiateAsClient(platform::Socket& socket, int32_t mode,
                                          const CipherFunctions* cipher, TimePoint deadline) {
    using Kind = ClientNegotiationResult::Kind;
    ClientNegotiationResult result;
    int32_t c = mode;

    uint8_t offer = 0;
    switch (ReceiveExactly(socket, &offer, 1, deadline)) {
    case ReadResult::kTimedOut:
        result.kind = Kind::kTimedOut;
        return result;
    case ReadResult::kShort:
        // No offer: the server closed the connection (or it broke). Only a client that insists
        // on encryption refuses; the others find out at their first Receive.
        result.kind = c == kModeSecureOnly ? Kind::kRefused : Kind::kPlain;
        return result;
    case ReadResult::kComplete:
        break;
    }
    c &= offer;

    uint32_t serverKeyId = 0;
    if (offer & kModeSecureOnly) {
        uint8_t bytes[4] = {};
        switch (ReceiveExactly(socket, bytes, 4, deadline)) {
        case ReadResult::kTimedOut:
            result.kind = Kind::kTimedOut;
            return result;
        case ReadResult::kShort:
            c &= kModePlain;
            break;
        case ReadResult::kComplete:
            serverKeyId = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24;
            break;
        }
    }

    if (c == kModePlain) {
        SendAnswer(socket, kModePlain);
        result.kind = Kind::kPlain;
        return result;
    }
    if (c == 0) {
        result.kind = Kind::kRefused;
        return result;
    }

    // c is 2 or 3: encrypted when both ends hold the same key.
    uint32_t ownKeyId = 0;
    if (cipher && cipher->getKeyId(&ownKeyId) && ownKeyId == serverKeyId) {
        RC4Stream* send = cipher->create();
        RC4Stream* receive = cipher->create();
        if (send && receive) {
            SendAnswer(socket, kModeSecureOnly);
            result.kind = Kind::kEncrypted;
            result.sendCipher = send;
            result.receiveCipher = receive;
            return result;
        }
        if (receive) {
            cipher->close(receive);
        }
        if (send) {
            cipher->close(send);
        }
    }
    if (c == kModeSecureAvailable) {
        SendAnswer(socket, kModePlain);
        result.kind = Kind::kPlain;
        return result;
    }
    result.kind = Kind::kRefused;
    return result;
}

} // namespace tarvex::velnet
