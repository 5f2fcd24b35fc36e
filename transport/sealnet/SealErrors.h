#pragma once
// The sealed transport's own error codes, beside the socket layer's Winsock numbers (which they do
// not overlap), and their texts. A failed Open, a failed Receive or Send, and the server's failed
// Accept leave one of them as the calling thread's last error, so that GetErrorText says what
// failed. Handshake failures also travel to the peer in an alert (its low byte, PROTOCOL.md).
#include <cstdint>

namespace tarvex::sealnet {

enum SealError : int32_t {
    kSealErrorBase = 12000,
    kSealWrongKey = 12001,          // the key identifiers differ
    kSealProofFailed = 12002,       // a key proof did not match
    kSealAltered = 12003,           // a record's tag did not match
    kSealNotSealnet = 12004,        // not the sealed protocol, or another version of it
    kSealUnexpected = 12005,        // a message of the protocol where another one belongs
    kSealTruncated = 12006,         // the connection ended inside a message
    kSealRecordTooLong = 12007,     // a record's length is above the bound
    kSealBadShare = 12008,          // the peer's key share is not a point of the curve
    kSealNoKey = 12009,             // no key file, or one of the wrong size
    kSealCryptoFailed = 12010,      // a primitive of the system failed
    kSealPeerAlert = 12011,         // the peer's alert names no reason known here
    kSealClosedInHandshake = 12012, // the peer closed before the handshake ended
    kSealSequenceExhausted = 12013, // the record counter ran out
    kSealErrorLast = 12013,
};

// The text of a sealed transport's code, or of a socket error code ("Unknown Error. " for neither).
// Every text ends with a full stop and one space, as the socket layer's do.
const char* SealnetErrorText(int32_t code);

// The code that an alert with this reason byte stands for at the receiver.
int32_t ErrorFromAlert(uint16_t reason);

} // namespace tarvex::sealnet
