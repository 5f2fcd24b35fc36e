// The primitives from BCrypt (CNG). One exception: the ECDH secret. Windows derives it with
// BCryptSecretAgreement and BCryptDeriveKey; Wine 8 generates, exports and imports P-256 keys but
// has neither of those two (both are stubs that report success or an internal error). Where the
// system cannot derive the secret, it is computed by libgcrypt (statically linked) from the
// private scalar that BCrypt exports, so the key pair still comes from the system's generator.
#include "platform/Crypto.h"

#include <windows.h>
#include <bcrypt.h>
#include <gcrypt.h>

#include <climits>
#include <cstring>
#include <new>

// The raw secret's KDF name; older mingw-w64 headers lack it.
#ifndef BCRYPT_KDF_RAW_SECRET
#define BCRYPT_KDF_RAW_SECRET L"TRUNCATE"
#endif

namespace tarvex::platform::crypto {

namespace {

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and so read as negative.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// The algorithm providers, opened once per process and kept: opening one is costly, and a
// provider handle may be shared by every thread.
struct Providers {
    // Null in one of these means that algorithm could not be opened; the users of the handle then
    // fail rather than fall back to another.
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    BCRYPT_ALG_HANDLE hmacSha256 = nullptr;
    BCRYPT_ALG_HANDLE aesGcm = nullptr;
    BCRYPT_ALG_HANDLE ecdhP256 = nullptr;

    // A failed open is put back to null and the next one is still tried, so one missing algorithm
    // does not disable the others.
    Providers() {
        if (!Succeeded(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            sha256 = nullptr;
        }
        // HMAC is chosen when the provider is opened, not per hash, which is why SHA-256 is opened
        // twice.
        if (!Succeeded(BCryptOpenAlgorithmProvider(&hmacSha256, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                   BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            hmacSha256 = nullptr;
        }
        if (Succeeded(BCryptOpenAlgorithmProvider(&aesGcm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            // Keys take their chaining mode from the provider, so GCM has to be set before SetKey
            // creates one. If it is refused the provider is dropped, because its keys would
            // otherwise run in the default mode, CBC. The size is in bytes and includes the
            // terminator.
            if (!Succeeded(BCryptSetProperty(
                    aesGcm, BCRYPT_CHAINING_MODE,
                    reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                    sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
                BCryptCloseAlgorithmProvider(aesGcm, 0);
                aesGcm = nullptr;
            }
        } else {
            aesGcm = nullptr;
        }
        if (!Succeeded(
                BCryptOpenAlgorithmProvider(&ecdhP256, BCRYPT_ECDH_P256_ALGORITHM, nullptr, 0))) {
            ecdhP256 = nullptr;
        }
    }
    // Kept until the process ends: a module may be unloaded while another still uses them.
};

// The first call opens the providers; the language makes other threads wait until that is
// finished.
const Providers& GetProviders() {
    static const Providers providers;
    return providers;
}

// BCrypt takes lengths as 32-bit ULONG. Without this check a cast would cut the value: 0x100000010
// bytes would become 16.
bool FitsUlong(size_t size) {
    return size <= static_cast<size_t>(ULONG_MAX);
}

PUCHAR Bytes(const void* data) {
    return static_cast<PUCHAR>(const_cast<void*>(data));
}

// Hashes the pieces in order as one message, so "ab" and "c" give the same digest as "abc"; a
// caller that needs the boundaries to count must put lengths into the data. A null key means a
// plain hash, a non-null one HMAC, and it has to match how the provider was opened. No pieces give
// the digest of the empty message.
bool HashPieces(BCRYPT_ALG_HANDLE algorithm, const void* key, size_t keySize,
                const ByteRange* pieces, size_t count, uint8_t out[kSha256Size]) {
    if (!algorithm || !FitsUlong(keySize)) {
        return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    static uint8_t emptyKey = 0;
    // An empty key still goes in as a non-null pointer, to a byte that is not read. The null hash
    // object lets BCrypt allocate its own, which BCryptDestroyHash frees.
    if (!Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                    key ? Bytes(keySize ? key : &emptyKey) : nullptr,
                                    static_cast<ULONG>(keySize), 0))) {
        return false;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        const uint8_t* data = static_cast<const uint8_t*>(pieces[i].data);
        size_t left = pieces[i].size;
        while (ok && left > 0) {
            // A piece larger than a ULONG is fed in parts: 5 GiB goes in as 4294967295 bytes and
            // then 1073741825.
            ULONG chunk = left > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(left);
            ok = Succeeded(BCryptHashData(hash, Bytes(data), chunk, 0));
            data += chunk;
            left -= chunk;
        }
    }
    // After a failed update the digest is not finished, but the hash object is still destroyed
    // below.
    ok = ok && Succeeded(BCryptFinishHash(hash, out, kSha256Size, 0));
    BCryptDestroyHash(hash);
    return ok;
}

} // namespace

void Wipe(void* data, size_t size) {
    // Unlike a plain memset, this is not optimized away when the buffer is not read again.
    SecureZeroMemory(data, size);
}

bool Sha256(const ByteRange* pieces, size_t count, uint8_t out[kSha256Size]) {
    return HashPieces(GetProviders().sha256, nullptr, 0, pieces, count, out);
}

bool HmacSha256(const void* key, size_t keySize, const ByteRange* pieces, size_t count,
                uint8_t out[kSha256Size]) {
    static const uint8_t kEmpty = 0;
    // HashPieces reads a null key as "no key", so a null pointer is replaced here to stay on the
    // HMAC path. A null key must therefore come with keySize 0.
    return HashPieces(GetProviders().hmacSha256, key ? key : &kEmpty, keySize, pieces, count, out);
}

// ---- AES-256-GCM -------------------------------------------------------------------------------

struct Aes256Gcm::State {
    // Owned by this State; deleting the State destroys the key.
    BCRYPT_KEY_HANDLE key = nullptr;
    ~State() {
        if (key) {
            BCryptDestroyKey(key);
        }
    }
};

Aes256Gcm::Aes256Gcm() = default;
Aes256Gcm::~Aes256Gcm() {
    delete m_state;
}

bool Aes256Gcm::HasKey() const {
    return m_state != nullptr;
}

// Replaces the key. The old one goes first, so after a failure the object has no key at all and
// HasKey returns false, instead of silently continuing with the old key.
bool Aes256Gcm::SetKey(const uint8_t key[kKeySize]) {
    delete m_state;
    m_state = nullptr;
    BCRYPT_ALG_HANDLE algorithm = GetProviders().aesGcm;
    if (!algorithm) {
        return false;
    }
    auto* state = new (std::nothrow) State();
    if (!state) {
        return false;
    }
    if (!Succeeded(BCryptGenerateSymmetricKey(algorithm, &state->key, nullptr, 0, Bytes(key),
                                              kKeySize, 0))) {
        // Keeps the destructor from destroying a handle that was not created.
        state->key = nullptr;
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

namespace {

// The mode information of one message. BCrypt wants writable pointers even for inputs.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO ModeInfo(const uint8_t* nonce, const void* aad,
                                               size_t aadSize, const uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // Clears the structure and fills in its size and version, so it must run before the fields are
    // set. The structure holds pointers only: nonce, aad and tag must stay valid until the cipher
    // call returns.
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = Bytes(nonce);
    info.cbNonce = Aes256Gcm::kNonceSize;
    info.pbAuthData = aadSize ? Bytes(aad) : nullptr;
    info.cbAuthData = static_cast<ULONG>(aadSize);
    info.pbTag = Bytes(tag);
    info.cbTag = Aes256Gcm::kTagSize;
    return info;
}

} // namespace

// Encrypts size bytes into the same number of bytes at out and puts the tag in its own array. The
// nonce is not checked for reuse here: under one key the caller must not use it twice, or GCM
// loses both secrecy and authenticity.
bool Aes256Gcm::Seal(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize,
                     const void* plain, size_t size, void* out, uint8_t tag[kTagSize]) {
    if (!m_state || !FitsUlong(size) || !FitsUlong(aadSize)) {
        return false;
    }
    // The tag passes through a const parameter, but BCryptEncrypt writes it; the array behind it
    // is the caller's writable one.
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, aad, aadSize, tag);
    uint8_t none = 0;
    ULONG written = 0;
    // With a null output pointer BCrypt only reports the size it needs, so an empty message would
    // get no tag. The dummy byte prevents that. The separate IV argument stays null because the
    // nonce travels in info.
    NTSTATUS status = BCryptEncrypt(
        m_state->key, size ? Bytes(plain) : &none, static_cast<ULONG>(size), &info, nullptr, 0,
        size ? static_cast<PUCHAR>(out) : &none, static_cast<ULONG>(size), &written, 0);
    return Succeeded(status) && written == size;
}

// Needs the same key, nonce and aad that Seal was given. On false, the contents of out must not be
// used. An empty message still has its tag checked, again thanks to the dummy byte.
bool Aes256Gcm::Open(const uint8_t nonce[kNonceSize], const void* aad, size_t aadSize,
                     const void* cipherText, size_t size, const uint8_t tag[kTagSize], void* out) {
    if (!m_state || !FitsUlong(size) || !FitsUlong(aadSize)) {
        return false;
    }
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = ModeInfo(nonce, aad, aadSize, tag);
    uint8_t none = 0;
    ULONG written = 0;
    // STATUS_AUTH_TAG_MISMATCH when the tag does not match.
    NTSTATUS status = BCryptDecrypt(
        m_state->key, size ? Bytes(cipherText) : &none, static_cast<ULONG>(size), &info, nullptr, 0,
        size ? static_cast<PUCHAR>(out) : &none, static_cast<ULONG>(size), &written, 0);
    return Succeeded(status) && written == size;
}

// ---- ECDH P-256 --------------------------------------------------------------------------------

namespace {

// P-256 coordinates and scalars are 256 bits. A public key is thus 1 + 32 + 32 = 65 bytes: the
// marker 0x04, X, Y.
constexpr size_t kCoordinate = 32;

// BCRYPT_ECCKEY_BLOB followed by X, Y (and d for a private blob), big-endian.
struct PublicBlob {
    // Two ULONGs followed by bytes leave no padding, so sizeof is the exact blob length: 8 + 64 =
    // 72 here and 8 + 96 = 104 for the private blob. The imports pass it and the exports compare
    // against it.
    BCRYPT_ECCKEY_BLOB header;
    uint8_t xy[2 * kCoordinate];
};
struct PrivateBlob {
    BCRYPT_ECCKEY_BLOB header;
    uint8_t xyd[3 * kCoordinate];
};

// Accepts only the uncompressed form, marked 0x04. The caller owns the returned key and must
// destroy it; null means the point was refused.
BCRYPT_KEY_HANDLE ImportPublic(const uint8_t point[EcdhP256::kPublicKeySize]) {
    if (point[0] != 0x04) {
        return nullptr;
    }
    PublicBlob blob;
    blob.header.dwMagic = BCRYPT_ECDH_PUBLIC_P256_MAGIC;
    blob.header.cbKey = kCoordinate;
    std::memcpy(blob.xy, point + 1, sizeof blob.xy);
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!Succeeded(BCryptImportKeyPair(GetProviders().ecdhP256, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                       &key, reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0))) {
        return nullptr;
    }
    return key;
}

// libgcrypt is made ready once per process before its first use.
bool GcryptReady() {
    static const bool ready = [] {
        // This call also initializes the library, so it must come before the others. It returns
        // null if the linked library is older than the headers.
        if (!gcry_check_version(GCRYPT_VERSION)) {
            return false;
        }
        // Must precede the end of initialization. Without the secure pool, the numbers below live
        // in ordinary heap memory.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// The X coordinate of scalar * peer, by libgcrypt's curve arithmetic. The peer's point is checked
// first: both coordinates below the field prime and the point on the curve (P-256 has cofactor 1,
// so that is all an invalid-curve attack needs refused), and the product not at infinity.
bool GcryptSharedX(const uint8_t scalar[EcdhP256::kPrivateKeySize],
                   const uint8_t peer[EcdhP256::kPublicKeySize], uint8_t out[kCoordinate]) {
    if (!GcryptReady() || peer[0] != 0x04) {
        return false;
    }
    gcry_ctx_t curve = nullptr;
    if (gcry_mpi_ec_new(&curve, nullptr, "NIST P-256") != 0) {
        return false;
    }
    gcry_mpi_t x = nullptr;
    gcry_mpi_t y = nullptr;
    gcry_mpi_t d = nullptr;
    // The last argument asks for a copy, which is why prime is released separately from the curve.
    gcry_mpi_t prime = gcry_mpi_ec_get_mpi("p", curve, 1);
    gcry_mpi_t one = gcry_mpi_set_ui(nullptr, 1);
    gcry_mpi_point_t point = gcry_mpi_point_new(0);
    gcry_mpi_point_t product = gcry_mpi_point_new(0);
    gcry_mpi_t productX = gcry_mpi_new(0);
    bool ok = false;
    // The chain stops at the first failure. Numbers not yet scanned stay null, which the release
    // calls at the end accept.
    if (prime && one && point && product && productX &&
        gcry_mpi_scan(&x, GCRYMPI_FMT_USG, peer + 1, kCoordinate, nullptr) == 0 &&
        gcry_mpi_scan(&y, GCRYMPI_FMT_USG, peer + 1 + kCoordinate, kCoordinate, nullptr) == 0 &&
        gcry_mpi_scan(&d, GCRYMPI_FMT_USG, scalar, kCoordinate, nullptr) == 0 &&
        gcry_mpi_cmp(x, prime) < 0 && gcry_mpi_cmp(y, prime) < 0) {
        // Points are projective; with Z = 1, X and Y are the affine coordinates themselves.
        gcry_mpi_point_set(point, x, y, one);
        if (gcry_mpi_ec_curve_point(point, curve)) {
            gcry_mpi_ec_mul(product, d, point, curve);
            size_t length = 0;
            uint8_t buffer[kCoordinate];
            // Fails for the point at infinity, which has no affine form; this is where such a
            // product is refused. Y is not needed.
            if (gcry_mpi_ec_get_affine(productX, nullptr, product, curve) == 0 &&
                gcry_mpi_print(GCRYMPI_FMT_USG, buffer, sizeof buffer, &length, productX) == 0 &&
                length <= kCoordinate) {
                // Leading zero bytes are not printed: right-align into the fixed width.
                std::memset(out, 0, kCoordinate - length);
                // For an X with 31 significant bytes, out[0] is zero and the value starts at
                // out[1].
                std::memcpy(out + (kCoordinate - length), buffer, length);
                ok = true;
            }
            Wipe(buffer, sizeof buffer);
        }
    }
    gcry_mpi_release(productX);
    gcry_mpi_point_release(product);
    gcry_mpi_point_release(point);
    gcry_mpi_release(one);
    gcry_mpi_release(prime);
    gcry_mpi_release(d);
    gcry_mpi_release(y);
    gcry_mpi_release(x);
    gcry_ctx_release(curve);
    return ok;
}

} // namespace

struct EcdhP256::State {
    BCRYPT_KEY_HANDLE key = nullptr;
    ~State() {
        if (key) {
            BCryptDestroyKey(key);
        }
    }
};

EcdhP256::EcdhP256() = default;
EcdhP256::~EcdhP256() {
    delete m_state;
}

// As in SetKey, the old pair is dropped first and m_state is set only once the new one is
// complete.
bool EcdhP256::Generate() {
    delete m_state;
    m_state = nullptr;
    BCRYPT_ALG_HANDLE algorithm = GetProviders().ecdhP256;
    auto* state = algorithm ? new (std::nothrow) State() : nullptr;
    if (!state) {
        return false;
    }
    // The pair cannot be used or exported until it is finalized.
    if (!Succeeded(BCryptGenerateKeyPair(algorithm, &state->key, 256, 0)) ||
        !Succeeded(BCryptFinalizeKeyPair(state->key, 0))) {
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

// Takes the public key in the form PublicKey writes, since the blob needs X and Y in front of the
// scalar.
bool EcdhP256::Import(const uint8_t privateKey[kPrivateKeySize],
                      const uint8_t publicKey[kPublicKeySize]) {
    delete m_state;
    m_state = nullptr;
    BCRYPT_ALG_HANDLE algorithm = GetProviders().ecdhP256;
    // One null test then covers a missing provider, a wrong marker and failed allocation.
    auto* state = algorithm && publicKey[0] == 0x04 ? new (std::nothrow) State() : nullptr;
    if (!state) {
        return false;
    }
    PrivateBlob blob;
    blob.header.dwMagic = BCRYPT_ECDH_PRIVATE_P256_MAGIC;
    blob.header.cbKey = kCoordinate;
    std::memcpy(blob.xyd, publicKey + 1, 2 * kCoordinate);
    std::memcpy(blob.xyd + 2 * kCoordinate, privateKey, kCoordinate);
    NTSTATUS status = BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPRIVATE_BLOB, &state->key,
                                          reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0);
    // Wiped before the status is looked at, so the scalar leaves the stack on both paths.
    Wipe(&blob, sizeof blob);
    if (!Succeeded(status)) {
        state->key = nullptr;
        delete state;
        return false;
    }
    m_state = state;
    return true;
}

bool EcdhP256::PublicKey(uint8_t out[kPublicKeySize]) const {
    if (!m_state) {
        return false;
    }
    PublicBlob blob;
    ULONG written = 0;
    if (!Succeeded(BCryptExportKey(m_state->key, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                   reinterpret_cast<PUCHAR>(&blob), sizeof blob, &written, 0)) ||
        written != sizeof blob || blob.header.cbKey != kCoordinate) {
        return false;
    }
    out[0] = 0x04;
    std::memcpy(out + 1, blob.xy, sizeof blob.xy);
    return true;
}

// Both routes give the X coordinate, most significant byte first, so two sides agree even if they
// took different routes. It is the raw value; turning it into keys is left to the caller.
bool EcdhP256::DeriveSecret(const uint8_t peerPublicKey[kPublicKeySize],
                            uint8_t out[kSecretSize]) const {
    if (!m_state) {
        return false;
    }
    // The system's import refuses a point that is not on the curve.
    BCRYPT_KEY_HANDLE peer = ImportPublic(peerPublicKey);
    if (!peer) {
        return false;
    }
    bool ok = false;
    BCRYPT_SECRET_HANDLE secret = nullptr;
    if (Succeeded(BCryptSecretAgreement(m_state->key, peer, &secret, 0))) {
        ULONG written = 0;
        uint8_t raw[kSecretSize];
        // The length check catches a stub that reports success without writing: written would
        // still be 0.
        if (Succeeded(BCryptDeriveKey(secret, BCRYPT_KDF_RAW_SECRET, nullptr, raw, sizeof raw,
                                      &written, 0)) &&
            written == kSecretSize) {
            // The raw secret comes least significant byte first.
            for (size_t i = 0; i < kSecretSize; ++i) {
                // The last raw byte, raw[31], becomes out[0].
                out[i] = raw[kSecretSize - 1 - i];
            }
            ok = true;
        }
        Wipe(raw, sizeof raw);
        BCryptDestroySecret(secret);
    }
    BCryptDestroyKey(peer);
    if (ok) {
        return true;
    }
    // The system cannot derive the secret (Wine 8): compute it from the exported scalar.
    PrivateBlob blob;
    ULONG written = 0;
    if (!Succeeded(BCryptExportKey(m_state->key, nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                   reinterpret_cast<PUCHAR>(&blob), sizeof blob, &written, 0)) ||
        written != sizeof blob || blob.header.cbKey != kCoordinate) {
        // A failed export may already have written part of the key.
        Wipe(&blob, sizeof blob);
        return false;
    }
    // The scalar follows X and Y, at offset 64.
    ok = GcryptSharedX(blob.xyd + 2 * kCoordinate, peerPublicKey, out);
    Wipe(&blob, sizeof blob);
    return ok;
}

} // namespace tarvex::platform::crypto
