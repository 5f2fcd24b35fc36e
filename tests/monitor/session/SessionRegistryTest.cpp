/*
 * Checks that a session's transport is closed and released exactly once, whether the session ends
 * by itself, through StopAll or through the registry's destructor. Each client has its own process
 * table and connection, and a session is started and listed under one hold of the registry's lock.
 * One test holds a worker inside Close to show that StopAll also waits for sessions no longer
 * listed; another runs many rounds in which sessions finish while they are being stopped.
 */
#include "FakeProcessSource.h"
#include "InMemoryConnection.h"
#include "LoadSession.h"
#include "SessionRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

using monitor_test::FakeProcessTable;
using monitor_test::FrameAt;
using monitor_test::InMemoryConnection;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 10'000'000;

// The process gains a full second of processor time in each one-second interval, which gives the
// 100% in kReply.
std::shared_ptr<FakeProcessTable> FourFrames() {
    auto table = std::make_shared<FakeProcessTable>();
    for (int i = 0; i < 4; ++i) {
        table->Push(
            FrameAt((i + 1) * kSecond, {{7, 1, static_cast<uint64_t>(i) * kSecond, "p.exe"}}));
    }
    return table;
}

// The length 8 is needed because the bytes begin with zero; without it the string would be empty.
const std::string kRequest("\x00\x00\x00\x00\x01\x00\x00\x00", 8); // threshold 0, kill
// Hex 18 is 24, the number of characters in the text after the four length bytes.
const std::string kReply = std::string("\x18\x00\x00\x00", 4) + "p.exe - 100% CPU, killed";

struct Client {
    std::shared_ptr<FakeProcessTable> table = FourFrames();
    std::shared_ptr<InMemoryConnection> connection = InMemoryConnection::Create();
};

void StartSession(CSessionRegistry& registry, Client& client) {
    auto held = registry.Lock();
    auto session = std::make_unique<CLoadSession>(registry, client.table->MakeSource(), 0ms);
    // A failed start returns here before Add, and the unique_ptr frees the session.
    ASSERT_TRUE(session->Start(client.connection->Transport()));
    registry.Add(held, std::move(session));
}

TEST(SessionRegistry, StopAllWaitsForAWorkerThatIsRemovingItsOwnSession) {
    CSessionRegistry registry;
    Client client;
    std::promise<void> closing;
    std::promise<void> finishClose;
    std::shared_future<void> finish = finishClose.get_future().share();
    // Runs on the worker. It reports that Close was reached and then blocks there until the test
    // sets finishClose.
    client.connection->OnClose([&] {
        closing.set_value();
        finish.wait();
    });
    StartSession(registry, client);
    client.connection->PeerSend(kRequest);
    // The worker has replied, unlinked its session and is inside its transport's Close.
    closing.get_future().wait();
    // The count is already 0 while the worker still runs, so an empty list alone does not mean
    // that StopAll may return.
    EXPECT_EQ(registry.Count(), 0u);
    auto stopper = std::async(std::launch::async, [&] { registry.StopAll(); });
    // The plug-in may not be finalised while one of its objects is still in use.
    EXPECT_EQ(stopper.wait_for(200ms), std::future_status::timeout);
    finishClose.set_value();
    ASSERT_EQ(stopper.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(client.connection->ReleaseCalls(), 1);
    // Two sends, for the length and the text, then the close and the release.
    EXPECT_EQ(client.connection->Events(), "sscr");
}

TEST(SessionRegistry, SessionsEndingByThemselvesWhileTheServerStopsThemAll) {
    // The fixed seed repeats the same series of pauses in each run; thread timing still varies.
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        // Lives outside the registry's block, so the connections can be examined after the
        // registry is gone. Six clients give two of each kind below.
        std::vector<Client> clients(6);
        {
            CSessionRegistry registry;
            for (size_t i = 0; i < clients.size(); ++i) {
                StartSession(registry, clients[i]);
                switch (i % 3) {
                case 0: // a full request: samples and replies
                    clients[i].connection->PeerSend(kRequest);
                    break;
                case 1: // a short request, then the peer goes
                    clients[i].connection->PeerSend(kRequest.substr(0, 3));
                    clients[i].connection->PeerClose();
                    break;
                default: // nothing yet: only the stop ends it
                    break;
                }
            }
            // Pauses for 0 to 2999 microseconds, so the stop meets the workers at different
            // stages.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            registry.StopAll();
            EXPECT_EQ(registry.Count(), 0u);
            // Every transport is released once the stop returns, not later.
            for (Client& client : clients) {
                EXPECT_EQ(client.connection->ReleaseCalls(), 1);
            }
        }
        for (Client& client : clients) {
            // Checked after the registry's destructor has also run, which must not close a stopped
            // session's transport again.
            EXPECT_EQ(client.connection->CloseCalls(), 1);
            EXPECT_EQ(client.connection->Misuses(), 0);
            EXPECT_EQ(client.connection->Events().back(), 'r');
            std::string sent = client.connection->Sent();
            // Nothing, the length alone (stopped between the two sends), or the whole reply.
            EXPECT_TRUE(sent.empty() || sent == kReply.substr(0, 4) || sent == kReply) << sent;
        }
    }
}

TEST(SessionRegistry, DestroyingTheRegistryStopsWhatRemains) {
    Client first;
    Client second;
    {
        CSessionRegistry registry;
        StartSession(registry, first);
        StartSession(registry, second);
        // The registry is destroyed at the end of this block with both sessions listed and no
        // request sent, hence a close and a release without a send.
        EXPECT_EQ(registry.Count(), 2u);
    }
    EXPECT_EQ(first.connection->Events(), "cr");
    EXPECT_EQ(second.connection->Events(), "cr");
}

} // namespace
