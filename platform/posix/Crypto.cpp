// The primitives from OpenSSL's libcrypto (3.0 interfaces only).
#include "platform/Crypto.h"

#include <climits>
#include <cstring>
#include <new>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

namespace tarvex::platform::crypto {

namespace {

// The EVP cipher update calls take lengths as int, so Seal and Open check their sizes here before
// narrowing them.
bool FitsInt(size_t size) {
    return size <= static_cast<size_t>(INT_MAX);
}

} // namespace

// A plain memset of memory that is not read again may be optimized away; OPENSSL_cleanse is made
// to survive that.
void Wipe(void* data, size_t size) {
    OPENSSL_cleanse(data, size);
}

// Hashes the pieces in order as one continuous message, so "ab" followed by "c" gives the digest
// of "abc", and a count of 0 gives the digest of the empty message.
bool Sha256(const ByteRange* pieces, size_t count, uint8_t out[kSha256Size]) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) {
        return false;
    }
    bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    // A failed step ends the loop but not the function, so the context is still freed below.
    for (size_t i = 0; ok && i < count; ++i) {
        ok = EVP_DigestUpdate(context, pieces[i].data, pieces[i].size) == 1;
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, out, &length) == 1 && length == kSha256Size;
    EVP_MD_CTX_free(context);
    return ok;
}

// Authenticates the pieces as one message, joined as in Sha256: their boundaries leave no trace in
// the result, so a caller who needs them told apart has to encode the lengths.
bool HmacSha256(const void* key, size_t keySize, const ByteRange* pieces, size_t count,
                uint8_t out[kSha256Size]) {
    // Fetched per call and freed: a module that caches it could not give it back when unloaded.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) {
        return false;
    }
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac); // the context holds its own reference
    if (!context) {
        return false;
    }
    char digest[] = "SHA256";
    // The size 0 makes OpenSSL take the length from the terminated string. The end entry is
    // required, since the array carries no count.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is a valid HMAC key; hand OpenSSL a real address for it.
    static const uint8_t kEmpty = 0;
    bool ok = EVP_MAC_init(context, keySize ? static_cast<const uint8_t*>(key) : &kEmpty, keySize,
                           params) == 1;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = EVP_MAC_update(context, static_cast<const uint8_t*>(pieces[i].data), pieces[i].size) ==
             1;
    }
    size_t length = 0;
    ok = ok && EVP_MAC_final(context, out, &length, kSha256Size) == 1 && length == kSha256Size;
    EVP_MAC_CTX_free(context);
    return ok;
}

// ---- AES-256-GCM -------------------------------------------------------------------------------

struct Aes256Gcm::State {
    // One context per direction, so Seal and Open each keep a ready key schedule. The free calls
    // accept null, which lets SetKey delete a half-built State.
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    ~State() {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
    }
};

Aes256Gcm::Aes256Gcm() = default;
Aes256Gcm::~Aes256Gcm() {
    delete m_state;
}

// SetKey stores a state only after both contexts have taken the key, so a non-null pointer means
// both directions are ready.
bool Aes256Gcm::HasKey() const {
    return m_state != nullptr;
}

// The old key is dropped first: a failed call leaves the object with no key rather than the
// previous one, and Seal and Open then return false until a later call succeeds.
bool Aes256Gcm::SetKey(const uint8_t key[kKeySize]) {
    delete m_state;
    m_state = nullptr;
    auto* state = new (std::nothrow) State();
    if (!state) {
        return false;
    }
    state->encrypt = EVP_CIPHER_CTX_new();
    state->decrypt = EVP_CIPHER_CTX_new();
    // The key schedule is made once per context; each message only sets its nonce.
    bool ok = state->encrypt && state->decrypt &&
              EVP_EncryptInit_ex(state->encrypt, EVP_aes_256_gcm(), nullptr, key, nullptr) == 1 &&
              EVP_DecryptInit_ex(state->decrypt, EVP_aes_256_gcm(), nullptr, key, nullptr) == 1;
    if (!ok) {
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

// Encrypts one message in the order GCM requires: nonce, additional data, plain text, final step,
// tag. The cipher text is as long as the plain text, so out needs size bytes. A nonce must not be
// used twice under one key. Each call changes the shared encrypt context, so calls on one object
// must not overlap.
bool Aes256Gcm::Seal(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize,
                     const void* plain, size_t size, void* out, uint8_t tag[kTagSize]) {
    if (!m_state || !FitsInt(size) || !FitsInt(aadSize)) {
        return false;
    }
    EVP_CIPHER_CTX* context = m_state->encrypt;
    int length = 0;
    // Null cipher and key keep what SetKey installed. Setting the nonce also restarts the message,
    // so a call that stopped halfway leaves nothing behind for the next one.
    if (EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, nonce) != 1) {
        return false;
    }
    // A null output pointer marks the input as additional data, which is authenticated but not
    // encrypted.
    if (aadSize && EVP_EncryptUpdate(context, nullptr, &length, static_cast<const uint8_t*>(aad),
                                     static_cast<int>(aadSize)) != 1) {
        return false;
    }
    if (size &&
        EVP_EncryptUpdate(context, static_cast<uint8_t*>(out), &length,
                          static_cast<const uint8_t*>(plain), static_cast<int>(size)) != 1) {
        return false;
    }
    int tail = 0;
    // The additional data update also writes length. With 16 bytes of it and no plain text, length
    // is still 16 here, so the offset has to be forced to 0.
    if (EVP_EncryptFinal_ex(context, static_cast<uint8_t*>(out) + (size ? length : 0), &tail) !=
        1) {
        return false;
    }
    // The tag exists only once the final step has run.
    return EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
}

// Mirrors Seal with the decrypt context. Plain text is written to out before the tag is checked,
// so after false the caller must discard whatever out holds.
bool Aes256Gcm::Open(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize,
                     const void* cipherText, size_t size, const uint8_t tag[kTagSize], void* out) {
    if (!m_state || !FitsInt(size) || !FitsInt(aadSize)) {
        return false;
    }
    EVP_CIPHER_CTX* context = m_state->decrypt;
    int length = 0;
    if (EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, nonce) != 1) {
        return false;
    }
    if (aadSize && EVP_DecryptUpdate(context, nullptr, &length, static_cast<const uint8_t*>(aad),
                                     static_cast<int>(aadSize)) != 1) {
        return false;
    }
    if (size &&
        EVP_DecryptUpdate(context, static_cast<uint8_t*>(out), &length,
                          static_cast<const uint8_t*>(cipherText), static_cast<int>(size)) != 1) {
        return false;
    }
    // The control call takes a non-const pointer, hence the copy. The expected tag must be set
    // before the final step, which compares it.
    uint8_t expected[kTagSize];
    std::memcpy(expected, tag, kTagSize);
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), expected) !=
        1) {
        return false;
    }
    int tail = 0;
    // Fails when the key, nonce, additional data, cipher text or tag differs from what Seal used.
    return EVP_DecryptFinal_ex(context, static_cast<uint8_t*>(out) + (size ? length : 0), &tail) ==
           1;
}

// ---- ECDH P-256 --------------------------------------------------------------------------------

namespace {

// Shared by KeyFromData and Generate, so generated, imported and peer keys belong to the same
// group, as derivation needs.
char kGroupName[] = "prime256v1";

// A key of the group from its encoded public point, and the private scalar when given.
EVP_PKEY* KeyFromData(const uint8_t publicKey[EcdhP256::kPublicKeySize],
                      const uint8_t* privateKey) {
    if (publicKey[0] != 0x04) {
        return nullptr; // only the uncompressed form travels
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (!context) {
        return nullptr;
    }
    BIGNUM* scalar =
        privateKey ? BN_bin2bn(privateKey, EcdhP256::kPrivateKeySize, nullptr) : nullptr;
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    // A null scalar is fine only when no private key was given; otherwise the conversion failed,
    // and going on would drop the private half.
    if (builder && (!privateKey || scalar) &&
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, publicKey,
                                         EcdhP256::kPublicKeySize) == 1 &&
        (!scalar || OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, scalar) == 1)) {
        params = OSSL_PARAM_BLD_to_param(builder);
    }
    if (params && EVP_PKEY_fromdata_init(context) == 1) {
        // The outcome is read from key, which stays null on failure and which the callers test.
        EVP_PKEY_fromdata(context, &key, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params);
    }
    // Success and failure both end here, as these calls accept null. The builder refers to the
    // scalar until the parameters are made, so it cannot be freed earlier; BN_clear_free also
    // overwrites it.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_clear_free(scalar);
    EVP_PKEY_CTX_free(context);
    return key;
}

} // namespace

struct EcdhP256::State {
    EVP_PKEY* key = nullptr;
    ~State() { EVP_PKEY_free(key); }
};

EcdhP256::EcdhP256() = default;
EcdhP256::~EcdhP256() {
    delete m_state;
}

// Any earlier key is gone even if generation fails, and the other methods then return false.
bool EcdhP256::Generate() {
    delete m_state;
    m_state = nullptr;
    auto* state = new (std::nothrow) State();
    if (!state) {
        return false;
    }
    state->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName);
    if (!state->key) {
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

// Needs both halves because KeyFromData builds the key from the encoded point and adds the scalar
// to it. As in Generate, failure leaves no key.
bool EcdhP256::Import(const uint8_t privateKey[kPrivateKeySize],
                      const uint8_t publicKey[kPublicKeySize]) {
    delete m_state;
    m_state = nullptr;
    auto* state = new (std::nothrow) State();
    if (!state) {
        return false;
    }
    state->key = KeyFromData(publicKey, privateKey);
    if (!state->key) {
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

// The check of the first byte holds the output to the form KeyFromData accepts, so it can be fed
// to Import or to a peer's DeriveSecret.
bool EcdhP256::PublicKey(uint8_t out[kPublicKeySize]) const {
    if (!m_state) {
        return false;
    }
    size_t length = 0;
    return EVP_PKEY_get_octet_string_param(m_state->key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out,
                                           kPublicKeySize, &length) == 1 &&
           length == kPublicKeySize && out[0] == 0x04;
}

// Both sides get the same bytes from their own private key and the other's public key. The result
// is the raw shared coordinate, so it should go through a key derivation step before it serves as
// a key.
bool EcdhP256::DeriveSecret(const uint8_t peerPublicKey[kPublicKeySize],
                            uint8_t out[kSecretSize]) const {
    if (!m_state) {
        return false;
    }
    EVP_PKEY* peer = KeyFromData(peerPublicKey, nullptr);
    if (!peer) {
        return false;
    }
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, m_state->key, nullptr);
    // Goes in as the room in out and comes back as the bytes written.
    size_t length = kSecretSize;
    // validate_peer: the peer's point is checked to be a valid point of the group.
    bool ok = context && EVP_PKEY_derive_init(context) == 1 &&
              EVP_PKEY_derive_set_peer_ex(context, peer, 1) == 1 &&
              EVP_PKEY_derive(context, out, &length) == 1 && length == kSecretSize;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    return ok;
}

} // namespace tarvex::platform::crypto
