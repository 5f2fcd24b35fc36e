// RC4 through the library against published test vectors: keys from a key file, the keystream read
// by encrypting zeros, at the start and at later offsets.
#include "KestrelHarness.h"

namespace tarvex::cipher::test {
namespace {

struct KeystreamBlock {
    // Counted in bytes from the start of the keystream; offset + 16 must not exceed kVectorSpan,
    // or the slices in the test would run past the end of the buffers.
    size_t offset;
    // 32 hex digits for 16 bytes, compared as text with the output of ToHex, so the letter case
    // has to agree too: the table uses lower case.
    const char* keystream;
};

// A key with the keystream blocks published for it. The number of blocks may differ between keys,
// since the test loops over the ones present: the last key stops at offset 0x0c00, the others go
// on to 0x1000.
struct KeystreamVector {
    // Hex digits: FromHex turns them into the key file's bytes, and the digits themselves end up
    // in the test's name. Ten digits, as in the first entry, make a 5-byte key of 40 bits.
    const char* key;
    std::vector<KeystreamBlock> blocks;
};

// RFC 6229, section 2: keys of 40, 56, 64, 80, 128, 192 and 256 bits, and one more 40-bit key.
const KeystreamVector kRfc6229[] = {
    {"0102030405",
     {{0x0000, "b2396305f03dc027ccc3524a0a1118a8"},
      {0x0010, "6982944f18fc82d589c403a47a0d0919"},
      {0x00f0, "28cb1132c96ce286421dcaadb8b69eae"},
      {0x0100, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {0x01f0, "42b7d0cdd918a8a33dd51781c81f4041"},
      {0x0200, "6459844432a7da923cfb3eb4980661f6"},
      {0x02f0, "ec10327bde2beefd18f9277680457e22"},
      {0x0300, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
      {0x03f0, "45129048e6a0ed0b56b490338f078da5"},
      {0x0400, "30abbcc7c20b01609f23ee2d5f6bb7df"},
      {0x05f0, "3294f744d8f9790507e70f62e5bbceea"},
      {0x0600, "d8729db41882259bee4f825325f5a130"},
      {0x07f0, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
      {0x0800, "cc582f8ba9f265e2b1be9112e975d2d7"},
      {0x0bf0, "f2e30f9bd102ecbf75aaade9bc35c43c"},
      {0x0c00, "ec0e11c479dc329dc8da7968fe965681"},
      {0x0ff0, "068326a2118416d21f9d04b2cd1ca050"},
      {0x1000, "ff25b58995996707e51fbdf08b34d875"}}},
    {"01020304050607",
     {{0x0000, "293f02d47f37c9b633f2af5285feb46b"},
      {0x0010, "e620f1390d19bd84e2e0fd752031afc1"},
      {0x00f0, "914f02531c9218810df60f67e338154c"},
      {0x0100, "d0fdb583073ce85ab83917740ec011d5"},
      {0x01f0, "75f81411e871cffa70b90c74c592e454"},
      {0x0200, "0bb87202938dad609e87a5a1b079e5e4"},
      {0x02f0, "c2911246b612e7e7b903dfeda1dad866"},
      {0x0300, "32828f91502b6291368de8081de36fc2"},
      {0x03f0, "f3b9a7e3b297bf9ad804512f9063eff1"},
      {0x0400, "8ecb67a9ba1f55a5a067e2b026a3676f"},
      {0x05f0, "d2aa902bd42d0d7cfd340cd45810529f"},
      {0x0600, "78b272c96e42eab4c60bd914e39d06e3"},
      {0x07f0, "f4332fd31a079396ee3cee3f2a4ff049"},
      {0x0800, "05459781d41fda7f30c1be7e1246c623"},
      {0x0bf0, "adfd3868b8e51485d5e610017e3dd609"},
      {0x0c00, "ad26581c0c5be45f4cea01db2f3805d5"},
      {0x0ff0, "f3172ceffc3b3d997c85ccd5af1a950c"},
      {0x1000, "e74b0b9731227fd37c0ec08a47ddd8b8"}}},
    {"0102030405060708",
     {{0x0000, "97ab8a1bf0afb96132f2f67258da15a8"},
      {0x0010, "8263efdb45c4a18684ef87e6b19e5b09"},
      {0x00f0, "9636ebc9841926f4f7d1f362bddf6e18"},
      {0x0100, "d0a990ff2c05fef5b90373c9ff4b870a"},
      {0x01f0, "73239f1db7f41d80b643c0c52518ec63"},
      {0x0200, "163b319923a6bdb4527c626126703c0f"},
      {0x02f0, "49d6c8af0f97144a87df21d91472f966"},
      {0x0300, "44173a103b6616c5d5ad1cee40c863d0"},
      {0x03f0, "273c9c4b27f322e4e716ef53a47de7a4"},
      {0x0400, "c6d0e7b226259fa9023490b26167ad1d"},
      {0x05f0, "1fe8986713f07c3d9ae1c163ff8cf9d3"},
      {0x0600, "8369e1a965610be887fbd0c79162aafb"},
      {0x07f0, "0a0127abb44484b9fbef5abcae1b579f"},
      {0x0800, "c2cdadc6402e8ee866e1f37bdb47e42c"},
      {0x0bf0, "26b51ea37df8e1d6f76fc3b66a7429b3"},
      {0x0c00, "bc7683205d4f443dc1f29dda3315c87b"},
      {0x0ff0, "d5fa5a3469d29aaaf83d23589db8c85b"},
      {0x1000, "3fb46e2c8f0f068edce8cdcd7dfc5862"}}},
    {"0102030405060708090a",
     {{0x0000, "ede3b04643e586cc907dc21851709902"},
      {0x0010, "03516ba78f413beb223aa5d4d2df6711"},
      {0x00f0, "3cfd6cb58ee0fdde640176ad0000044d"},
      {0x0100, "48532b21fb6079c9114c0ffd9c04a1ad"},
      {0x01f0, "3e8cea98017109979084b1ef92f99d86"},
      {0x0200, "e20fb49bdb337ee48b8d8dc0f4afeffe"},
      {0x02f0, "5c2521eacd7966f15e056544bea0d315"},
      {0x0300, "e067a7031931a246a6c3875d2f678acb"},
      {0x03f0, "a64f70af88ae56b6f87581c0e23e6b08"},
      {0x0400, "f449031de312814ec6f319291f4a0516"},
      {0x05f0, "bdae85924b3cb1d0a2e33a30c6d79599"},
      {0x0600, "8a0feddbac865a09bcd127fb562ed60a"},
      {0x07f0, "b55a0a5b51a12a8be34899c3e047511a"},
      {0x0800, "d9a09cea3ce75fe39698070317a71339"},
      {0x0bf0, "552225ed1177f44584ac8cfa6c4eb5fc"},
      {0x0c00, "7e82cbabfc95381b080998442129c2f8"},
      {0x0ff0, "1f135ed14ce60a91369d2322bef25e3c"},
      {0x1000, "08b6be45124a43e2eb77953f84dc8553"}}},
    {"0102030405060708090a0b0c0d0e0f10",
     {{0x0000, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {0x0010, "5248c4959014126a6e8a84f11d1a9e1c"},
      {0x00f0, "065902e4b620f6cc36c8589f66432f2b"},
      {0x0100, "d39d566bc6bce3010768151549f3873f"},
      {0x01f0, "b6d1e6c4a5e4771cad79538df295fb11"},
      {0x0200, "c68c1d5c559a974123df1dbc52a43b89"},
      {0x02f0, "c5ecf88de897fd57fed301701b82a259"},
      {0x0300, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
      {0x03f0, "e7a72574f8782ae26aabcf9ebcd66065"},
      {0x0400, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
      {0x05f0, "b40110c4190b5622a96116b0017ed297"},
      {0x0600, "ffa0b514647ec04f6306b892ae661181"},
      {0x07f0, "d03d1bc03cd33d70dff9fa5d71963ebd"},
      {0x0800, "8a44126411eaa78bd51e8d87a8879bf5"},
      {0x0bf0, "fabeb76028ade2d0e48722e46c4615a3"},
      {0x0c00, "c05d88abd50357f935a63c59ee537623"},
      {0x0ff0, "ff38265c1642c1abe8d3c2fe5e572bf8"},
      {0x1000, "a36a4c301ae8ac13610ccbc12256cacc"}}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718",
     {{0x0000, "0595e57fe5f0bb3c706edac8a4b2db11"},
      {0x0010, "dfde31344a1af769c74f070aee9e2326"},
      {0x00f0, "b06b9b1e195d13d8f4a7995c4553ac05"},
      {0x0100, "6bd2378ec341c9a42f37ba79f88a32ff"},
      {0x01f0, "e70bce1df7645adb5d2c4130215c3522"},
      {0x0200, "9a5730c7fcb4c9af51ffda89c7f1ad22"},
      {0x02f0, "0485055fd4f6f0d963ef5ab9a5476982"},
      {0x0300, "591fc66bcda10e452b03d4551f6b62ac"},
      {0x03f0, "2753cc83988afa3e1688a1d3b42c9a02"},
      {0x0400, "93610d523d1d3f0062b3c2a3bbc7c7f0"},
      {0x05f0, "96c248610aadedfeaf8978c03de8205a"},
      {0x0600, "0e317b3d1c73b9e9a4688f296d133a19"},
      {0x07f0, "bdf0e6c3cca5b5b9d533b69c56ada120"},
      {0x0800, "88a218b6e2ece1e6246d44c759d19b10"},
      {0x0bf0, "6866397e95c140534f94263421006e40"},
      {0x0c00, "32cb0a1e9542c6b3b8b398abc3b0f1d5"},
      {0x0ff0, "29a0b8aed54a132324c62e423f54b4c8"},
      {0x1000, "3cb0f3b5020a98b82af9fe154484a168"}}},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
     {{0x0000, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {0x0010, "cfa45c9f7e714b54bdfa80027cb14380"},
      {0x00f0, "114ae344ded71b35f2e60febad727fd8"},
      {0x0100, "02e1e7056b0f623900496422943e97b6"},
      {0x01f0, "91cb93c787964e10d9527d999c6f936b"},
      {0x0200, "49b18b42f8e8367cbeb5ef104ba1c7cd"},
      {0x02f0, "87084b3ba700bade955610672745b374"},
      {0x0300, "e7a7b9e9ec540d5ff43bdb12792d1b35"},
      {0x03f0, "c799b596738f6b018c76c74b1759bd90"},
      {0x0400, "7fec5bfd9f9b89ce6548309092d7e958"},
      {0x05f0, "40f250b26d1f096a4afd4c340a588815"},
      {0x0600, "3e34135c79db010200767651cf263073"},
      {0x07f0, "f656abccf88dd827027b2ce917d464ec"},
      {0x0800, "18b62503bfbc077fbabb98f20d98ab34"},
      {0x0bf0, "8aed95ee5b0dcbfbef4eb21d3a3f52f9"},
      {0x0c00, "625a1ab00ee39a5327346bddb01a9c18"},
      {0x0ff0, "a13a7c79c7e119b5ab0296ab28c300b9"},
      {0x1000, "f3e4c0a2e02d1d01f7f0a74618af2b48"}}},
    {"833222772a",
     {{0x0000, "80ad97bdc973df8a2e879e92a497efda"},
      {0x0010, "20f060c2f2e5126501d3d4fea10d5fc0"},
      {0x00f0, "faa148e99046181fec6b2085f3b20ed9"},
      {0x0100, "f0daf5bab3d596839857846f73fbfe5a"},
      {0x01f0, "1c7e2fc4639232fe297584b296996bc8"},
      {0x0200, "3db9b249406cc8edffac55ccd322ba12"},
      {0x02f0, "e4f9f7e0066154bbd125b745569bc897"},
      {0x0300, "75d5ef262b44c41a9cf63ae14568e1b9"},
      {0x03f0, "6da453dbf81e82334a3d8866cb50a1e3"},
      {0x0400, "7828d074119cab5c22b294d7a9bfa0bb"},
      {0x05f0, "adb89cea9a15fbe617295bd04b8ca05c"},
      {0x0600, "6251d87fd4aaae9a7e4ad5c217d3f300"},
      {0x07f0, "e7119bd6dd9b22afe8f89585432881e2"},
      {0x0800, "785b60fd7ec4e9fcb6545f350d660fab"},
      {0x0bf0, "afecc037fdb7b0838eb3d70bcd268382"},
      {0x0c00, "dbc1a7b49d57358cc9fa6d61d73b7cf0"}}},
};

// The number of bytes generated for each key: the highest offset in the table, 0x1000, plus the 16
// bytes of its block gives 0x1010, or 4112. A block at a higher offset needs a larger value here.
constexpr size_t kVectorSpan = 0x1010;

class Rfc6229Test : public ::testing::TestWithParam<KeystreamVector> {};

TEST_P(Rfc6229Test, KeystreamMatchesAtEveryPublishedOffset) {
    const KeystreamVector& vector = GetParam();
    // The order of these objects matters when the test ends: locals are destroyed in reverse, so
    // the streams are closed while kestrel still exists, and kestrel goes before its directory is
    // removed. On Windows a library file that is still loaded cannot be deleted.
    ScratchDirectory directory;
    KestrelCopy kestrel(directory.Path());
    // The key file must be in place before Load, because the library reads it when it is loaded;
    // CreateStream would otherwise give null for want of a key.
    ASSERT_TRUE(WriteFileBytes(kestrel.KeyFilePath(), FromHex(vector.key)));
    std::string error;
    ASSERT_TRUE(kestrel.Load(error)) << error;

    // One call over the whole span, and the same span in odd pieces on a second stream.
    StreamPtr whole = kestrel.CreateStream();
    StreamPtr pieces = kestrel.CreateStream();
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(pieces, nullptr);
    Bytes zeros(kVectorSpan, 0);
    Bytes wholeOut(kVectorSpan, 0xEE);
    kestrel.Api().Perform(whole.get(), wholeOut.data(), zeros.data(), kVectorSpan);
    // Must be zeros and not a filler: PerformInplace takes this buffer as its input as well as its
    // output.
    Bytes piecesOut(kVectorSpan, 0);
    // Since 37 leaves 5 when divided by 8, the calls start at 0, 37, 74, 111 and so on, which are
    // 0, 5, 2 and 7 modulo 8; eight calls in a row meet each remainder once. An error that depends
    // on where a call begins can thus show here and not in the single call.
    for (size_t at = 0; at < kVectorSpan; at += 37) {
        // The last piece is shorter: 111 full pieces reach byte 4107, and min(37, 4112 - 4107)
        // gives 5. The template argument is needed because 37 is an int and the other operand a
        // size_t.
        size_t length = std::min<size_t>(37, kVectorSpan - at);
        kestrel.Api().PerformInplace(pieces.get(), piecesOut.data() + at,
                                     static_cast<uint32_t>(length));
    }

    for (const KeystreamBlock& block : vector.blocks) {
        Bytes wholeBlock(wholeOut.begin() + block.offset, wholeOut.begin() + block.offset + 16);
        // A block may come from more than one call. Offset 0x0100 is byte 256: bytes 256 to 258
        // are the tail of the piece that began at 222, and bytes 259 to 271 come from the next
        // one.
        Bytes piecesBlock(piecesOut.begin() + block.offset, piecesOut.begin() + block.offset + 16);
        // Hex text makes a failure readable beside the published value. The offset is printed in
        // decimal, so the block at 0x00f0 is reported as offset 240.
        EXPECT_EQ(ToHex(wholeBlock), block.keystream) << "offset " << block.offset;
        EXPECT_EQ(ToHex(piecesBlock), block.keystream) << "offset " << block.offset;
    }
}

INSTANTIATE_TEST_SUITE_P(PublishedKeys, Rfc6229Test, ::testing::ValuesIn(kRfc6229),
                         [](const ::testing::TestParamInfo<KeystreamVector>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique in the suite; hex digits fit, and a key may therefore
                             // stand in the table once only.
                             return "Key" + std::string(info.param.key);
                         });

// Key and plaintext are plain text, while the ciphertext is hex with two digits for each plaintext
// character: the 5 characters of pedia give the 10 digits 1021bf0420.
struct PlaintextVector {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};

// The classic text examples of RC4 (short ASCII keys).
const PlaintextVector kTextVectors[] = {
    {"Key", "Plaintext", "bbf316e8d940af0ad3"},
    {"Wiki", "pedia", "1021bf0420"},
    {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
};

// Covers ProcessByte, which the RFC 6229 test leaves out, with one call for each character.
class TextVectorTest : public ::testing::TestWithParam<PlaintextVector> {};

TEST_P(TextVectorTest, ByteByByteEncryptionGivesPublishedCiphertext) {
    const PlaintextVector& vector = GetParam();
    ScratchDirectory directory;
    KestrelCopy kestrel(directory.Path());
    std::string key(vector.key);
    // The text is written without a terminating zero, so the entry Key gives a 3-byte key. A zero
    // at the end would count as a fourth key byte and change the keystream.
    ASSERT_TRUE(WriteFileBytes(kestrel.KeyFilePath(), Bytes(key.begin(), key.end())));
    std::string error;
    ASSERT_TRUE(kestrel.Load(error)) << error;
    StreamPtr stream = kestrel.CreateStream();
    ASSERT_NE(stream, nullptr);
    Bytes out;
    for (char c : std::string(vector.plaintext)) {
        // The stream keeps its position between calls, so byte n of the text meets keystream byte
        // n. For Wiki the first keystream byte is 0x60: the letter p, 0x70, becomes 0x70 XOR 0x60
        // = 0x10, the first byte of the expected output.
        out.push_back(kestrel.Api().ProcessByte(stream.get(), static_cast<uint8_t>(c)));
    }
    EXPECT_EQ(ToHex(out), vector.ciphertext);
}

INSTANTIATE_TEST_SUITE_P(Examples, TextVectorTest, ::testing::ValuesIn(kTextVectors),
                         [](const ::testing::TestParamInfo<PlaintextVector>& info) {
                             // The key text serves as the name, which works because the three keys
                             // consist of letters; a key with a space or punctuation would need a
                             // separate name field.
                             return std::string(info.param.key);
                         });

} // namespace
} // namespace tarvex::cipher::test
