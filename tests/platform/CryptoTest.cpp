// Known-answer tests of the platform's primitives: the published vectors must come out of both
// backends (OpenSSL on Linux, BCrypt under Wine) byte for byte.
#include "platform/Crypto.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarvex::platform::crypto {
namespace {

// Reads two hex digits per byte, so "0b1f" gives {0x0b, 0x1f}. The text must hold pairs of digits
// without blanks or a prefix; std::stoi throws on a pair that holds no number, which fails the
// test.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Repeat(uint8_t value, size_t count) {
    return std::vector<uint8_t>(count, value);
}

// ---- SHA-256 -------------------------------------------------------------------------------

TEST(CryptoSha256, PublishedDigests) {
    // The length of the last message matters: 56 characters plus SHA-256's 0x80 marker and 8-byte
    // length make 65 bytes, one more than a 64-byte block, so the padding runs into a second
    // block.
    struct Case {
        std::vector<uint8_t> message;
        const char* digest;
    } cases[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        // An empty vector may give a null data() here, so the empty message also covers a range
        // with no address behind it.
        ByteRange piece{c.message.data(), c.message.size()};
        uint8_t digest[kSha256Size];
        ASSERT_TRUE(Sha256(&piece, 1, digest));
        EXPECT_EQ(std::vector<uint8_t>(digest, digest + kSha256Size), Hex(c.digest));
    }
}

// A message handed over in pieces hashes as the whole.
TEST(CryptoSha256, PiecesHashAsTheirConcatenation) {
    std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Pieces of 5, 0 and 51 bytes. The empty one in the middle must add nothing and must not end
    // the message early.
    ByteRange pieces[] = {
        {text.data(), 5}, {text.data() + 5, 0}, {text.data() + 5, text.size() - 5}};
    uint8_t digest[kSha256Size];
    ASSERT_TRUE(Sha256(pieces, 3, digest));
    EXPECT_EQ(std::vector<uint8_t>(digest, digest + kSha256Size),
              Hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

// ---- HMAC-SHA256, RFC 4231 ------------------------------------------------------------------

struct HmacCase {
    const char* name;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* mac;
};

class CryptoHmacRfc4231 : public testing::TestWithParam<HmacCase> {};

TEST_P(CryptoHmacRfc4231, MatchesTheRfc) {
    const HmacCase& c = GetParam();
    // Split in two pieces to cover the piecewise path as well.
    size_t half = c.data.size() / 2;
    // The second length is the remainder and not half again, so an odd size would lose no byte; 28
    // bytes of data go in as 14 and 14.
    ByteRange pieces[] = {{c.data.data(), half}, {c.data.data() + half, c.data.size() - half}};
    uint8_t mac[kSha256Size];
    ASSERT_TRUE(HmacSha256(c.key.data(), c.key.size(), pieces, 2, mac));
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + kSha256Size), Hex(c.mac));
}

// Both ends are included: Counting(0x01, 0x19) gives the 25 bytes 0x01 to 0x19.
std::vector<uint8_t> Counting(uint8_t from, uint8_t to) {
    std::vector<uint8_t> bytes;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never pass an upper end
    // of 0xff.
    for (int b = from; b <= to; ++b) {
        bytes.push_back(static_cast<uint8_t>(b));
    }
    return bytes;
}

// HMAC works on 64-byte blocks. Keys of 4, 20 and 25 bytes are padded with zeros to a block, while
// the 131-byte keys are first hashed to 32 bytes, a separate path. The RFC's case 5 truncates the
// result to 128 bits and has no row, as the test compares all kSha256Size bytes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, CryptoHmacRfc4231,
    testing::Values(
        HmacCase{"case1", Repeat(0x0b, 20), Bytes("Hi There"),
                 "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        HmacCase{"case2", Bytes("Jefe"), Bytes("what do ya want for nothing?"),
                 "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        HmacCase{"case3", Repeat(0xaa, 20), Repeat(0xdd, 50),
                 "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        HmacCase{"case4", Counting(0x01, 0x19), Repeat(0xcd, 50),
                 "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        HmacCase{"case6_key_longer_than_a_block", Repeat(0xaa, 131),
                 Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
                 "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        HmacCase{"case7_key_and_data_longer_than_a_block", Repeat(0xaa, 131),
                 Bytes("This is a test using a larger than block-size key and a larger than "
                       "block-size data. The key needs to be hashed before being used by the HMAC "
                       "algorithm."),
                 "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"}),
    [](const testing::TestParamInfo<HmacCase>& info) { return std::string(info.param.name); });

// ---- AES-256-GCM, the test vectors published with GCM by McGrew and Viega ---------------------

struct GcmCase {
    const char* name;
    const char* key;
    const char* nonce;
    const char* aad;
    // GCM adds no padding, so plain and cipher of a case have the same length; the test sizes its
    // output buffers by that rule.
    const char* plain;
    const char* cipher;
    const char* tag;
};

class CryptoAes256GcmVectors : public testing::TestWithParam<GcmCase> {};

// Seals first and compares with the published bytes, then opens what was sealed, and last alters
// one input at a time. Each change is undone before the next, or replaced by a fresh value, so
// that every refusal has a single cause.
TEST_P(CryptoAes256GcmVectors, SealsAndOpensAsPublished) {
    const GcmCase& c = GetParam();
    std::vector<uint8_t> key = Hex(c.key);
    std::vector<uint8_t> nonce = Hex(c.nonce);
    std::vector<uint8_t> aad = Hex(c.aad);
    std::vector<uint8_t> plain = Hex(c.plain);
    Aes256Gcm gcm;
    // SetKey gets no length, so a case's key has to be 64 hex digits, the 32 bytes of an AES-256
    // key.
    ASSERT_TRUE(gcm.SetKey(key.data()));

    std::vector<uint8_t> sealed(plain.size());
    uint8_t tag[Aes256Gcm::kTagSize];
    ASSERT_TRUE(gcm.Seal(nonce.data(), aad.data(), aad.size(), plain.data(), plain.size(),
                         sealed.data(), tag));
    EXPECT_EQ(sealed, Hex(c.cipher));
    EXPECT_EQ(std::vector<uint8_t>(tag, tag + sizeof tag), Hex(c.tag));

    std::vector<uint8_t> opened(plain.size());
    ASSERT_TRUE(gcm.Open(nonce.data(), aad.data(), aad.size(), sealed.data(), sealed.size(), tag,
                         opened.data()));
    EXPECT_EQ(opened, plain);

    // Any altered bit of tag, text or additional data is caught.
    tag[5] ^= 0x01;
    EXPECT_FALSE(gcm.Open(nonce.data(), aad.data(), aad.size(), sealed.data(), sealed.size(), tag,
                          opened.data()));
    // XOR with the same mask a second time puts the bit back, so the checks that follow run with
    // the right tag.
    tag[5] ^= 0x01;
    // back() on an empty vector is undefined, so a case without text goes without this check.
    if (!sealed.empty()) {
        sealed.back() ^= 0x80;
        EXPECT_FALSE(gcm.Open(nonce.data(), aad.data(), aad.size(), sealed.data(), sealed.size(),
                              tag, opened.data()));
        sealed.back() ^= 0x80;
    }
    if (!aad.empty()) {
        // This byte stays altered, which is why the nonce check below decodes the additional data
        // anew.
        aad[0] ^= 0x02;
        EXPECT_FALSE(gcm.Open(nonce.data(), aad.data(), aad.size(), sealed.data(), sealed.size(),
                              tag, opened.data()));
    }
    // Index 11 is the last byte of the 12-byte nonce. Another nonce gives another key stream and
    // tag mask, so the unchanged tag no longer fits.
    nonce[11] ^= 0x01;
    // The temporary from Hex lives until the end of the whole call, so its pointer stays valid
    // while Open reads it. aad.size() still holds, since altering a byte did not change the
    // length.
    EXPECT_FALSE(gcm.Open(nonce.data(), Hex(c.aad).data(), aad.size(), sealed.data(), sealed.size(),
                          tag, opened.data()));
}

constexpr const char* kKey15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* kPlain15 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
    "25b16aedf5aa0de657ba637b391aafd255";

// The lengths cover the edges of the block size: one 16-byte block, four blocks (64 bytes), and 60
// bytes with 20 bytes of additional data, where the last block holds only 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Vectors, CryptoAes256GcmVectors,
    testing::Values(
        GcmCase{"case13_empty", "0000000000000000000000000000000000000000000000000000000000000000",
                "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        GcmCase{"case14_one_block",
                "0000000000000000000000000000000000000000000000000000000000000000",
                "000000000000000000000000", "", "00000000000000000000000000000000",
                "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmCase{"case15_four_blocks", kKey15, "cafebabefacedbaddecaf888", "", kPlain15,
                "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3d"
                "a7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
                "b094dac5d93471bdec1a502270e3cc6c"},
        GcmCase{"case16_partial_block_and_aad", kKey15, "cafebabefacedbaddecaf888",
                "feedfacedeadbeeffeedfacedeadbeefabaddad2",
                "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532f"
                "cf0e2449a6b525b16aedf5aa0de657ba637b39",
                "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3d"
                "a7b08b1056828838c5f61e6393ba7a0abcc9f662",
                "76fc6ece0f4e1768cddf8853bb2d551b"}),
    [](const testing::TestParamInfo<GcmCase>& info) { return std::string(info.param.name); });

// Sealing in place (output over input) gives the same bytes.
TEST(CryptoAes256Gcm, SealsInPlace) {
    std::vector<uint8_t> key = Hex(kKey15);
    std::vector<uint8_t> nonce = Hex("cafebabefacedbaddecaf888");
    std::vector<uint8_t> buffer = Hex(kPlain15);
    Aes256Gcm gcm;
    ASSERT_TRUE(gcm.SetKey(key.data()));
    uint8_t tag[Aes256Gcm::kTagSize];
    // Input and output are the same address, so an implementation must not read a block again
    // after it has written it.
    ASSERT_TRUE(
        gcm.Seal(nonce.data(), nullptr, 0, buffer.data(), buffer.size(), buffer.data(), tag));
    EXPECT_EQ(buffer, Hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e4"
                          "8590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"));
    ASSERT_TRUE(
        gcm.Open(nonce.data(), nullptr, 0, buffer.data(), buffer.size(), tag, buffer.data()));
    EXPECT_EQ(buffer, Hex(kPlain15));
}

TEST(CryptoAes256Gcm, WithoutKeyEveryCallFails) {
    Aes256Gcm gcm;
    uint8_t nonce[Aes256Gcm::kNonceSize] = {};
    uint8_t tag[Aes256Gcm::kTagSize] = {};
    uint8_t data[4] = {};
    EXPECT_FALSE(gcm.HasKey());
    EXPECT_FALSE(gcm.Seal(nonce, nullptr, 0, data, sizeof data, data, tag));
    EXPECT_FALSE(gcm.Open(nonce, nullptr, 0, data, sizeof data, tag, data));
}

// ---- ECDH P-256, RFC 5903 section 8.1 --------------------------------------------------------

constexpr const char* kInitiatorPrivate =
    "c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433";
// Uncompressed form: the byte 0x04, then x and y of 32 bytes each, 65 bytes in all.
constexpr const char* kInitiatorPublic =
    "04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
    "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3";
constexpr const char* kResponderPrivate =
    "c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53";
constexpr const char* kResponderPublic =
    "04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
    "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab";
// The secret is the x coordinate of the shared point alone, 32 bytes and not yet passed through
// any key derivation.
constexpr const char* kSharedX = "d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de";

// Each side combines its own private key with the other's public key. Both products are the same
// point, so one expected value serves both rounds.
TEST(CryptoEcdhP256, Rfc5903VectorFromBothSides) {
    struct Side {
        const char* privateKey;
        const char* publicKey;
        const char* peer;
    } sides[] = {{kInitiatorPrivate, kInitiatorPublic, kResponderPublic},
                 {kResponderPrivate, kResponderPublic, kInitiatorPublic}};
    for (const Side& side : sides) {
        EcdhP256 key;
        ASSERT_TRUE(key.Import(Hex(side.privateKey).data(), Hex(side.publicKey).data()));
        uint8_t exported[EcdhP256::kPublicKeySize];
        ASSERT_TRUE(key.PublicKey(exported));
        EXPECT_EQ(std::vector<uint8_t>(exported, exported + sizeof exported), Hex(side.publicKey));
        uint8_t secret[EcdhP256::kSecretSize];
        ASSERT_TRUE(key.DeriveSecret(Hex(side.peer).data(), secret));
        EXPECT_EQ(std::vector<uint8_t>(secret, secret + sizeof secret), Hex(kSharedX));
    }
}

TEST(CryptoEcdhP256, FreshPairsAgreeAndDiffer) {
    EcdhP256 a;
    EcdhP256 b;
    ASSERT_TRUE(a.Generate());
    ASSERT_TRUE(b.Generate());
    uint8_t publicA[EcdhP256::kPublicKeySize];
    uint8_t publicB[EcdhP256::kPublicKeySize];
    ASSERT_TRUE(a.PublicKey(publicA));
    ASSERT_TRUE(b.PublicKey(publicB));
    EXPECT_EQ(publicA[0], 0x04);
    // Two independent P-256 keys are equal with a chance of about 1 in 2^256, so equal keys here
    // mean a broken generator.
    EXPECT_NE(std::vector<uint8_t>(publicA, publicA + 65),
              std::vector<uint8_t>(publicB, publicB + 65));
    uint8_t secretA[EcdhP256::kSecretSize];
    uint8_t secretB[EcdhP256::kSecretSize];
    ASSERT_TRUE(a.DeriveSecret(publicB, secretA));
    ASSERT_TRUE(b.DeriveSecret(publicA, secretB));
    EXPECT_EQ(std::vector<uint8_t>(secretA, secretA + 32),
              std::vector<uint8_t>(secretB, secretB + 32));
}

// A peer's key that is not a point of the curve (the invalid-curve attack), not in the
// uncompressed form, or the point at infinity's encoding is refused.
TEST(CryptoEcdhP256, RefusesPeerKeysThatAreNotCurvePoints) {
    EcdhP256 key;
    ASSERT_TRUE(key.Import(Hex(kInitiatorPrivate).data(), Hex(kInitiatorPublic).data()));
    std::vector<uint8_t> offCurve = Hex(kResponderPublic);
    // For one x only y and p - y lie on the curve. The last byte of y goes from 0xab to 0xaa,
    // while p - y would end in 0x54, so the changed point fits neither.
    offCurve.back() ^= 0x01;
    std::vector<uint8_t> compressedTag = Hex(kResponderPublic);
    // 0x02 announces the compressed form, x alone in 33 bytes, though the buffer still holds both
    // coordinates.
    compressedTag[0] = 0x02;
    // With the tag 0x04 this is the point (0, 0). It does not satisfy the curve equation, whose
    // constant term is not zero.
    std::vector<uint8_t> zeros(EcdhP256::kPublicKeySize, 0);
    zeros[0] = 0x04;
    for (const std::vector<uint8_t>* peer : {&offCurve, &compressedTag, &zeros}) {
        uint8_t secret[EcdhP256::kSecretSize];
        EXPECT_FALSE(key.DeriveSecret(peer->data(), secret));
    }
}

TEST(CryptoEcdhP256, WithoutKeyPairEveryCallFails) {
    EcdhP256 key;
    uint8_t out[EcdhP256::kPublicKeySize];
    EXPECT_FALSE(key.PublicKey(out));
    EXPECT_FALSE(key.DeriveSecret(Hex(kResponderPublic).data(), out));
}

// Checks the result only, not the time taken. With both arrays zero, one byte at a time is made to
// differ and then reset, so a comparison that skips a position, such as the last one, fails at
// that index.
TEST(CryptoConstantTimeEqual, ComparesEveryByte) {
    uint8_t a[32] = {};
    uint8_t b[32] = {};
    EXPECT_TRUE(ConstantTimeEqual(a, b, sizeof a));
    for (size_t i = 0; i < sizeof a; ++i) {
        b[i] = 0x40;
        EXPECT_FALSE(ConstantTimeEqual(a, b, sizeof a)) << i;
        b[i] = 0;
    }
}

} // namespace
} // namespace tarvex::platform::crypto
