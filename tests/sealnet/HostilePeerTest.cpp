// Hostile networks and peers against the handshake and the first records, as one table: every
// case must end with no request opened by the server (unless the case only touches the server's
// reply, after an honest request) and with an error that says what happened.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SealErrors.h"
#include "SealHandshake.h"
#include "SealTestSupport.h"

namespace tarvex::sealnet {
namespace {

using test::Direction;
using test::Outcome;
namespace p = protocol;

constexpr size_t kRequestRecordSize = p::kRecordHeaderSize + 8 + p::kTagSize;         // 27
constexpr size_t kReplyRecordSize = p::kRecordHeaderSize + 11 + p::kTagSize;          // 30
constexpr size_t kClientStreamSize = p::kClientHelloSize + kRequestRecordSize;        // 166
constexpr size_t kServerHandshakeSize = p::kServerHelloSize + p::kServerFinishedSize; // 136

// What flipping the byte at a position of the client's stream must be reported as, by the server.
int32_t ExpectedForClientFlip(size_t position) {
    if (position < 5)
        return kSealNotSealnet; // magic, version
    if (position == 5)
        return kSealUnexpected; // type
    if (position < 10)
        return kSealWrongKey; // key identifier
    if (position < 42)
        return kSealProofFailed; // nonce: the proof no longer fits
    if (position < 107)
        return kSealBadShare; // the share is off the curve
    if (position < 139)
        return kSealProofFailed; // the proof itself
    if (position == 139)
        return kSealUnexpected; // record type
    if (position < 142)
        return kSealTruncated; // length: waits for bytes never sent
    return kSealAltered;       // sealed bytes and tag
}

// The same for the server's stream, as the client reports it.
int32_t ExpectedForServerFlip(size_t position) {
    if (position < 5)
        return kSealNotSealnet;
    if (position == 5)
        return kSealUnexpected;
    if (position < 38)
        return kSealProofFailed; // the server's nonce: the server refuses the proof
    if (position < 103)
        return kSealBadShare;
    if (position == 103)
        return kSealUnexpected; // ServerFinished's type
    if (position < 136)
        return kSealProofFailed; // the server's proof
    if (position == 136)
        return kSealUnexpected;
    if (position == 137)
        return kSealRecordTooLong; // 0x80 in the length's high byte
    if (position < 139)
        return kSealTruncated;
    return kSealAltered;
}

struct HostileCase {
    const char* name;
    // Runs every variant of the case and checks each.
    void (*run)();
};

void FlipEveryClientByte() {
    test::TestKey key = test::MakeKey(1);
    for (size_t at = 0; at < kClientStreamSize; ++at) {
        Outcome outcome =
            test::RunExchange(key, key, [at](Direction d, size_t position, uint8_t& b) {
                if (d == Direction::kClientToServer && position == at)
                    b ^= 0x01;
                return true;
            });
        EXPECT_TRUE(outcome.requestSeen.empty()) << "flip at " << at;
        EXPECT_EQ(outcome.serverError, ExpectedForClientFlip(at)) << "flip at " << at;
    }
}

void FlipEveryServerByte() {
    test::TestKey key = test::MakeKey(2);
    for (size_t at = 0; at < kServerHandshakeSize + kReplyRecordSize; ++at) {
        Outcome outcome =
            test::RunExchange(key, key, [at](Direction d, size_t position, uint8_t& b) {
                if (d == Direction::kServerToClient && position == at)
                    b ^= 0x80;
                return true;
            });
        EXPECT_EQ(outcome.clientError, ExpectedForServerFlip(at)) << "flip at " << at;
        EXPECT_TRUE(outcome.replySeen.empty()) << "flip at " << at;
        if (at < kServerHandshakeSize) {
            // The client never trusted the server, so it sent no request.
            EXPECT_TRUE(outcome.requestSeen.empty()) << "flip at " << at;
        }
    }
}

void CutClientStreamEverywhere() {
    test::TestKey key = test::MakeKey(3);
    for (size_t at = 0; at < kClientStreamSize; ++at) {
        Outcome outcome = test::RunExchange(key, key, [at](Direction d, size_t position, uint8_t&) {
            return !(d == Direction::kClientToServer && position == at);
        });
        EXPECT_TRUE(outcome.requestSeen.empty()) << "cut at " << at;
        int32_t expected = at == 0                     ? kSealClosedInHandshake
                           : at < p::kClientHelloSize  ? kSealTruncated
                           : at == p::kClientHelloSize ? 0 // closed between records: no request
                                                       : kSealTruncated;
        EXPECT_EQ(outcome.serverError, expected) << "cut at " << at;
    }
}

void CutServerStreamEverywhere() {
    test::TestKey key = test::MakeKey(4);
    for (size_t at = 0; at < kServerHandshakeSize; ++at) {
        Outcome outcome = test::RunExchange(key, key, [at](Direction d, size_t position, uint8_t&) {
            return !(d == Direction::kServerToClient && position == at);
        });
        EXPECT_TRUE(outcome.requestSeen.empty()) << "cut at " << at;
        int32_t expected =
            at == 0 || at == p::kServerHelloSize ? kSealClosedInHandshake : kSealTruncated;
        EXPECT_EQ(outcome.clientError, expected) << "cut at " << at;
    }
}

void WrongKey() {
    Outcome outcome = test::RunExchange(test::MakeKey(5), test::MakeKey(6), nullptr);
    EXPECT_TRUE(outcome.requestSeen.empty());
    EXPECT_EQ(outcome.serverError, kSealWrongKey);
    EXPECT_EQ(outcome.clientError, kSealWrongKey); // told by the server's alert
}

// A client that knows the identifier (it is public) but not the key.
void ForgedKeyIdentifier() {
    test::TestKey serverKey = test::MakeKey(5);
    test::TestKey forged = test::MakeKey(6);
    forged.id = serverKey.id;
    Outcome outcome = test::RunExchange(forged, serverKey, nullptr);
    EXPECT_TRUE(outcome.requestSeen.empty());
    EXPECT_EQ(outcome.serverError, kSealProofFailed);
    EXPECT_EQ(outcome.clientError, kSealProofFailed);
}

void OversizedRecordLength() {
    test::TestKey key = test::MakeKey(7);
    for (uint16_t length : {uint16_t(p::kMaxRecordPlain + 1), uint16_t(0xFFFF)}) {
        Outcome outcome =
            test::RunExchange(key, key, [length](Direction d, size_t pos, uint8_t& b) {
                if (d == Direction::kClientToServer && pos == p::kClientHelloSize + 1)
                    b = length >> 8;
                if (d == Direction::kClientToServer && pos == p::kClientHelloSize + 2)
                    b = length & 0xFF;
                return true;
            });
        EXPECT_TRUE(outcome.requestSeen.empty()) << length;
        EXPECT_EQ(outcome.serverError, kSealRecordTooLong) << length;
    }
}

// A whole recorded client stream (hello, proof and request) sent again on a new connection.
void ReplayedClientStream() {
    test::TestKey key = test::MakeKey(8);
    Outcome recorded = test::RunExchange(key, key, nullptr);
    ASSERT_EQ(recorded.requestSeen, test::kRequest);
    Outcome replayed = test::RunExchange(key, key, nullptr, &recorded.clientStream);
    EXPECT_TRUE(replayed.requestSeen.empty());
    EXPECT_EQ(replayed.serverError, kSealProofFailed);
}

// The server's own ServerHello sent back to it.
void ReflectedServerBytes() {
    test::TestKey key = test::MakeKey(9);
    SealHandshake server(SealHandshake::Role::kServer, key.bytes, key.id);
    server.Start();
    std::vector<uint8_t> own(server.Output(), server.Output() + server.OutputSize());
    server.Consumed(own.size());
    server.Feed(own.data(), own.size());
    EXPECT_EQ(server.status(), SealHandshake::Status::kFailed);
    EXPECT_EQ(server.error(), kSealUnexpected);
    // And the server's alert tells the peer the same.
    ASSERT_EQ(server.OutputSize(), p::kRecordHeaderSize);
    EXPECT_EQ(server.Output()[0], p::kRecordAlert);
}

// Velnet clients read the first byte as the offer: in plain mode (and in mode 3, whose key
// identifier never matches) they answer 1; in "secureonly" mode they close without answering.
void VelnetClients() {
    test::TestKey key = test::MakeKey(10);
    struct Velnet {
        const char* mode;
        std::vector<uint8_t> bytes;
        int32_t expected;
    } clients[] = {
        {"plain", {0x01}, kSealNotSealnet},
        {"rc4 if available", {0x01}, kSealNotSealnet},
        {"rc4 only", {}, kSealClosedInHandshake},
        {"rc4 with a request behind the answer", {0x02, 50, 0, 0, 0, 1, 0, 0, 0}, kSealNotSealnet}};
    for (const Velnet& client : clients) {
        Outcome outcome = test::RunExchange(key, key, nullptr, &client.bytes);
        EXPECT_TRUE(outcome.requestSeen.empty()) << client.mode;
        EXPECT_FALSE(outcome.serverHandshakeDone) << client.mode;
        EXPECT_EQ(outcome.serverError, client.expected) << client.mode;
    }
}

class SealHostilePeer : public testing::TestWithParam<HostileCase> {};

TEST_P(SealHostilePeer, NoRequestAndTheErrorSaysWhy) {
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SealHostilePeer,
    testing::Values(HostileCase{"flip_every_client_byte", FlipEveryClientByte},
                    HostileCase{"flip_every_server_byte", FlipEveryServerByte},
                    HostileCase{"cut_client_stream_everywhere", CutClientStreamEverywhere},
                    HostileCase{"cut_server_stream_everywhere", CutServerStreamEverywhere},
                    HostileCase{"wrong_key", WrongKey},
                    HostileCase{"forged_key_identifier", ForgedKeyIdentifier},
                    HostileCase{"oversized_record_length", OversizedRecordLength},
                    HostileCase{"replayed_client_stream", ReplayedClientStream},
                    HostileCase{"reflected_server_bytes", ReflectedServerBytes},
                    HostileCase{"velnet_clients", VelnetClients}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(SealErrorTexts, SayWhatFailedAndFallBackToSocketTexts) {
    EXPECT_STREQ(SealnetErrorText(kSealAltered), "A message was altered in transit. ");
    EXPECT_NE(std::string(SealnetErrorText(kSealWrongKey)).find("does not hold this key"),
              std::string::npos);
    for (int32_t code = kSealErrorBase + 1; code <= kSealErrorLast; ++code) {
        std::string text = SealnetErrorText(code);
        EXPECT_NE(text, "Unknown Error. ") << code;
        EXPECT_EQ(text.substr(text.size() - 2), ". ") << code;
    }
    EXPECT_STREQ(SealnetErrorText(10061), "Connection refused. ");
    EXPECT_STREQ(SealnetErrorText(kSealErrorBase), "Unknown Error. ");
}

} // namespace
} // namespace tarvex::sealnet
