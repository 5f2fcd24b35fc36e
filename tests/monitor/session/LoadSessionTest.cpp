/*
 * Runs load sessions against an in-memory connection and a scripted process table, and checks the
 * bytes sent, the snapshots taken and the order in which the transport is closed and released. The
 * fixture queues four frames; a test starts a session, plays the peer by sending an eight-byte
 * request, and then lets the session end by itself or stops it through the registry, which owns
 * it. Gates and held sends pin the worker at a known point for the tests that stop it from
 * outside. In the event strings, s is a send, c the close and r the release.
 */
#include "FakeProcessSource.h"
#include "InMemoryConnection.h"
#include "LoadSession.h"
#include "SessionRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using monitor_test::FakeProcess;
using monitor_test::FakeProcessTable;
using monitor_test::FrameAt;
using monitor_test::InMemoryConnection;
using namespace std::chrono_literals;

// One second in units of 100 ns, the unit of the frames' times and processor times.
constexpr int64_t kSecond = 10'000'000;
constexpr auto kWait = 20s;

// Builds the eight request bytes, two 32-bit words with the lowest byte first. Request(50, 0)
// gives 32 00 00 00 00 00 00 00 in hex.
std::string Request(uint32_t threshold, uint32_t killFlag) {
    std::string bytes;
    for (uint32_t word : {threshold, killFlag}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((word >> shift) & 0xFF);
        }
    }
    return bytes;
}

// Puts the text's length before it as four bytes, lowest first. "busy.exe - 50% CPU, working" has
// 27 characters, so its reply begins 1B 00 00 00.
std::string Reply(const std::string& text) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((text.size() >> shift) & 0xFF);
    }
    return bytes + text;
}

// A one-shot gate one thread waits at until another opens it.
class Gate {
public:
    // May be called once per gate, since a second set_value throws. Pass returns at once when the
    // gate is already open.
    void Open() { m_open.set_value(); }
    void Pass() { m_opened.wait(); }

private:
    std::promise<void> m_open;
    // Initialised from m_open, so it has to be declared after it.
    std::shared_future<void> m_opened = m_open.get_future().share();
};

class SessionTest : public testing::Test {
protected:
    void SetUp() override {
        // Four samples: "busy.exe" uses half of the one processor in every interval, "calm.exe"
        // 10%.
        for (int i = 0; i < 4; ++i) {
            // Frames lie at 1, 2, 3 and 4 seconds. Between two of them busy.exe gains 5,000,000
            // units out of 10,000,000, which is 50%, and calm.exe gains 1,000,000, which is 10%.
            m_table->Push(FrameAt(i * kSecond + kSecond,
                                  {{40, 7, static_cast<uint64_t>(i) * kSecond / 2, "busy.exe"},
                                   {41, 7, static_cast<uint64_t>(i) * kSecond / 10, "calm.exe"}}));
        }
    }

    // Makes, starts and adds a session the way the server loop does.
    CLoadSession* StartSession() {
        // The lock is held from before Start until after Add, so no other holder of it can come
        // between starting the session and listing it.
        auto held = m_registry.Lock();
        auto session = std::make_unique<CLoadSession>(m_registry, m_table->MakeSource(), 1ms);
        EXPECT_TRUE(session->Start(m_connection->Transport()));
        // Taken before the move empties the unique_ptr. The registry owns the session from then
        // on, so the pointer is good only while the session stays listed.
        CLoadSession* raw = session.get();
        m_registry.Add(held, std::move(session));
        return raw;
    }

    // The session has ended by itself when its transport is released and it is unlisted.
    void ExpectEndedCleanly() {
        // This wait comes before StopAll because StopAll would itself end a session that was
        // stuck, and hide that it had not finished alone.
        ASSERT_TRUE(m_connection->WaitForRelease(kWait));
        m_registry.StopAll(); // returns once the worker is done with the session
        EXPECT_EQ(m_registry.Count(), 0u);
        EXPECT_EQ(m_connection->ReleaseCalls(), 1);
        EXPECT_EQ(m_connection->CloseCalls(), 1);
        EXPECT_EQ(m_connection->Misuses(), 0);
        EXPECT_EQ(m_connection->Events().back(), 'r');
    }

    std::shared_ptr<FakeProcessTable> m_table = std::make_shared<FakeProcessTable>();
    std::shared_ptr<InMemoryConnection> m_connection = InMemoryConnection::Create();
    // Declared last and so destroyed first: sessions still listed are stopped while the table and
    // the connection exist.
    CSessionRegistry m_registry;
};

// The parameter lists the sizes of the pieces the request is cut into; each list adds up to 8. {3,
// 5} sends bytes 0 to 2, then bytes 3 to 7.
class RequestPieces : public SessionTest,
                      public testing::WithParamInterface<std::vector<size_t>> {};

TEST_P(RequestPieces, SessionWaitsForAllEightBytesAndRepliesOnce) {
    StartSession();
    std::string request = Request(50, 0);
    size_t offset = 0;
    for (size_t piece : GetParam()) {
        // Gives the worker time to receive the previous piece separately, rather than joined to
        // the next one.
        std::this_thread::sleep_for(2ms);
        m_connection->PeerSend(request.substr(offset, piece));
        offset += piece;
    }
    ExpectEndedCleanly();
    EXPECT_EQ(m_connection->Sent(), Reply("busy.exe - 50% CPU, working"));
    // The length and the text go out as two sends.
    EXPECT_EQ(m_connection->SendCalls(), 2);
    EXPECT_EQ(m_table->Snapshots(), 4);
}

INSTANTIATE_TEST_SUITE_P(Pieces, RequestPieces,
                         testing::Values(std::vector<size_t>{8},
                                         std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 1},
                                         std::vector<size_t>{3, 5}, std::vector<size_t>{7, 1},
                                         std::vector<size_t>{1, 6, 1}));

TEST_F(SessionTest, ThresholdNobodyReachesRepliesSuccessWithLengthSeven) {
    StartSession();
    // busy.exe reaches 50, one short of the threshold, so nothing is reported and the kill flag
    // has nothing to act on.
    m_connection->PeerSend(Request(51, 1));
    ExpectEndedCleanly();
    // The explicit length of 11, four length bytes and seven letters, keeps the zero bytes in the
    // string.
    EXPECT_EQ(m_connection->Sent(), std::string("\x07\x00\x00\x00Success", 11));
    EXPECT_TRUE(m_table->Terminations().empty());
}

TEST_F(SessionTest, KillFlagTerminatesTheReportedProcess) {
    StartSession();
    // calm.exe at exactly 10% is included, so the threshold itself counts as reached. The flag
    // shows that a nonzero value other than 1 also kills.
    m_connection->PeerSend(Request(10, 0xFFFFFFFF));
    ExpectEndedCleanly();
    EXPECT_EQ(m_connection->Sent(), Reply("busy.exe - 50% CPU, killed;calm.exe - 10% CPU, killed"));
    ASSERT_EQ(m_table->Terminations().size(), 2u);
    EXPECT_EQ(m_table->Terminations()[0].id, 40u);
}

TEST_F(SessionTest, ShortRequestThenCloseGetsNoReplyAndNoSampling) {
    StartSession();
    // Five bytes hold the whole threshold but only one byte of the kill flag, so the request is
    // still incomplete.
    m_connection->PeerSend(Request(50, 0).substr(0, 5));
    std::this_thread::sleep_for(5ms);
    m_connection->PeerClose();
    ExpectEndedCleanly();
    EXPECT_EQ(m_connection->SendCalls(), 0);
    EXPECT_EQ(m_table->Snapshots(), 0);
}

TEST_F(SessionTest, ConnectionLostWhileSamplingStopsAfterTheLengthSend) {
    // The hook must be set before the session starts. It closes the peer's end during one
    // snapshot, when the full request has already been received.
    m_table->OnSnapshot([this](int index) {
        if (index == 1) {
            m_connection->PeerClose();
        }
    });
    StartSession();
    m_connection->PeerSend(Request(10, 1));
    ExpectEndedCleanly();
    // Sampling and terminations went on; the failed length Send kept the text back.
    EXPECT_EQ(m_table->Snapshots(), 4);
    EXPECT_EQ(m_table->Terminations().size(), 2u);
    EXPECT_EQ(m_connection->SendCalls(), 1);
    EXPECT_EQ(m_connection->Sent(), "");
}

TEST_F(SessionTest, StopFromAnotherThreadWhileTheWorkerSamples) {
    Gate sampling;
    Gate resume;
    m_table->OnSnapshot([&](int index) {
        if (index == 1) {
            // The index check limits this to one snapshot, so the gate is opened only once.
            sampling.Open();
            resume.Pass();
        }
    });
    StartSession();
    m_connection->PeerSend(Request(10, 0));
    // From here the worker is known to be inside a snapshot, so the stop meets a busy worker.
    sampling.Pass();
    auto stopper = std::async(std::launch::async, [this] { m_registry.StopAll(); });
    // The stop closes the transport at once but waits for the worker before releasing it.
    ASSERT_TRUE(m_connection->WaitForClose(kWait));
    // The timeout is the expected outcome: StopAll must still be blocked while the worker is held
    // at the resume gate.
    EXPECT_EQ(stopper.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(m_connection->ReleaseCalls(), 0);
    resume.Open();
    ASSERT_EQ(stopper.wait_for(kWait), std::future_status::ready);
    // The worker finishes all four samples after the close, but its reply no longer gets out.
    EXPECT_EQ(m_table->Snapshots(), 4);
    EXPECT_EQ(m_connection->Sent(), "");
    EXPECT_EQ(m_connection->ReleaseCalls(), 1);
    EXPECT_EQ(m_connection->CloseCalls(), 1);
    EXPECT_EQ(m_connection->Misuses(), 0);
    EXPECT_EQ(m_connection->Events().back(), 'r');
    EXPECT_EQ(m_registry.Count(), 0u);
}

TEST_F(SessionTest, StopFromAnotherThreadWhileTheWorkerReplies) {
    // Set before the request is sent, so that the first send is already held.
    m_connection->HoldSends(true);
    StartSession();
    m_connection->PeerSend(Request(10, 0));
    ASSERT_TRUE(m_connection->WaitForHeldSend(kWait));
    m_registry.StopAll(); // the Close ends the held Send, the worker ends, then the release
    // A single s: the length send was begun and the text send never followed.
    EXPECT_EQ(m_connection->Events(), "scr");
    EXPECT_EQ(m_connection->Sent(), "");
    EXPECT_EQ(m_connection->Misuses(), 0);
    EXPECT_EQ(m_registry.Count(), 0u);
}

TEST_F(SessionTest, StartWithoutAProcessSourceLeavesTheTransportToTheCaller) {
    m_table->SetBindFails(true);
    CLoadSession session(m_registry, m_table->MakeSource(), 1ms);
    EXPECT_FALSE(session.Start(m_connection->Transport()));
    // No events means that the failed Start neither closed nor released the transport.
    EXPECT_EQ(m_connection->Events(), "");
    EXPECT_EQ(m_registry.Count(), 0u);
}

TEST_F(SessionTest, RemovingASessionThatIsNotListedDoesNothing) {
    CLoadSession unlisted(m_registry, m_table->MakeSource(), 1ms);
    // No request is sent, so this session waits for input and stays listed until it is removed
    // below.
    CLoadSession* listed = StartSession();
    m_registry.RemoveSession(&unlisted);
    EXPECT_EQ(m_registry.Count(), 1u);
    m_registry.RemoveSession(listed); // stops the waiting worker and frees the session
    EXPECT_EQ(m_registry.Count(), 0u);
    EXPECT_EQ(m_connection->Events(), "cr");
    EXPECT_EQ(m_table->Snapshots(), 0);
}

} // namespace
