#include "KeyStore.h"

#include "Crc32.h"
#include "SecureWipe.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "platform/SecureRandom.h"

namespace tarvex::cipher {

void CKeyStore::Load(const std::string& keyFilePath) {
    Clear();
    // Only the first 256 bytes count; a longer file is accepted as it is. What could be read is
    // the key: a read that fails part-way leaves a shorter key, never bytes that were not read.
    // The bytes go straight into the key, which Clear wipes: no stream buffer of the C library is
    // left behind with a copy.
    size_t length = 0;
    if (!platform::ReadFileStart(keyFilePath, m_key, kMaxKeyLength, length)) {
        return;
    }
    m_length = static_cast<uint32_t>(length);
    m_keyId = Crc32(m_key, m_length);
}

void CKeyStore::Generate(uint32_t size, const std::string& keyFilePath) {
    Clear();
    uint32_t length = size > kMaxKeyLength ? kMaxKeyLength : size;
    if (length != 0) {
        if (!platform::FillSecureRandom(m_key, length)) {
            Clear();
            return;
        }
        m_length = length;
        m_keyId = Crc32(m_key, m_length);
    }
    // The outcome is deliberately ignored: the key is in force here either way, and the caller
    // learns what is installed through the key identifier.
    platform::WriteFileAtomically(keyFilePath, m_key, m_length, platform::NewFileAccess::OwnerOnly);
}

void CKeyStore::Clear() {
    SecureWipe(m_key, sizeof m_key);
    m_length = 0;
    m_keyId = 0;
}

} // namespace tarvex::cipher
