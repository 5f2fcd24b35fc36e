#pragma once
// The sealed protocol's constants: message layouts and the labels of the key schedule. PROTOCOL.md
// beside this file describes every byte; the two must change together.
#include <cstddef>
#include <cstdint>

#include "platform/Crypto.h"

namespace tarvex::sealnet::protocol {

constexpr uint8_t kMagic[4] = {'S', 'E', 'A', 'L'};
constexpr uint8_t kVersion = 1;

constexpr size_t kKeySize = 32;   // the pre-shared key
constexpr size_t kNonceSize = 32; // each side's fresh nonce
constexpr size_t kShareSize = platform::crypto::EcdhP256::kPublicKeySize;
constexpr size_t kProofSize = 32;

// Handshake message types (byte 5 of the hellos, byte 0 of the server's finished message).
constexpr uint8_t kTypeServerHello = 0x01;
constexpr uint8_t kTypeClientHello = 0x02;
constexpr uint8_t kTypeServerFinished = 0x03;

// ServerHello: magic, version, type, server nonce, server share.
constexpr size_t kServerHelloSize = 4 + 1 + 1 + kNonceSize + kShareSize; // 103
// ClientHello: magic, version, type, key identifier, client nonce, client share, client proof.
constexpr size_t kClientHelloProofOffset = 4 + 1 + 1 + 4 + kNonceSize + kShareSize; // 107
constexpr size_t kClientHelloSize = kClientHelloProofOffset + kProofSize;           // 139
// ServerFinished: type, server proof.
constexpr size_t kServerFinishedSize = 1 + kProofSize; // 33

// Records: type, 16-bit length (big-endian), then for data the sealed bytes and the tag. An alert
// is a header alone whose length field carries the reason.
constexpr uint8_t kRecordData = 0x17;
constexpr uint8_t kRecordAlert = 0x15;
constexpr size_t kRecordHeaderSize = 3;
constexpr size_t kMaxRecordPlain = 16384;
constexpr size_t kTagSize = platform::crypto::Aes256Gcm::kTagSize;
constexpr size_t kMaxRecordSize = kRecordHeaderSize + kMaxRecordPlain + kTagSize;
constexpr size_t kIvSize = platform::crypto::Aes256Gcm::kNonceSize;

// Labels of the key schedule (each followed by a transcript hash in the HKDF info).
constexpr char kLabelClientProof[] = "sealnet 1 client proof";
constexpr char kLabelServerProof[] = "sealnet 1 server proof";
constexpr char kLabelClientKey[] = "sealnet 1 c2s key";
constexpr char kLabelClientIv[] = "sealnet 1 c2s iv";
constexpr char kLabelServerKey[] = "sealnet 1 s2c key";
constexpr char kLabelServerIv[] = "sealnet 1 s2c iv";
// The key identifier: the first 4 bytes of HMAC-SHA256(key, this label), big-endian.
constexpr char kLabelKeyId[] = "sealnet key identifier";

} // namespace tarvex::sealnet::protocol
