// The handshake between two honest ends, over in-memory streams.
#include "SealHandshake.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "SealErrors.h"
#include "SealTestSupport.h"

namespace tarvex::sealnet {
namespace {

using test::Direction;

TEST(SealHandshake, SameKeyGivesMirroredRecordKeysAndCarriesRequestAndReply) {
    test::TestKey key = test::MakeKey(7);
    test::Outcome outcome = test::RunExchange(key, key, nullptr);
    EXPECT_TRUE(outcome.serverHandshakeDone);
    EXPECT_TRUE(outcome.clientHandshakeDone);
    EXPECT_EQ(outcome.serverError, 0);
    EXPECT_EQ(outcome.clientError, 0);
    EXPECT_EQ(outcome.requestSeen, test::kRequest);
    EXPECT_EQ(outcome.replySeen, test::kReply);
    // ServerHello and ServerFinished; ClientHello and one sealed 8-byte request.
    EXPECT_EQ(outcome.serverStream.size(),
              protocol::kServerHelloSize + protocol::kServerFinishedSize +
                  protocol::kRecordHeaderSize + test::kReply.size() + protocol::kTagSize);
    EXPECT_EQ(outcome.clientStream.size(), protocol::kClientHelloSize +
                                               protocol::kRecordHeaderSize + test::kRequest.size() +
                                               protocol::kTagSize);
}

// Fresh nonces and key shares: two connections never look alike on the wire, and the request's
// record differs although its plain text is the same.
TEST(SealHandshake, EveryConnectionIsFresh) {
    test::TestKey key = test::MakeKey(7);
    test::Outcome first = test::RunExchange(key, key, nullptr);
    test::Outcome second = test::RunExchange(key, key, nullptr);
    ASSERT_EQ(first.clientStream.size(), second.clientStream.size());
    EXPECT_NE(first.serverStream, second.serverStream);
    std::vector<uint8_t> firstRecord(first.clientStream.begin() + protocol::kClientHelloSize,
                                     first.clientStream.end());
    std::vector<uint8_t> secondRecord(second.clientStream.begin() + protocol::kClientHelloSize,
                                      second.clientStream.end());
    EXPECT_NE(firstRecord, secondRecord);
}

// The key never travels: neither stream holds the key's bytes anywhere.
TEST(SealHandshake, TheKeyNeverTravels) {
    test::TestKey key = test::MakeKey(0x40);
    test::Outcome outcome = test::RunExchange(key, key, nullptr);
    std::vector<uint8_t> keyBytes(key.bytes, key.bytes + 8);
    for (const auto* stream : {&outcome.clientStream, &outcome.serverStream}) {
        EXPECT_EQ(std::search(stream->begin(), stream->end(), keyBytes.begin(), keyBytes.end()),
                  stream->end());
    }
}

// The server takes no byte past the ClientHello: what follows belongs to the records, which only
// a finished handshake may open.
TEST(SealHandshake, ServerConsumesOnlyItsOwnMessage) {
    test::TestKey key = test::MakeKey(9);
    SealHandshake client(SealHandshake::Role::kClient, key.bytes, key.id);
    SealHandshake server(SealHandshake::Role::kServer, key.bytes, key.id);
    client.Start();
    server.Start();
    ASSERT_EQ(server.OutputSize(), protocol::kServerHelloSize);
    EXPECT_EQ(client.Feed(server.Output(), server.OutputSize()), protocol::kServerHelloSize);
    server.Consumed(server.OutputSize());
    ASSERT_EQ(client.OutputSize(), protocol::kClientHelloSize);
    std::vector<uint8_t> bytes(client.Output(), client.Output() + client.OutputSize());
    bytes.insert(bytes.end(), {0x17, 0x00, 0x08, 1, 2, 3});
    EXPECT_EQ(server.BytesWanted(), protocol::kClientHelloSize);
    EXPECT_EQ(server.Feed(bytes.data(), bytes.size()), protocol::kClientHelloSize);
    EXPECT_EQ(server.status(), SealHandshake::Status::kDone);
    EXPECT_EQ(server.OutputSize(), protocol::kServerFinishedSize);
    EXPECT_EQ(client.Feed(server.Output(), server.OutputSize()), protocol::kServerFinishedSize);
    EXPECT_EQ(client.status(), SealHandshake::Status::kDone);
}

// Bytes may arrive one at a time.
TEST(SealHandshake, ByteByByteDelivery) {
    test::TestKey key = test::MakeKey(11);
    SealHandshake client(SealHandshake::Role::kClient, key.bytes, key.id);
    SealHandshake server(SealHandshake::Role::kServer, key.bytes, key.id);
    client.Start();
    server.Start();
    auto deliver = [](SealHandshake& from, SealHandshake& to) {
        while (from.OutputSize() > 0) {
            ASSERT_EQ(to.Feed(from.Output(), 1), 1u);
            from.Consumed(1);
        }
    };
    deliver(server, client);
    deliver(client, server);
    deliver(server, client);
    EXPECT_EQ(server.status(), SealHandshake::Status::kDone);
    EXPECT_EQ(client.status(), SealHandshake::Status::kDone);
    EXPECT_EQ(0, std::memcmp(client.SendKeys().key, server.ReceiveKeys().key, 32));
    EXPECT_EQ(0, std::memcmp(client.ReceiveKeys().iv, server.SendKeys().iv, 12));
    // The two directions have keys of their own.
    EXPECT_NE(0, std::memcmp(client.SendKeys().key, client.ReceiveKeys().key, 32));
}

} // namespace
} // namespace tarvex::sealnet
