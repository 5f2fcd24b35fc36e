// The record stream over a real loopback socket: records that the network splits anywhere (inside
// the header, inside the body), read by a caller in pieces smaller or larger than a record, give
// back exactly the bytes sent; a failure comes after the bytes before it and leaves nothing of the
// failed record in the caller's buffer; a deadline holds against a peer that sends urgent data.
#include "SealedConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RecordLayer.h"
#include "SealErrors.h"
#include "platform/Socket.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {
namespace {

namespace p = protocol;
using platform::Socket;
using Clock = std::chrono::steady_clock;

class SocketLayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(platform::StartSocketLayer()); }
    void TearDown() override { platform::StopSocketLayer(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SocketLayerEnvironment);

// A connected pair on 127.0.0.1: the test writes raw bytes into `writer`; `reader` carries the
// sealed connection under test.
struct Loopback {
    Socket listener;
    Socket writer;
    Socket reader;
    bool ok = false;

    Loopback() {
        platform::SocketAddress address{0x7F000001u, 0};
        if (!listener.Create() || !listener.BindTo(address) || !listener.Listen(1) ||
            !listener.LocalAddress(address) || !writer.Create() || !writer.Connect(address, 5000)) {
            return;
        }
        writer.SetNoDelay(1); // each fragment leaves as it is written
        ok = listener.Accept(reader, nullptr) == Socket::AcceptResult::kAccepted;
    }
};

DirectionKeys Keys(uint8_t seed) {
    DirectionKeys keys;
    for (size_t i = 0; i < sizeof keys.key; ++i)
        keys.key[i] = static_cast<uint8_t>(seed + i);
    for (size_t i = 0; i < sizeof keys.iv; ++i)
        keys.iv[i] = static_cast<uint8_t>(seed * 5 + i);
    return keys;
}

// A connection that opens what Keys(1) seals (its own sending side is never used here).
bool StartReader(SealedConnection& connection) {
    return connection.Start(Keys(2), Keys(1), nullptr, 0);
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return bytes;
}

// The records of `plains` (one record each) as the wire carries them, and where each one ends.
struct SealedStream {
    std::vector<uint8_t> bytes;
    std::vector<size_t> recordEnds;
};
SealedStream Seal(const std::vector<std::vector<uint8_t>>& plains) {
    RecordSealer sealer;
    EXPECT_TRUE(sealer.SetKeys(Keys(1)));
    SealedStream stream;
    for (const auto& plain : plains) {
        size_t start = stream.bytes.size();
        stream.bytes.resize(start + plain.size() + p::kRecordHeaderSize + p::kTagSize);
        EXPECT_EQ(sealer.Seal(plain.data(), plain.size(), stream.bytes.data() + start),
                  stream.bytes.size() - start);
        stream.recordEnds.push_back(stream.bytes.size());
    }
    return stream;
}

// Writes the stream in fragments cut inside every record (after one header byte, after the header,
// in the middle of the body, one byte before its end), pausing after each so that the reader sees
// the partial records; then shuts the connection down.
void WriteInFragments(Socket& socket, const SealedStream& stream) {
    std::vector<size_t> cuts;
    size_t start = 0;
    for (size_t end : stream.recordEnds) {
        for (size_t cut : {start + 1, start + p::kRecordHeaderSize,
                           start + p::kRecordHeaderSize + (end - start - p::kRecordHeaderSize) / 2,
                           end - 1, end}) {
            if (cut > start && (cuts.empty() || cut > cuts.back()))
                cuts.push_back(cut);
        }
        start = end;
    }
    size_t at = 0;
    for (size_t cut : cuts) {
        while (at < cut) {
            int32_t sent = socket.Send(stream.bytes.data() + at, static_cast<int32_t>(cut - at));
            if (sent <= 0)
                return;
            at += static_cast<size_t>(sent);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    socket.Close(true);
}

struct SplitCase {
    const char* name;
    std::vector<size_t> recordSizes;
    size_t readSize; // what the caller asks for in each Receive
};

class SealedConnectionSplits : public testing::TestWithParam<SplitCase> {};

// Every byte in its order, whatever the network's and the caller's splits, then the clean end.
TEST_P(SealedConnectionSplits, GiveBackExactlyTheBytesSent) {
    const SplitCase& c = GetParam();
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    std::vector<std::vector<uint8_t>> plains;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < c.recordSizes.size(); ++i) {
        plains.push_back(Pattern(c.recordSizes[i], static_cast<uint8_t>(i + 1)));
        expected.insert(expected.end(), plains.back().begin(), plains.back().end());
    }
    SealedStream stream = Seal(plains);
    SealedConnection connection;
    ASSERT_TRUE(StartReader(connection));
    std::thread writer([&] { WriteInFragments(pair.writer, stream); });
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(c.readSize);
    int32_t result;
    while ((result =
                connection.Receive(pair.reader, buffer.data(), static_cast<int32_t>(buffer.size()),
                                   true, Clock::now() + std::chrono::seconds(10))) > 0) {
        ASSERT_LE(static_cast<size_t>(result), c.readSize);
        received.insert(received.end(), buffer.begin(), buffer.begin() + result);
    }
    writer.join();
    EXPECT_EQ(result, 0) << "the peer closed between records: " << platform::GetLastSocketError();
    EXPECT_EQ(received, expected);
}

INSTANTIATE_TEST_SUITE_P(
    RecordsAndReads, SealedConnectionSplits,
    testing::Values(
        // Reads smaller than a record: each record is opened in place and handed out in pieces.
        SplitCase{"ReadsOfOneByte", {1, 300, 5}, 1},
        SplitCase{"ReadsSmallerThanARecord", {16384, 700, 16384}, 1000},
        // A read that ends inside a record: the rest of it comes with the next read.
        SplitCase{"ReadsThatCrossRecordEnds", {5000, 5000, 5000, 16384}, 7000},
        // Reads larger than a record: records are opened straight into the caller's buffer, and
        // one read takes several of them.
        SplitCase{"ReadsOfExactlyARecord", {16384, 16384, 1, 16384}, 16384},
        SplitCase{"ReadsLargerThanSeveralRecords", {16384, 16384, 16384, 16384, 9, 16384}, 65536},
        SplitCase{"SmallRecordsIntoALargeRead", {1, 2, 3, 256, 4096, 1}, 100000}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

class SealedConnectionFailure : public testing::TestWithParam<size_t> {};

// A forged record after two good ones: the good bytes are handed out, then the error; at no point
// does the caller's buffer hold any of the forged record's bytes (it is opened straight into that
// buffer when the read is large enough). The error stays for every later call.
TEST_P(SealedConnectionFailure, AlteredRecordLeavesNothingInTheCallersBuffer) {
    size_t readSize = GetParam();
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    constexpr uint8_t kForged = 0x5A;
    std::vector<uint8_t> good = Pattern(3000, 7);
    SealedStream stream = Seal({good, good, std::vector<uint8_t>(3000, kForged)});
    stream.bytes[stream.recordEnds[1] + p::kRecordHeaderSize + 10] ^= 0x01; // a sealed byte
    std::vector<uint8_t> expected = good;
    expected.insert(expected.end(), good.begin(), good.end());
    ASSERT_EQ(pair.writer.Send(stream.bytes.data(), static_cast<int32_t>(stream.bytes.size())),
              static_cast<int32_t>(stream.bytes.size()));

    SealedConnection connection;
    ASSERT_TRUE(StartReader(connection));
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(readSize);
    int32_t result;
    do {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        result = connection.Receive(pair.reader, buffer.data(), static_cast<int32_t>(readSize),
                                    true, Clock::now() + std::chrono::seconds(10));
        size_t kept = result > 0 ? static_cast<size_t>(result) : 0;
        EXPECT_EQ(std::count(buffer.begin() + kept, buffer.end(), kForged), 0)
            << "bytes of the forged record reached the caller's buffer";
        received.insert(received.end(), buffer.begin(), buffer.begin() + kept);
    } while (result > 0);
    EXPECT_EQ(platform::GetLastSocketError(), kSealAltered);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(connection.Receive(pair.reader, buffer.data(), static_cast<int32_t>(readSize), true,
                                 Clock::now() + std::chrono::seconds(10)),
              -1);
    EXPECT_EQ(platform::GetLastSocketError(), kSealAltered) << "the error stays";
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, SealedConnectionFailure, testing::Values(100, 5000, 65536));

// A stream cut inside a record: the records before the cut, then the truncation error.
TEST(SealedConnection, CutInsideARecordFailsAfterTheRecordsBeforeIt) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    std::vector<uint8_t> first = Pattern(2000, 3);
    SealedStream stream = Seal({first, Pattern(2000, 4)});
    int32_t cut = static_cast<int32_t>(stream.recordEnds[0] + 100);
    ASSERT_EQ(pair.writer.Send(stream.bytes.data(), cut), cut);
    pair.writer.Close(true);
    SealedConnection connection;
    ASSERT_TRUE(StartReader(connection));
    std::vector<uint8_t> received;
    std::vector<uint8_t> buffer(65536);
    int32_t result;
    while ((result = connection.Receive(pair.reader, buffer.data(), 65536, true,
                                        Clock::now() + std::chrono::seconds(10))) > 0) {
        received.insert(received.end(), buffer.begin(), buffer.begin() + result);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(platform::GetLastSocketError(), kSealTruncated);
    EXPECT_EQ(received, first);
}

// Records that came in with an earlier read make the connection ready to receive although the
// socket has nothing more: a caller that waits for readable before each receive (as the query tool
// does between a reply's length and its text) must not wait for bytes that are already here.
TEST(SealedConnection, ReceiveReadyTellsWhatWaitsInTheRecordBuffer) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    SealedConnection connection;
    ASSERT_TRUE(StartReader(connection));
    EXPECT_FALSE(connection.ReceiveReady());
    SealedStream stream = Seal({Pattern(4, 1), Pattern(10, 2), Pattern(20, 3)});
    // The first two records and the start of the third arrive together.
    int32_t head = static_cast<int32_t>(stream.recordEnds[1] + 5);
    ASSERT_EQ(pair.writer.Send(stream.bytes.data(), head), head);
    uint8_t buffer[100];
    auto deadline = Clock::now() + std::chrono::seconds(10);
    ASSERT_EQ(connection.Receive(pair.reader, buffer, 4, true, deadline), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), Pattern(4, 1));
    // Sent in one call, the bytes came in one read: the socket has nothing left.
    EXPECT_EQ(pair.reader.WaitFor(platform::kSocketReadable, 0), 0);
    EXPECT_TRUE(connection.ReceiveReady()) << "a whole record waits in the buffer";
    ASSERT_EQ(connection.Receive(pair.reader, buffer, 3, true, deadline), 3);
    EXPECT_TRUE(connection.ReceiveReady()) << "7 opened bytes are left";
    ASSERT_EQ(connection.Receive(pair.reader, buffer + 3, 100, true, deadline), 7);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), Pattern(10, 2));
    EXPECT_FALSE(connection.ReceiveReady()) << "only part of a record is here";
    int32_t rest = static_cast<int32_t>(stream.bytes.size()) - head;
    ASSERT_EQ(pair.writer.Send(stream.bytes.data() + head, rest), rest);
    ASSERT_EQ(connection.Receive(pair.reader, buffer, 100, true, deadline), 20);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20), Pattern(20, 3));
    EXPECT_FALSE(connection.ReceiveReady());
}

// An urgent byte is not data: a receive with a deadline ends at the deadline with a time-out, and
// never blocks in the system past it waiting for data that does not come.
TEST(SealedConnection, UrgentByteDoesNotHoldAReceivePastItsDeadline) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    SealedConnection connection;
    ASSERT_TRUE(StartReader(connection));
    ASSERT_EQ(pair.writer.SendUrgent("!", 1), 1);
    std::atomic<bool> done{false};
    // Frees the test (and fails it) if the receive blocks for good.
    std::thread watchdog([&] {
        auto end = Clock::now() + std::chrono::seconds(8);
        while (!done && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done)
            pair.reader.Close(true);
    });
    uint8_t buffer[64];
    auto start = Clock::now();
    int32_t result = connection.Receive(pair.reader, buffer, sizeof buffer, true,
                                        Clock::now() + std::chrono::milliseconds(300));
    int32_t error = platform::GetLastSocketError();
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    done = true;
    watchdog.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, platform::socket_error::kTimedOut);
    EXPECT_LT(waited, 3000) << "held past its deadline";
    // The connection is still good: a record that comes later is opened.
    SealedStream stream = Seal({Pattern(10, 9)});
    ASSERT_EQ(pair.writer.Send(stream.bytes.data(), static_cast<int32_t>(stream.bytes.size())),
              static_cast<int32_t>(stream.bytes.size()));
    EXPECT_EQ(connection.Receive(pair.reader, buffer, sizeof buffer, true,
                                 Clock::now() + std::chrono::seconds(10)),
              10);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 10), Pattern(10, 9));
}

} // namespace
} // namespace tarvex::sealnet
