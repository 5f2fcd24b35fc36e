#pragma once
// The pre-shared key of the sealed transport: 32 bytes from the system's secure random source in
// the key file "sealnet.key" beside the plug-in, readable by its owner only and replaced
// atomically. Both ends must hold the same file. Its identifier, which the pages and the tools
// show as "0x%08X" and the handshake compares, is the first 4 bytes of HMAC-SHA256(key, "sealnet
// key identifier"), big-endian: it tells keys apart without telling anything about the key.
#include <cstdint>
#include <string>

#include "SealProtocol.h"
#include "SealnetKeyApi.h"

namespace tarvex::sealnet {

struct SealKey {
    uint8_t bytes[protocol::kKeySize] = {};
    uint32_t id = 0;
    bool present = false;

    void Clear();
};

constexpr char kKeyFileName[] = SEALNET_KEY_FILE_NAME;

// The key file beside a module: the module's directory and "sealnet.key" (the bare name when the
// path has no directory).
std::string KeyFilePathFor(const std::string& modulePath);

// The identifier of a key; false when the primitive failed.
bool KeyIdentifier(const uint8_t key[protocol::kKeySize], uint32_t& id);

// Reads the key file: true with the key when it holds exactly 32 bytes; otherwise false and no key.
bool LoadKeyFile(const std::string& path, SealKey& key);

// Makes a new key, writes it atomically with owner-only access, and returns it. False when the
// random source or the write failed (the file is then unchanged), with the system's last error.
bool GenerateKeyFile(const std::string& path, SealKey& key);

} // namespace tarvex::sealnet
