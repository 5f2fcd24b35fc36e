/*
 * Loads the pre-shared key from its file or makes a new one, and computes the identifier that goes
 * with it. Both ways set present only after KeyIdentifier has succeeded, and both wipe their
 * temporary copy of the key on success and on failure. They differ in what a failure leaves
 * behind: loading leaves the caller's key cleared, generating leaves it as it was.
 */
#include "SealKey.h"

#include <cstdio>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Crypto.h"
#include "platform/SecureRandom.h"

namespace tarvex::sealnet {

void SealKey::Clear() {
    platform::crypto::Wipe(bytes, sizeof bytes);
    id = 0;
    present = false;
}

std::string KeyFilePathFor(const std::string& modulePath) {
    size_t slash = modulePath.find_last_of("/\\");
    if (slash == std::string::npos) {
        return kKeyFileName;
    }
    // slash + 1 keeps the separator: "/opt/mods/a.so" has its last slash at 9, so the first 10
    // characters, "/opt/mods/", stay.
    return modulePath.substr(0, slash + 1) + kKeyFileName;
}

bool KeyIdentifier(const uint8_t key[protocol::kKeySize], uint32_t& id) {
    platform::crypto::ByteRange label{protocol::kLabelKeyId, std::strlen(protocol::kLabelKeyId)};
    uint8_t mac[platform::crypto::kSha256Size];
    if (!platform::crypto::HmacSha256(key, protocol::kKeySize, &label, 1, mac)) {
        return false;
    }
    // MAC bytes 12 34 AB CD give 0x1234ABCD. On failure id is not written.
    id = (uint32_t(mac[0]) << 24) | (uint32_t(mac[1]) << 16) | (uint32_t(mac[2]) << 8) |
         uint32_t(mac[3]);
    return true;
}

bool LoadKeyFile(const std::string& path, SealKey& key) {
    key.Clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    // One byte more than a key: a longer file is not a key of this transport.
    uint8_t buffer[protocol::kKeySize + 1];
    size_t read = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    // A 31-byte file reads 31 and a 40-byte one 33, so both fail before an identifier is computed.
    bool ok = read == protocol::kKeySize && KeyIdentifier(buffer, key.id);
    if (ok) {
        std::memcpy(key.bytes, buffer, protocol::kKeySize);
        key.present = true;
    }
    platform::crypto::Wipe(buffer, sizeof buffer);
    return ok;
}

bool GenerateKeyFile(const std::string& path, SealKey& key) {
    SealKey fresh;
    // Writing comes last, so a failure of the first two steps never touches an existing key file.
    if (!platform::FillSecureRandom(fresh.bytes, sizeof fresh.bytes) ||
        !KeyIdentifier(fresh.bytes, fresh.id) ||
        !platform::WriteFileAtomically(path, fresh.bytes, sizeof fresh.bytes,
                                       platform::NewFileAccess::OwnerOnly)) {
        fresh.Clear();
        return false;
    }
    fresh.present = true;
    key = fresh;
    fresh.Clear();
    return true;
}

} // namespace tarvex::sealnet
