// Stream objects: position kept between calls, the three processing functions interchangeable, the
// key schedule over short keys, and independence from later key changes.
#include "KestrelHarness.h"

namespace tarvex::cipher::test {
namespace {

// Sixteen key bytes, from 32 hex digits. Tests write them as the key file and, where they check
// against ReferenceKeystream, pass the same value there, so that the library and the reference are
// keyed alike.
const Bytes kKey = FromHex("4b657374726574657374206b65792031");

// Chooses the export that handles a piece. The switch in PiecesTest has one case for each value; a
// new value needs a case there too, or its bytes keep the 0xEE filler.
enum class Via { Byte, Perform, Inplace };

struct Piece {
    Via via;
    // Must be 1 for Via::Byte: that case makes a single ProcessByte call, yet the position moves
    // on by length, so a larger value would leave bytes unwritten.
    uint32_t length;
};

struct Split {
    // Becomes the test's name suffix, so it must be unique in kSplits and hold only letters,
    // digits or underscores, as GoogleTest demands.
    const char* name;
    std::vector<Piece> pieces;
};

std::vector<Piece> Repeat(Via via, uint32_t length, int count) {
    return std::vector<Piece>(static_cast<size_t>(count), Piece{via, length});
}

std::vector<Piece> Join(std::vector<std::vector<Piece>> parts) {
    std::vector<Piece> out;
    for (auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The cases differ in where one call leaves the stream and the next picks it up. The second one
// starts its pieces at 0, 7, 8, 17, 32, 48, 65 and 73 and ends at 96, so calls begin both on and
// off multiples of eight. The 70000 in a later case is more than a 16-bit length could hold.
const Split kSplits[] = {
    {"ByteByByte", Repeat(Via::Byte, 1, 300)},
    {"AroundTheEightByteRound",
     {{Via::Perform, 7},
      {Via::Perform, 1},
      {Via::Perform, 9},
      {Via::Inplace, 15},
      {Via::Perform, 16},
      {Via::Inplace, 17},
      {Via::Perform, 8},
      {Via::Inplace, 23}}},
    {"EmptyPiecesBetween",
     {{Via::Perform, 0},
      {Via::Perform, 5},
      {Via::Inplace, 0},
      {Via::Byte, 1},
      {Via::Perform, 0},
      {Via::Inplace, 3000},
      {Via::Inplace, 0}}},
    {"AllThreeMixed",
     {{Via::Byte, 1},
      {Via::Inplace, 3},
      {Via::Perform, 8},
      {Via::Byte, 1},
      {Via::Byte, 1},
      {Via::Inplace, 64},
      {Via::Perform, 1000},
      {Via::Byte, 1},
      {Via::Inplace, 4096}}},
    {"LargeThenSmall", {{Via::Perform, 70000}, {Via::Inplace, 1}, {Via::Perform, 7}}},
    {"SmallSteadyPieces", Join({Repeat(Via::Inplace, 3, 50), Repeat(Via::Perform, 13, 50)})},
};

class PiecesTest : public KestrelFixture, public ::testing::WithParamInterface<Split> {};

// Whatever the split and the mix of functions, the output equals one call over the whole input,
// and that equals the input XOR the key's keystream.
TEST_P(PiecesTest, PiecesGiveTheSameOutputAsOneCall) {
    LoadWithKey(kKey);
    const auto& pieces = GetParam().pieces;
    size_t total = 0;
    for (const Piece& piece : pieces) {
        total += piece.length;
    }
    Bytes input = PatternBytes(total, 3);

    StreamPtr whole = m_kestrel.CreateStream();
    ASSERT_NE(whole, nullptr);
    Bytes expected(total, 0);
    Api().Perform(whole.get(), expected.data(), input.data(), static_cast<uint32_t>(total));

    // A second stream, because the first now stands at keystream position total; a new one starts
    // at 0 again.
    StreamPtr split = m_kestrel.CreateStream();
    ASSERT_NE(split, nullptr);
    Bytes actual(total, 0xEE);
    size_t at = 0;
    for (const Piece& piece : pieces) {
        switch (piece.via) {
        case Via::Byte:
            actual[at] = Api().ProcessByte(split.get(), input[at]);
            break;
        case Via::Perform:
            Api().Perform(split.get(), actual.data() + at, input.data() + at, piece.length);
            break;
        case Via::Inplace:
            // PerformInplace reads its input from the buffer it overwrites, so the input has to be
            // there first. A final piece of length 0 has at == total: both iterators are then end
            // iterators, which is valid because nothing is copied.
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), piece.length,
                        actual.begin() + static_cast<std::ptrdiff_t>(at));
            Api().PerformInplace(split.get(), actual.data() + at, piece.length);
            break;
        }
        at += piece.length;
    }
    EXPECT_EQ(actual, expected);

    // Comparing split and whole alone would miss an error common to both, so the one-call output
    // is also checked against the reference.
    Bytes keystream = ReferenceKeystream(kKey, total);
    for (size_t n = 0; n < total; ++n) {
        keystream[n] ^= input[n];
    }
    EXPECT_EQ(expected, keystream);
}

INSTANTIATE_TEST_SUITE_P(Splits, PiecesTest, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<Split>& info) {
                             return std::string(info.param.name);
                         });

using StreamTest = KestrelFixture;

TEST_F(StreamTest, LengthZeroChangesNeitherDataNorPosition) {
    LoadWithKey(kKey);
    StreamPtr stream = m_kestrel.CreateStream();
    ASSERT_NE(stream, nullptr);
    Bytes source = PatternBytes(16, 1);
    Bytes destination(16, 0x5A);
    Api().Perform(stream.get(), destination.data(), source.data(), 0);
    Api().PerformInplace(stream.get(), source.data(), 0);
    EXPECT_EQ(destination, Bytes(16, 0x5A));
    EXPECT_EQ(source, PatternBytes(16, 1));

    // Encrypting zeros yields the bare keystream, as 0 XOR k is k. Had either empty call moved the
    // position, these 64 bytes would start later than keystream byte 0.
    Bytes next(64, 0);
    Api().PerformInplace(stream.get(), next.data(), 64);
    EXPECT_EQ(next, ReferenceKeystream(kKey, 64));
}

TEST_F(StreamTest, PerformOnOneBufferEqualsInplaceAndSeparateBuffers) {
    LoadWithKey(kKey);
    // Three streams, since each call must start at keystream byte 0 for the outputs to be
    // comparable. The length 1001 is 125 * 8 + 1, so it ends off a multiple of eight.
    StreamPtr separate = m_kestrel.CreateStream();
    StreamPtr sameBuffer = m_kestrel.CreateStream();
    StreamPtr inplace = m_kestrel.CreateStream();
    ASSERT_TRUE(separate && sameBuffer && inplace);
    const Bytes input = PatternBytes(1001, 9);

    Bytes viaSeparate(input.size(), 0);
    Api().Perform(separate.get(), viaSeparate.data(), input.data(), 1001);
    Bytes viaSameBuffer = input;
    Api().Perform(sameBuffer.get(), viaSameBuffer.data(), viaSameBuffer.data(), 1001);
    Bytes viaInplace = input;
    Api().PerformInplace(inplace.get(), viaInplace.data(), 1001);

    EXPECT_EQ(viaSameBuffer, viaSeparate);
    EXPECT_EQ(viaInplace, viaSeparate);
    EXPECT_NE(viaSeparate, input);
}

TEST_F(StreamTest, ASecondObjectOfTheSameKeyDecryptsAndObjectsStayIndependent) {
    LoadWithKey(kKey);
    StreamPtr sender = m_kestrel.CreateStream();
    StreamPtr receiver = m_kestrel.CreateStream();
    ASSERT_TRUE(sender && receiver);
    const Bytes plaintext = PatternBytes(5000, 4);

    Bytes wire = plaintext;
    Api().PerformInplace(sender.get(), wire.data(), 5000);
    EXPECT_NE(wire, plaintext);
    // The sender's own second pass uses the keystream's next bytes: it does not undo the first.
    Bytes twice = wire;
    Api().PerformInplace(sender.get(), twice.data(), 5000);
    EXPECT_NE(twice, plaintext);

    Bytes received(5000, 0);
    // The receiver has processed nothing yet, so it applies keystream bytes 0 to 4999, the same
    // ones that made wire, and XOR with the same byte twice restores the original.
    Api().Perform(receiver.get(), received.data(), wire.data(), 5000);
    EXPECT_EQ(received, plaintext);
}

// A 1-byte key enters every round of the key schedule, so it keys the stream exactly as the same
// byte repeated to 256 bytes does.
TEST_F(StreamTest, OneByteKeyIsUsedInEveryScheduleRound) {
    LoadWithKey(Bytes{0xA5});
    Bytes keystream = Keystream(512);
    EXPECT_EQ(keystream, ReferenceKeystream(Bytes{0xA5}, 512));
    EXPECT_EQ(keystream, KeystreamOfKeyFile(Bytes(256, 0xA5), 512));
    // Round i of the schedule takes key byte i modulo the key length, so two equal bytes also
    // supply 0xA5 in each round.
    EXPECT_EQ(keystream, KeystreamOfKeyFile(Bytes(2, 0xA5), 512));
    EXPECT_NE(keystream, KeystreamOfKeyFile(Bytes{0xA6}, 512));
}

TEST_F(StreamTest, FullLengthKeyIsUsedOnceByteByByte) {
    Bytes key = PatternBytes(256, 11);
    LoadWithKey(key);
    EXPECT_EQ(Keystream(300), ReferenceKeystream(key, 300));
    // Only the last byte differs: a 256-byte key must reach its last byte.
    Bytes other = key;
    other[255] ^= 1;
    // Keystream opens a new stream at each call, so this compares both keys from byte 0. Key byte
    // 255 enters only in the last of the 256 schedule rounds.
    EXPECT_NE(KeystreamOfKeyFile(other, 300), Keystream(300));
}

TEST_F(StreamTest, ObjectsKeepTheKeyTheyWereMadeWith) {
    LoadWithKey(kKey);
    StreamPtr before = m_kestrel.CreateStream();
    ASSERT_NE(before, nullptr);
    Bytes first(100, 0);
    Api().PerformInplace(before.get(), first.data(), 100);

    Api().GenerateKey(16);
    Bytes newKey = ReadFileBytes(m_kestrel.KeyFilePath());
    ASSERT_EQ(newKey.size(), 16u);
    // If both keys were equal, the checks below could not tell which one a stream uses.
    ASSERT_NE(newKey, kKey);

    // The old object goes on where it stopped, in the old keystream.
    Bytes rest(200, 0);
    Api().PerformInplace(before.get(), rest.data(), 200);
    Bytes oldStream = ReferenceKeystream(kKey, 300);
    EXPECT_EQ(first, Bytes(oldStream.begin(), oldStream.begin() + 100));
    EXPECT_EQ(rest, Bytes(oldStream.begin() + 100, oldStream.end()));

    // A new object uses the new key.
    EXPECT_EQ(Keystream(300), ReferenceKeystream(newKey, 300));
}

TEST_F(StreamTest, ManyLiveObjectsAreIndependent) {
    LoadWithKey(kKey);
    std::vector<StreamPtr> streams;
    for (int n = 0; n < 50; ++n) {
        streams.push_back(m_kestrel.CreateStream());
        ASSERT_NE(streams.back(), nullptr);
    }
    // Object n has processed n bytes before all of them process the next 32.
    for (size_t n = 0; n < streams.size(); ++n) {
        // For n = 0 the vector is empty, so data() may be null; the length passed is 0 as well.
        // Advancing all objects before any is checked lets shared state show.
        Bytes skip(n, 0);
        Api().PerformInplace(streams[n].get(), skip.data(), static_cast<uint32_t>(n));
    }
    // The last object, n = 49, reads bytes 49 to 80, which these 82 bytes cover.
    Bytes reference = ReferenceKeystream(kKey, 50 + 32);
    for (size_t n = 0; n < streams.size(); ++n) {
        Bytes out(32, 0);
        Api().PerformInplace(streams[n].get(), out.data(), 32);
        EXPECT_EQ(out, Bytes(reference.begin() + static_cast<std::ptrdiff_t>(n),
                             reference.begin() + static_cast<std::ptrdiff_t>(n + 32)))
            << "object " << n;
    }
}

} // namespace
} // namespace tarvex::cipher::test
