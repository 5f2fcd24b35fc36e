#pragma once
// The cryptographic primitives of the system, taken from the platform and never written here:
// OpenSSL's libcrypto on POSIX, BCrypt (CNG) on Windows. SHA-256, HMAC-SHA256, AES-256-GCM with a
// 96-bit nonce and a 128-bit tag, and ephemeral ECDH on NIST P-256. Every call reports failure as
// false; nothing throws. The classes own their handles and keep them inside the backend.
//
// Threads: the functions may be called from any thread at once. An Aes256Gcm or EcdhP256 object is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>

namespace tarvex::platform::crypto {

constexpr size_t kSha256Size = 32;

// A run of bytes handed to a hash in pieces, so that callers need not concatenate.
struct ByteRange {
    const void* data;
    size_t size;
};

// SHA-256 of the concatenation of the pieces.
bool Sha256(const ByteRange* pieces, size_t count, uint8_t out[kSha256Size]);

// HMAC-SHA256 with the key over the concatenation of the pieces.
bool HmacSha256(const void* key, size_t keySize, const ByteRange* pieces, size_t count,
                uint8_t out[kSha256Size]);

// True when the two buffers are equal, taking the same time wherever they differ.
inline bool ConstantTimeEqual(const void* a, const void* b, size_t size) {
    const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
    uint8_t difference = 0;
    for (size_t i = 0; i < size; ++i) {
        difference = static_cast<uint8_t>(difference | (x[i] ^ y[i]));
    }
    return difference == 0;
}

// Overwrites a secret so that it does not linger in memory that is given back.
void Wipe(void* data, size_t size);

// AES-256 in Galois/Counter Mode with one key, for any number of messages.
class Aes256Gcm {
public:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kNonceSize = 12;
    static constexpr size_t kTagSize = 16;

    Aes256Gcm();
    ~Aes256Gcm();
    Aes256Gcm(const Aes256Gcm&) = delete;
    Aes256Gcm& operator=(const Aes256Gcm&) = delete;

    // Takes the key into use (a key held before is dropped). False on failure.
    bool SetKey(const uint8_t key[kKeySize]);
    bool HasKey() const;

    // Encrypts size bytes of plain into out (which may be plain itself) and writes the tag. The
    // additional data is authenticated, not encrypted.
    bool Seal(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize, const void* plain,
              size_t size, void* out, uint8_t tag[kTagSize]);
    // Decrypts and checks the tag. False when the tag does not match (the message, its additional
    // data or the tag was altered) or the primitive failed; out must not be used then.
    bool Open(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize,
              const void* cipherText, size_t size, const uint8_t tag[kTagSize], void* out);

private:
    struct State;
    State* m_state = nullptr;
};

// One ephemeral key pair on NIST P-256 and the Diffie-Hellman secret with a peer's public key.
// Public keys travel in the uncompressed form of SEC 1: 0x04, X, Y, each coordinate 32 bytes,
// most significant first. The shared secret is the X coordinate of the shared point, 32 bytes,
// most significant first.
class EcdhP256 {
public:
    static constexpr size_t kPublicKeySize = 65;
    static constexpr size_t kPrivateKeySize = 32;
    static constexpr size_t kSecretSize = 32;

    EcdhP256();
    ~EcdhP256();
    EcdhP256(const EcdhP256&) = delete;
    EcdhP256& operator=(const EcdhP256&) = delete;

    // Makes a fresh key pair from the system's secure random source.
    bool Generate();
    // Takes a known key pair (private scalar and its public key), for known-answer tests.
    bool Import(const uint8_t privateKey[kPrivateKeySize], const uint8_t publicKey[kPublicKeySize]);
    bool PublicKey(uint8_t out[kPublicKeySize]) const;
    // The secret shared with the peer. False when the peer's key is not a point of the curve in
    // the uncompressed form, or the primitive failed.
    bool DeriveSecret(const uint8_t peerPublicKey[kPublicKeySize], uint8_t out[kSecretSize]) const;

private:
    struct State;
    State* m_state = nullptr;
};

} // namespace tarvex::platform::crypto
