/*
 * Maps error codes to texts for the user, and reason numbers from a peer's alert back to error
 * codes. The second mapping undoes what WriteAlert does, but accepts only reasons that make sense
 * coming from a peer.
 */
#include "SealErrors.h"

#include "ErrorTexts.h"

namespace tarvex::sealnet {

// A code added to the enum needs a case here, or it falls through to the socket layer's texts, as
// 10060 is meant to.
const char* SealnetErrorText(int32_t code) {
    switch (code) {
    case kSealWrongKey:
        return "The peer does not hold this key (the key identifiers differ). ";
    case kSealProofFailed:
        return "The key proof failed: the peer does not hold this key, or a handshake message was "
               "altered. ";
    case kSealAltered:
        return "A message was altered in transit. ";
    case kSealNotSealnet:
        return "The peer does not speak the sealed protocol. ";
    case kSealUnexpected:
        return "The peer sent an unexpected message (a replayed or reflected one). ";
    case kSealTruncated:
        return "The connection ended in the middle of a message. ";
    case kSealRecordTooLong:
        return "A record is longer than the protocol allows. ";
    case kSealBadShare:
        return "The peer's key share is not a valid P-256 point. ";
    case kSealNoKey:
        return "No key is installed: generate sealnet.key and copy it to both ends. ";
    case kSealCryptoFailed:
        return "The system's cryptography failed. ";
    case kSealPeerAlert:
        return "The peer ended the connection with an error. ";
    case kSealClosedInHandshake:
        return "The peer closed the connection during the handshake. ";
    case kSealSequenceExhausted:
        return "Too many records on one connection. ";
    default:
        return velnet::SocketErrorText(code);
    }
}

// The reason is the code's distance from kSealErrorBase: 3 gives 12003. Reasons outside the list,
// such as 0 or 10 (the sender's own cryptography failed), become kSealPeerAlert, so that a peer's
// local trouble is not reported as this side's.
int32_t ErrorFromAlert(uint16_t reason) {
    switch (reason) {
    case kSealWrongKey - kSealErrorBase:
    case kSealProofFailed - kSealErrorBase:
    case kSealAltered - kSealErrorBase:
    case kSealNotSealnet - kSealErrorBase:
    case kSealUnexpected - kSealErrorBase:
    case kSealRecordTooLong - kSealErrorBase:
    case kSealBadShare - kSealErrorBase:
    case kSealTruncated - kSealErrorBase:
        return kSealErrorBase + reason;
    default:
        return kSealPeerAlert;
    }
}

} // namespace tarvex::sealnet
