// The record layer: records open only in their order, once, under their direction's key.
#include "RecordLayer.h"

#include <gtest/gtest.h>
#include <vector>

#include "SealErrors.h"

namespace tarvex::sealnet {
namespace {

namespace p = protocol;

// Seals records with one object and opens them with another, with no handshake or stream between
// them. Equal seeds give both ends the same key and iv, while different seeds stand for the two
// directions. Sealer and opener each keep their own place in the sequence, so the order of calls
// within a test decides which record opens. The length test calls Seal and ReadHeader directly, on
// sizes and hand-made headers.
DirectionKeys Keys(uint8_t seed) {
    DirectionKeys keys;
    for (size_t i = 0; i < sizeof keys.key; ++i)
        keys.key[i] = static_cast<uint8_t>(seed + i);
    for (size_t i = 0; i < sizeof keys.iv; ++i)
        keys.iv[i] = static_cast<uint8_t>(seed * 3 + i);
    return keys;
}

std::vector<uint8_t> SealOne(RecordSealer& sealer, const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> record(plain.size() + p::kRecordHeaderSize + p::kTagSize);
    // Seal returns the size of the record it wrote, or 0 when it refuses, which leaves the record
    // empty.
    record.resize(sealer.Seal(plain.data(), plain.size(), record.data()));
    return record;
}

int32_t OpenOne(RecordOpener& opener, std::vector<uint8_t> record, std::vector<uint8_t>* plain) {
    size_t body = 0;
    if (int32_t error = opener.ReadHeader(record.data(), body))
        return error;
    if (record.size() != p::kRecordHeaderSize + body)
        return kSealTruncated;
    if (int32_t error = opener.Open(record.data(), record.data() + p::kRecordHeaderSize, body,
                                    record.data() + p::kRecordHeaderSize))
        return error;
    if (plain)
        plain->assign(record.begin() + 3, record.begin() + 3 + body - p::kTagSize);
    return 0;
}

TEST(SealRecords, OpenInOrderOnly) {
    RecordSealer sealer;
    RecordOpener opener;
    ASSERT_TRUE(sealer.SetKeys(Keys(1)));
    ASSERT_TRUE(opener.SetKeys(Keys(1)));
    std::vector<uint8_t> a = SealOne(sealer, {1, 2, 3});
    std::vector<uint8_t> b = SealOne(sealer, {1, 2, 3});
    EXPECT_NE(a, b) << "the same text gives another record under the next sequence number";
    std::vector<uint8_t> plain;
    // b before a: its sequence number does not fit.
    EXPECT_EQ(OpenOne(opener, b, &plain), kSealAltered);
    // The refused b has not used up a sequence number, otherwise a would fail here. The same holds
    // for b after the refused replay.
    EXPECT_EQ(OpenOne(opener, a, &plain), 0);
    EXPECT_EQ(plain, (std::vector<uint8_t>{1, 2, 3}));
    // a again (replayed): refused.
    EXPECT_EQ(OpenOne(opener, a, &plain), kSealAltered);
    EXPECT_EQ(OpenOne(opener, b, &plain), 0);
}

TEST(SealRecords, OtherDirectionsKeyDoesNotOpen) {
    RecordSealer sealer;
    RecordOpener opener;
    ASSERT_TRUE(sealer.SetKeys(Keys(1)));
    ASSERT_TRUE(opener.SetKeys(Keys(2)));
    EXPECT_EQ(OpenOne(opener, SealOne(sealer, {9, 9}), nullptr), kSealAltered);
}

TEST(SealRecords, LengthBoundsOnBothSides) {
    RecordSealer sealer;
    ASSERT_TRUE(sealer.SetKeys(Keys(1)));
    std::vector<uint8_t> out(p::kMaxRecordSize + 16);
    std::vector<uint8_t> big(p::kMaxRecordPlain + 1, 0);
    EXPECT_EQ(sealer.Seal(big.data(), big.size(), out.data()), 0u);
    EXPECT_EQ(sealer.error(), kSealRecordTooLong);
    EXPECT_EQ(sealer.Seal(big.data(), p::kMaxRecordPlain, out.data()), p::kMaxRecordSize);

    RecordOpener opener;
    size_t body = 0;
    // The length is big-endian and leaves out the tag: 0x4000 is 16384 bytes of text, so the body
    // is 16400, and 0x4001 is one too many.
    uint8_t tooLong[] = {p::kRecordData, 0x40, 0x01};
    uint8_t largest[] = {p::kRecordData, 0x40, 0x00};
    uint8_t empty[] = {p::kRecordData, 0x00, 0x00};
    uint8_t unknownType[] = {0x16, 0x00, 0x08};
    // An alert carries no body. Its last two bytes hold the error's offset from kSealErrorBase,
    // and an offset that matches no known error is reported as kSealPeerAlert.
    uint8_t alert[] = {p::kRecordAlert, 0x00, kSealAltered - kSealErrorBase};
    uint8_t oddAlert[] = {p::kRecordAlert, 0x12, 0x34};
    EXPECT_EQ(opener.ReadHeader(tooLong, body), kSealRecordTooLong);
    EXPECT_EQ(opener.ReadHeader(largest, body), 0);
    EXPECT_EQ(body, p::kMaxRecordPlain + p::kTagSize);
    EXPECT_EQ(opener.ReadHeader(empty, body), kSealUnexpected);
    EXPECT_EQ(opener.ReadHeader(unknownType, body), kSealUnexpected);
    EXPECT_EQ(opener.ReadHeader(alert, body), kSealAltered);
    EXPECT_EQ(opener.ReadHeader(oddAlert, body), kSealPeerAlert);
}

} // namespace
} // namespace tarvex::sealnet
