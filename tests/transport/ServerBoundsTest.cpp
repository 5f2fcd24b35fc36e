// The bounds that keep silent or slow peers from holding the server transport or the client:
// overlapping negotiations, the negotiation and request deadlines, the per-peer quota of pending
// negotiations, the allow-list, and the client's Open bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginHarness.h"

namespace velnet_test {
namespace {

using Clock = std::chrono::steady_clock;
using tarvex::platform::Socket;

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reads what a raw peer gets until the connection ends or timeoutMs pass; `ended` says which.
std::vector<uint8_t> Drain(Socket& socket, int32_t timeoutMs, bool& ended) {
    std::vector<uint8_t> bytes;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ended = false;
    while (Clock::now() < end) {
        int32_t left = static_cast<int32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (socket.WaitFor(tarvex::platform::kSocketReadable, left < 0 ? 0 : left) <= 0) {
            break;
        }
        uint8_t buffer[64];
        int32_t got = socket.Receive(buffer, sizeof buffer);
        if (got <= 0) {
            ended = true;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// A real client's whole exchange against a server that Wait/Accepts on this thread: open,
// 8-byte request, 4-byte reply. Returns the milliseconds it took, or -1.
int64_t ServeOneRealClient(const PluginCopy& copy, CTransportServer* server, uint16_t port) {
    CTransportClient* client = copy.NewClient();
    client->Create();
    std::string config = LoopbackConfig(port, "");
    std::atomic<bool> done{false};
    bool ok = false;
    auto start = Clock::now();
    std::thread peer([&] {
        if (client->Open(config.c_str()) == 1 && client->Send("request!", 8) == 8) {
            char reply[4];
            ok = ReceiveExactly(client, reply, 4) && std::string(reply, 4) == "done";
        }
        done = true;
    });
    // The server loop: every finished negotiation is handed out, the nulls are skipped.
    while (!done) {
        if (server->Wait(100) > 0) {
            if (CTransportClient* accepted = server->Accept()) {
                char request[8];
                if (ReceiveExactly(accepted, request, 8)) {
                    accepted->Send("done", 4);
                }
                accepted->Release();
            }
        }
        if (MsSince(start) > 20000) {
            break;
        }
    }
    peer.join();
    client->Release();
    return ok ? MsSince(start) : -1;
}

struct SilentCase {
    const char* name;
    const char* ini;
};
class SilentPeers : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentPeers, ThreeHundredSilentConnectionsDoNotDelayARealClient) {
    PluginCopy copy(CopyOptions{CipherKind::kReal, RandomKey(16), GetParam().ini});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, ";secureavail");
    ASSERT_EQ(opened.openResult, 1);
    int64_t alone = ServeOneRealClient(copy, opened.server, opened.port);
    ASSERT_GE(alone, 0);

    // The server loop runs as they connect (its backlog is 5), taking each into negotiation;
    // with the default quota the oldest ones are ended and come out as nulls.
    auto pump = [&](int32_t waitMs) {
        while (opened.server->Wait(waitMs) > 0) {
            EXPECT_EQ(opened.server->Accept(), nullptr);
        }
    };
    std::vector<std::unique_ptr<Socket>> silent;
    for (int i = 0; i < 300; ++i) {
        silent.push_back(ConnectRaw(opened.port));
        ASSERT_NE(silent.back(), nullptr) << i;
        pump(0);
    }
    pump(50);
    int64_t crowded = ServeOneRealClient(copy, opened.server, opened.port);
    ASSERT_GE(crowded, 0) << "the real client was served";
    // Served one after another, each silent peer would hold the loop for its whole deadline.
    EXPECT_LT(crowded, 3000) << "alone: " << alone << " ms";
    opened.server->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Quotas, SilentPeers,
    ::testing::Values(SilentCase{"DefaultQuotaEndsTheOldest", ""},
                      SilentCase{"QuotaAboveTheirNumber", "[Server]\nMaxPendingPerHost=1000\n"}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// A monitoring host may fire many queries at once; with the default settings a burst of 200
// connections from one address that are all in negotiation together must all be accepted, none
// ended by the per-peer quota. The peers answer only once every one of them got its offer.
TEST(ServerBounds, BurstOfTwoHundredFromOneAddressIsAcceptedWhole) {
    constexpr int kPeers = 200;
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, ""});
    ASSERT_TRUE(copy.ok());
    // The backlog the server program listens with, so the kernel queues the whole burst.
    OpenServer opened = StartServer(copy, "", 4096);
    ASSERT_EQ(opened.openResult, 1);
    std::vector<std::unique_ptr<Socket>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(ConnectRaw(opened.port));
        ASSERT_NE(peers.back(), nullptr) << i;
    }
    int nulls = 0;
    int accepted = 0;
    auto pump = [&](int32_t waitMs) {
        while (opened.server->Wait(waitMs) > 0) {
            if (CTransportClient* connection = opened.server->Accept()) {
                ++accepted;
                connection->Release();
            } else {
                ++nulls;
            }
        }
    };
    // Take the whole burst into negotiation: every peer gets its offer byte.
    for (int i = 0; i < kPeers; ++i) {
        uint8_t offer = 0;
        for (int round = 0;
             round < 100 && peers[i]->WaitFor(tarvex::platform::kSocketReadable, 0) <= 0; ++round) {
            pump(10);
        }
        ASSERT_EQ(peers[i]->Receive(&offer, 1), 1) << i;
        ASSERT_EQ(offer, 1) << i;
    }
    for (auto& peer : peers) {
        uint8_t plain = 1;
        ASSERT_EQ(peer->Send(&plain, 1), 1);
    }
    auto start = Clock::now();
    while (accepted + nulls < kPeers && MsSince(start) < 10000) {
        pump(50);
    }
    EXPECT_EQ(accepted, kPeers);
    EXPECT_EQ(nulls, 0);
    opened.server->Release();
}

TEST(ServerBounds, SilentPeerIsDroppedAtTheNegotiationDeadline) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Server]\nNegotiationTimeout=500\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    auto silent = ConnectRaw(opened.port);
    ASSERT_NE(silent, nullptr);
    auto start = Clock::now();
    int32_t waited = opened.server->Wait(5000);
    int64_t elapsed = MsSince(start);
    EXPECT_GT(waited, 0);
    EXPECT_GE(elapsed, 400);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(opened.server->Accept(), nullptr);
    bool ended = false;
    std::vector<uint8_t> got = Drain(*silent, 2000, ended);
    EXPECT_EQ(got, std::vector<uint8_t>{1}) << "the offer, and nothing more";
    EXPECT_TRUE(ended);
    opened.server->Release();
}

TEST(ServerBounds, TricklingClientIsCutAtTheRequestDeadline) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Server]\nRequestTimeout=1000\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    CTransportClient* client = copy.NewClient();
    client->Create();
    std::string config = LoopbackConfig(opened.port, "");
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        if (client->Open(config.c_str()) != 1) {
            return;
        }
        for (int i = 0; i < 40 && !stop; ++i) {
            client->Send("x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    auto start = Clock::now();
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    ASSERT_NE(accepted, nullptr);
    // Read as the server's worker does: until 8 bytes are there. A byte every 150 ms would need
    // 1.2 s for them; the deadline ends it after 1 s.
    char request[8];
    int32_t got = 0, result = 0;
    while (got < 8 && (result = accepted->Receive(request + got, 8 - got)) > 0) {
        got += result;
    }
    int64_t elapsed = MsSince(start);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(accepted->GetError(), 10060);
    EXPECT_LT(got, 8);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
    stop = true;
    accepted->Release();
    trickler.join();
    client->Release();
    opened.server->Release();
}

TEST(ServerBounds, PeerOutsideTheAllowListIsClosedBeforeTheOffer) {
    PluginCopy strangers(
        CopyOptions{CipherKind::kNone, {}, "[Server]\nAllowedHosts=10.0.0.0/8, 192.168.7.7\n"});
    ASSERT_TRUE(strangers.ok());
    OpenServer opened = StartServer(strangers, "");
    ASSERT_EQ(opened.openResult, 1);
    auto peer = ConnectRaw(opened.port);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(WokeAndGaveNull(opened.server, 5000));
    bool ended = false;
    EXPECT_TRUE(Drain(*peer, 2000, ended).empty()) << "not even the offer byte";
    EXPECT_TRUE(ended);
    opened.server->Release();

    PluginCopy listed(
        CopyOptions{CipherKind::kNone, {}, "[Server]\nAllowedHosts=10.0.0.0/8,127.0.0.0/8\n"});
    ASSERT_TRUE(listed.ok());
    opened = StartServer(listed, "");
    ASSERT_EQ(opened.openResult, 1);
    EXPECT_GE(ServeOneRealClient(listed, opened.server, opened.port), 0);
    opened.server->Release();
}

TEST(ServerBounds, OnePeerAddressHoldsAtMostItsQuotaOfPendingNegotiations) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Server]\nMaxPendingPerHost=2\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    std::vector<std::unique_ptr<Socket>> peers;
    int nulls = 0;
    auto pump = [&] {
        if (opened.server->Wait(10) > 0 && opened.server->Accept() == nullptr) {
            ++nulls;
        }
    };
    for (int i = 0; i < 3; ++i) {
        peers.push_back(ConnectRaw(opened.port));
        ASSERT_NE(peers.back(), nullptr);
        // The server has taken this one into negotiation once its offer is there; only then does
        // the next arrive, so that their order is known.
        auto start = Clock::now();
        while (peers.back()->WaitFor(tarvex::platform::kSocketReadable, 0) <= 0 &&
               MsSince(start) < 10000) {
            pump();
        }
    }
    // The third one's admission ended the oldest: the server hands out a null for it.
    auto start = Clock::now();
    while (nulls == 0 && MsSince(start) < 10000) {
        pump();
    }
    EXPECT_EQ(nulls, 1) << "the oldest made room for the third";
    bool ended = false;
    EXPECT_EQ(Drain(*peers[0], 1000, ended), std::vector<uint8_t>{1});
    EXPECT_TRUE(ended) << "the oldest was closed";
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(Drain(*peers[i], 300, ended), std::vector<uint8_t>{1});
        EXPECT_FALSE(ended) << i << " is still pending";
    }
    opened.server->Release();
}

// Takes a raw peer's connection into negotiation: pumps the server until the peer has its offer
// byte (which it reads). False when that does not happen within 10 s.
bool PumpUntilOffered(CTransportServer* server, Socket& peer, std::vector<uint8_t>* offer,
                      int* nulls = nullptr) {
    auto start = Clock::now();
    while (peer.WaitFor(tarvex::platform::kSocketReadable, 0) <= 0) {
        if (MsSince(start) > 10000) {
            return false;
        }
        if (server->Wait(10) > 0) {
            CTransportClient* accepted = server->Accept();
            if (accepted) {
                accepted->Release();
            } else if (nulls) {
                ++*nulls;
            }
        }
    }
    uint8_t bytes[8];
    int32_t got = peer.Receive(bytes, sizeof bytes);
    if (got <= 0) {
        return false;
    }
    if (offer) {
        offer->assign(bytes, bytes + got);
    }
    return true;
}

// A call that may hang without the bound it tests: a watchdog closes the object after 8 s, so a
// missing bound fails the test instead of holding it.
template <typename Object> class Watchdog {
public:
    explicit Watchdog(Object* object)
        : m_thread([this, object] {
              auto end = Clock::now() + std::chrono::seconds(8);
              while (!m_done && Clock::now() < end) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              if (!m_done) {
                  object->Close();
              }
          }) {}
    ~Watchdog() {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A peer that sends one urgent byte and then nothing must be given up at the deadline like any
// silent one: an urgent byte is not data.
TEST(UrgentData, AcceptedConnectionsReceiveEndsAtTheRequestDeadline) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Server]\nRequestTimeout=1000\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    auto peer = ConnectRaw(opened.port);
    ASSERT_NE(peer, nullptr);
    std::vector<uint8_t> offer;
    ASSERT_TRUE(PumpUntilOffered(opened.server, *peer, &offer));
    ASSERT_EQ(offer, std::vector<uint8_t>{1});
    uint8_t plain = 1;
    ASSERT_EQ(peer->Send(&plain, 1), 1);
    auto start = Clock::now();
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(peer->SendUrgent("!", 1), 1);
    char request[8];
    int32_t result, error;
    {
        Watchdog<CTransportClient> watchdog(accepted);
        result = accepted->Receive(request, sizeof request);
        error = accepted->GetError(); // before the join, which may reset it on Windows
    }
    int64_t elapsed = MsSince(start);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, 10060);
    EXPECT_LT(elapsed, 3000) << "held past its deadline";
    accepted->Release();
    opened.server->Release();
}

TEST(UrgentData, ClientOpenEndsAtItsBoundAgainstAServerThatSendsOnlyUrgentData) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Client]\nOpenTimeout=500\n"});
    ASSERT_TRUE(copy.ok());
    Socket listener;
    tarvex::platform::SocketAddress address{0x7F000001u, 0};
    ASSERT_TRUE(listener.Create() && listener.BindTo(address) && listener.Listen(5) &&
                listener.LocalAddress(address));
    Socket served;
    std::thread server([&] {
        if (listener.Accept(served, nullptr) == Socket::AcceptResult::kAccepted) {
            served.SendUrgent("\x01", 1);
        }
    });
    CTransportClient* client = copy.NewClient();
    ASSERT_EQ(client->Create(), 1);
    std::string config = LoopbackConfig(address.port, "");
    auto start = Clock::now();
    int32_t open, error;
    {
        Watchdog<CTransportClient> watchdog(client);
        open = client->Open(config.c_str());
        error = client->GetError();
    }
    int64_t elapsed = MsSince(start);
    server.join();
    EXPECT_EQ(open, 0);
    EXPECT_EQ(error, 10060);
    EXPECT_LT(elapsed, 3000);
    client->Release();
}

TEST(UrgentData, ServerNegotiationEndsAtItsDeadline) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Server]\nNegotiationTimeout=1000\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "");
    ASSERT_EQ(opened.openResult, 1);
    auto peer = ConnectRaw(opened.port);
    ASSERT_NE(peer, nullptr);
    auto start = Clock::now();
    ASSERT_TRUE(PumpUntilOffered(opened.server, *peer, nullptr));
    ASSERT_EQ(peer->SendUrgent("\x01", 1), 1);
    EXPECT_TRUE(WokeAndGaveNull(opened.server, 5000));
    int64_t elapsed = MsSince(start);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
    opened.server->Release();
}

// The caps on connections still open. Two connections from 127.0.0.1 are held (handed out, or
// still in negotiation); the next one from there, and with the overall cap also one from
// 127.0.0.2, is closed before its offer; once one held connection closes, 127.0.0.1 gets in again.
struct CapCase {
    const char* name;
    const char* ini;
    bool handedOut;   // held connections were handed out by Accept (else still negotiating)
    bool otherHostIn; // a connection from 127.0.0.2 is admitted while the two are held
};
class ConnectionCaps : public ::testing::TestWithParam<CapCase> {};

TEST_P(ConnectionCaps, AConnectionBeyondACapIsClosedBeforeItsOffer) {
    const CapCase& param = GetParam();
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, param.ini});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, "", 64);
    ASSERT_EQ(opened.openResult, 1);
    CTransportServer* server = opened.server;

    std::vector<std::unique_ptr<Socket>> peers;
    std::vector<CTransportClient*> held;
    for (int i = 0; i < 2; ++i) {
        peers.push_back(ConnectRaw(opened.port));
        ASSERT_NE(peers.back(), nullptr);
        ASSERT_TRUE(PumpUntilOffered(server, *peers.back(), nullptr)) << i;
        if (param.handedOut) {
            uint8_t plain = 1;
            ASSERT_EQ(peers.back()->Send(&plain, 1), 1);
            held.push_back(WaitAndAccept(server, 5000));
            ASSERT_NE(held.back(), nullptr) << i;
        }
    }

    auto refused = ConnectRaw(opened.port);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(WokeAndGaveNull(server, 5000));
    bool ended = false;
    EXPECT_TRUE(Drain(*refused, 2000, ended).empty()) << "not even the offer byte";
    EXPECT_TRUE(ended);

    auto other = ConnectRawFrom(0x7F000002u, opened.port);
    ASSERT_NE(other, nullptr);
    if (param.otherHostIn) {
        EXPECT_TRUE(PumpUntilOffered(server, *other, nullptr)) << "another host gets in";
    } else {
        EXPECT_TRUE(WokeAndGaveNull(server, 5000));
        EXPECT_TRUE(Drain(*other, 2000, ended).empty());
        EXPECT_TRUE(ended);
        other.reset();
    }
    other.reset(); // its place is free again

    // One held connection closes; a newcomer from 127.0.0.1 is admitted.
    if (param.handedOut) {
        held[0]->Release();
        held.erase(held.begin());
    } else {
        peers[0].reset(); // the server sees the end and fails that negotiation
        EXPECT_TRUE(WokeAndGaveNull(server, 5000));
    }
    auto again = ConnectRaw(opened.port);
    ASSERT_NE(again, nullptr);
    std::vector<uint8_t> offer;
    EXPECT_TRUE(PumpUntilOffered(server, *again, &offer));
    EXPECT_EQ(offer, std::vector<uint8_t>{1});
    for (CTransportClient* connection : held) {
        connection->Release();
    }
    server->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Caps, ConnectionCaps,
    ::testing::Values(
        CapCase{"PerHostHandedOut", "[Server]\nMaxConnectionsPerHost=2\n", true, true},
        CapCase{"PerHostInNegotiation", "[Server]\nMaxConnectionsPerHost=2\n", false, true},
        CapCase{"OverallHandedOut", "[Server]\nMaxConnections=2\n", true, false},
        CapCase{"OverallInNegotiation", "[Server]\nMaxConnections=2\n", false, false}),
    [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// A peer that never reads: the reply's Send ends at its deadline and frees the session.
class SendDeadline : public ::testing::TestWithParam<const char*> {};

TEST_P(SendDeadline, SendToAPeerThatNeverReadsEndsAtTheDeadline) {
    bool secure = std::string(GetParam()) == ";secureonly";
    PluginCopy copy(CopyOptions{secure ? CipherKind::kReal : CipherKind::kNone,
                                secure ? RandomKey(16) : std::vector<uint8_t>{},
                                "[Server]\nSendTimeout=1000\n"});
    ASSERT_TRUE(copy.ok());
    OpenServer opened = StartServer(copy, GetParam());
    ASSERT_EQ(opened.openResult, 1);
    auto peer = ConnectRaw(opened.port);
    ASSERT_NE(peer, nullptr);
    std::vector<uint8_t> offer;
    ASSERT_TRUE(PumpUntilOffered(opened.server, *peer, &offer));
    ASSERT_FALSE(offer.empty());
    uint8_t answer = secure ? 2 : 1;
    ASSERT_EQ(peer->Send(&answer, 1), 1);
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    ASSERT_NE(accepted, nullptr);
    std::vector<uint8_t> reply(32 << 20, 'r');
    auto start = Clock::now();
    int32_t sent, error;
    {
        Watchdog<CTransportClient> watchdog(accepted);
        sent = accepted->Send(reply.data(), static_cast<int32_t>(reply.size()));
        error = accepted->GetError();
    }
    int64_t elapsed = MsSince(start);
    EXPECT_LT(sent, static_cast<int32_t>(reply.size()));
    EXPECT_EQ(error, 10060);
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
    accepted->Release();
    opened.server->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, SendDeadline, ::testing::Values("", ";secureonly"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Encrypted" : "Plain");
                         });

TEST(ClientBounds, OpenGivesUpOnASilentServer) {
    PluginCopy copy(CopyOptions{CipherKind::kNone, {}, "[Client]\nOpenTimeout=500\n"});
    ASSERT_TRUE(copy.ok());
    // A listening socket that never speaks: the system completes the connection, nobody answers.
    Socket silent;
    tarvex::platform::SocketAddress address{0x7F000001u, 0};
    ASSERT_TRUE(silent.Create() && silent.BindTo(address) && silent.Listen(5) &&
                silent.LocalAddress(address));
    CTransportClient* client = copy.NewClient();
    ASSERT_EQ(client->Create(), 1);
    std::string config = LoopbackConfig(address.port, "");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto start = Clock::now();
        EXPECT_EQ(client->Open(config.c_str()), 0);
        int64_t elapsed = MsSince(start);
        EXPECT_EQ(client->GetError(), 10060);
        EXPECT_GE(elapsed, 400);
        EXPECT_LT(elapsed, 3000);
    }
    client->Release();
}

} // namespace
} // namespace velnet_test
