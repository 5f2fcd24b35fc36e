// The socket layer's promises that the transports build on, on every backend: a Close from another
// thread ends each blocking call and never frees a handle that a user still holds; urgent data is
// never taken for data by the bounded calls and the poller; the bounded calls keep their bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"
#include "platform/SocketPoller.h"

namespace tarvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SocketLayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(StartSocketLayer()); }
    void TearDown() override { StopSocketLayer(); }
};
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SocketLayerEnvironment);

// A listening socket on 127.0.0.1 and a connected pair through it.
struct Loopback {
    Socket listener;
    Socket client;
    Socket accepted;
    bool ok = false;

    Loopback() {
        SocketAddress address{0x7F000001u, 0};
        if (!listener.Create() || !listener.BindTo(address) || !listener.Listen(5) ||
            !listener.LocalAddress(address) || !client.Create() || !client.Connect(address, 5000)) {
            return;
        }
        ok = listener.Accept(accepted, nullptr) == Socket::AcceptResult::kAccepted;
    }
};

TEST(Socket, AHandleStaysOpenWhileAUserHoldsItAfterClose) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    uint64_t number = pair.accepted.DisplayId();
    SocketPoller poller; // counts as a user of the socket until Clear
    ASSERT_TRUE(poller.Add(pair.accepted, kSocketReadable));
    EXPECT_EQ(pair.accepted.Close(true), 0);
    EXPECT_FALSE(pair.accepted.IsOpen());
    // Were the handle closed now, the system would hand its number to the next new socket.
    std::vector<std::unique_ptr<Socket>> fresh;
    for (int i = 0; i < 8; ++i) {
        fresh.push_back(std::make_unique<Socket>());
        ASSERT_TRUE(fresh.back()->Create());
        EXPECT_NE(fresh.back()->DisplayId(), number) << "handle reused while still in use";
    }
    poller.Clear(); // the last user leaves and closes it
    EXPECT_EQ(pair.accepted.Receive(nullptr, 0), -1);
    EXPECT_EQ(GetLastSocketError(), socket_error::kNotSocket);
}

// Each blocking call, ended by a Close from another thread.
struct BlockedCall {
    const char* name;
    // Runs the call on the pair; returns its result. The socket it blocks on is `target`.
    std::function<int32_t(Loopback&)> call;
    std::function<Socket&(Loopback&)> target;
};

class CloseEndsABlockedCall : public ::testing::TestWithParam<BlockedCall> {};

TEST_P(CloseEndsABlockedCall, PromptlyAndWithAFailure) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    std::atomic<bool> returned{false};
    std::atomic<int32_t> result{1};
    std::thread blocked([&] {
        result = GetParam().call(pair);
        returned = true;
    });
    // Whether the call is already blocked or not yet started, Close must end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned) << "the call did not block";
    auto start = Clock::now();
    GetParam().target(pair).Close(true);
    blocked.join();
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_LE(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CloseEndsABlockedCall,
    ::testing::Values(BlockedCall{"Receive",
                                  [](Loopback& p) {
                                      char b[8];
                                      return p.accepted.Receive(b, 8);
                                  },
                                  [](Loopback& p) -> Socket& { return p.accepted; }},
                      BlockedCall{"ReceiveWithinNoLimit",
                                  [](Loopback& p) {
                                      char b[8];
                                      return p.accepted.ReceiveWithin(b, 8, -1);
                                  },
                                  [](Loopback& p) -> Socket& { return p.accepted; }},
                      BlockedCall{"WaitFor",
                                  [](Loopback& p) {
                                      return p.accepted.WaitFor(kSocketReadable, -1) > 0 ? 0 : -1;
                                  },
                                  [](Loopback& p) -> Socket& { return p.accepted; }},
                      BlockedCall{"Accept",
                                  [](Loopback& p) {
                                      Socket into;
                                      return p.listener.Accept(into, nullptr) ==
                                                     Socket::AcceptResult::kAccepted
                                                 ? 1
                                                 : -1;
                                  },
                                  [](Loopback& p) -> Socket& { return p.listener; }},
                      BlockedCall{"SendToAPeerThatReadsNothing",
                                  [](Loopback& p) {
                                      std::vector<char> block(1 << 20, 'x');
                                      for (int i = 0; i < 1024; ++i) {
                                          int32_t sent = p.client.Send(
                                              block.data(), static_cast<int32_t>(block.size()));
                                          if (sent != static_cast<int32_t>(block.size())) {
                                              return -1;
                                          }
                                      }
                                      return 1;
                                  },
                                  [](Loopback& p) -> Socket& { return p.client; }}),
    [](const ::testing::TestParamInfo<BlockedCall>& info) { return std::string(info.param.name); });

// A peer's urgent byte sits unread: it is not data, and it must neither end a bounded receive
// early nor make a wait return at once (on which a loop would spin).
TEST(Socket, UrgentByteIsNeitherDataNorReadiness) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    ASSERT_EQ(pair.client.SendUrgent("!", 1), 1);
    // Let the urgent byte arrive: an exceptional condition is what WaitFor reports for it.
    EXPECT_EQ(pair.accepted.WaitFor(0, 5000) & kSocketException, kSocketException);

    SocketPoller poller;
    ASSERT_TRUE(poller.Add(pair.accepted, kSocketReadable));
    auto start = Clock::now();
    EXPECT_EQ(poller.Wait(400), 0);
    EXPECT_GE(MsSince(start), 300) << "the poller woke for the urgent byte";
    EXPECT_EQ(poller.EventsOf(0), 0);
    poller.Clear();

    char buffer[8];
    start = Clock::now();
    EXPECT_EQ(pair.accepted.ReceiveWithin(buffer, sizeof buffer, 400), -1);
    EXPECT_EQ(GetLastSocketError(), socket_error::kTimedOut);
    int64_t waited = MsSince(start);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 3000);

    // Data after it is received as usual.
    ASSERT_EQ(pair.client.Send("data", 4), 4);
    EXPECT_EQ(pair.accepted.ReceiveWithin(buffer, 4, 5000), 4);
    EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST(Socket, SendWithinGivesUpOnAPeerThatReadsNothing) {
    Loopback pair;
    ASSERT_TRUE(pair.ok);
    std::vector<char> block(64 << 20, 'x');
    auto start = Clock::now();
    int32_t sent =
        pair.accepted.SendWithin(block.data(), static_cast<int32_t>(block.size()), 500, false);
    int64_t waited = MsSince(start);
    EXPECT_EQ(GetLastSocketError(), socket_error::kTimedOut);
    EXPECT_LT(sent, static_cast<int32_t>(block.size()));
    EXPECT_GE(waited, 400);
    EXPECT_LT(waited, 3000);
}

} // namespace
} // namespace tarvex::platform
