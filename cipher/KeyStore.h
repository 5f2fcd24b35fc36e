#pragma once
// The installed RC4 key of one loaded copy of the library: key bytes, length and key identifier.
//
// Owner: the library's exports hold the one instance of the process as a constant-initialised
// global; the load hook fills it and the unload hook clears it (the storage is inline, so the
// object needs neither a constructor nor a destructor at run time and exists before either hook).
// It creates no threads and takes no lock: reading calls (HasKey, KeyId, the key bytes) may run
// together, but Load and Generate replace the key and their callers make sure that nothing reads
// it meanwhile.
#include <cstdint>
#include <string>

namespace tarvex::cipher {

class CKeyStore {
public:
    static constexpr uint32_t kMaxKeyLength = 256;

    constexpr CKeyStore() = default;
    CKeyStore(const CKeyStore&) = delete;
    CKeyStore& operator=(const CKeyStore&) = delete;

    // Installs the key held by the file at keyFilePath: its first 256 bytes at most. A file that
    // is missing, unreadable or empty leaves no key installed. The file is never written.
    void Load(const std::string& keyFilePath);

    // Makes a new key of size bytes (a size above 256 becomes 256) from the system's secure random
    // source, installs it and writes it to keyFilePath as the file's whole content, replacing the
    // file atomically and readable by its owner only. Size 0 leaves no key and an empty file. A
    // file that cannot be written is ignored: the new key is in force in this process regardless.
    // When the random source fails, no key is installed and the file is left as it was.
    void Generate(uint32_t size, const std::string& keyFilePath);

    // Forgets the key, overwriting its bytes.
    void Clear();

    bool HasKey() const { return m_length != 0; }
    // CRC-32 of the key bytes, worked out whenever they change; meaningful only with a key.
    uint32_t KeyId() const { return m_keyId; }
    const uint8_t* KeyBytes() const { return m_key; }
    uint32_t KeyLength() const { return m_length; }

private:
    uint8_t m_key[kMaxKeyLength] = {};
    uint32_t m_length = 0;
    uint32_t m_keyId = 0;
};

} // namespace tarvex::cipher
