// The transports through the plug-in's own exports: the contract's objects, the server's and the
// client's operations, their errors, and the encrypted data path.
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

// Runs server and client transports from a loaded plug-in copy against each other over loopback,
// checking results, error numbers and timing. Most connections take two threads: the client's Open
// runs on one while the other waits and accepts, because the server negotiates inside Wait.
// Objects obtained from the plug-in are handed back with Release. The Transport tests share one
// copy with the real cipher; the FakeCipherTransport tests each load their own, so that logged
// calls and live cipher states can be compared with exact numbers.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One copy with the real cipher library and a key, shared by the tests of this suite.
class Transport : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share this copy, so each must
    // release its own transports and strings and leave nothing open for the next.
    static void SetUpTestSuite() {
        s_copy = new PluginCopy(CopyOptions{CipherKind::kReal, RandomKey(16), ""});
    }
    static void TearDownTestSuite() {
        delete s_copy;
        s_copy = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies use the copy
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(s_copy->ok()); }
    const PluginCopy& copy() { return *s_copy; }

    // A negotiated pair over 127.0.0.1: the client transport and the server's accepted one.
    struct Pair {
        CTransportServer* server = nullptr;
        CTransportClient* client = nullptr;
        CTransportClient* accepted = nullptr;
        // Releases both ends of the connection before the server and skips null members. A test
        // that releases a member early must set it to null, or it would be released twice.
        ~Pair() {
            for (CTransport* object :
                 {static_cast<CTransport*>(client), static_cast<CTransport*>(accepted),
                  static_cast<CTransport*>(server)}) {
                if (object) {
                    object->Release();
                }
            }
        }
    };
    // The returned pair is never null, but its members can be: client and accepted stay null when
    // the server does not open, and client is reset to null when its Open fails. Callers check
    // both before use. The same options go to both ends.
    std::unique_ptr<Pair> Connect(const std::string& options) {
        auto pair = std::make_unique<Pair>();
        OpenServer opened = StartServer(copy(), options);
        pair->server = opened.server;
        if (!opened.openResult) {
            return pair;
        }
        pair->client = copy().NewClient();
        pair->client->Create();
        std::string config = LoopbackConfig(opened.port, options);
        int32_t open = 0;
        // Open returns only when the negotiation is over, and the server's half runs in Wait on
        // this thread, so calling Open here directly would leave nobody to answer it. The result
        // is read only after join, which is why a plain integer is enough.
        std::thread opener([&] { open = pair->client->Open(config.c_str()); });
        pair->accepted = WaitAndAccept(pair->server, 10000);
        opener.join();
        if (!open) {
            pair->client->Release();
            pair->client = nullptr;
        }
        return pair;
    }

    static PluginCopy* s_copy;
};
PluginCopy* Transport::s_copy = nullptr;

TEST_F(Transport, InfoRecordAndObjectKinds) {
    const PluginInfo* info = copy().Info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x01000300u);
    EXPECT_STREQ(info->name, "TCP/IP module");
    // Kinds outside the known range, negative ones included, give null and not some default
    // object.
    for (int32_t kind : {5, -1, 100}) {
        EXPECT_EQ(copy().Object(kind), nullptr) << kind;
    }
    // Kinds 3 and 4 are the configuration pages, objects without a window until CreatePage.
    for (int32_t kind : {3, 4}) {
        auto* page = static_cast<CConfigPage*>(copy().Object(kind));
        ASSERT_NE(page, nullptr) << kind;
        page->Release();
    }
    CPluginString* text = copy().NewString();
    ASSERT_NE(text, nullptr);
    // A new string object holds null, which is distinct from an empty text. SetText returns the
    // text now held, so setting null both clears the object and returns null.
    EXPECT_EQ(text->GetText(), nullptr);
    EXPECT_STREQ(text->SetText("abc"), "abc");
    EXPECT_STREQ(text->GetText(), "abc");
    EXPECT_EQ(text->SetText(nullptr), nullptr);
    EXPECT_EQ(text->GetText(), nullptr);
    text->Release();
}

TEST_F(Transport, ErrorTextsAreIndependentObjects) {
    CTransportClient* client = copy().NewClient();
    CPluginString* denied = client->GetErrorText(10013);
    CPluginString* unknown = client->GetErrorText(0);
    CPluginString* noData = client->GetErrorText(11004);
    EXPECT_EQ(TextOf(denied), "Permission denied. ");
    // The first text is read again after two more lookups and the release of another object. A
    // buffer shared between the results would show up here as changed or lost text.
    unknown->Release();
    EXPECT_EQ(TextOf(denied), "Permission denied. ");
    EXPECT_EQ(TextOf(noData), "Valid name, no data record of requested type. ");
    denied->Release();
    noData->Release();
    CTransportServer* server = copy().NewServer();
    // A code without a text of its own still yields an object, holding the fallback text, so the
    // caller has something to read and release.
    CPluginString* fallback = server->GetErrorText(10059);
    EXPECT_EQ(TextOf(fallback), "Unknown Error. ");
    fallback->Release();
    server->Release();
    client->Release();
}

TEST_F(Transport, ServerOpenAndInfo) {
    CTransportServer* server = copy().NewServer();
    CPluginString* text = copy().NewString();
    // A marker value: the failing GetInfo calls below must leave the caller's text as it was.
    text->SetText("unchanged");
    EXPECT_EQ(server->GetInfo(text), 0) << "no socket yet";
    EXPECT_EQ(server->Wait(0), -1) << "no socket yet";
    // 10038 is the Winsock number for an operation on something that is not a socket. Create has
    // not run yet, so there is none.
    EXPECT_EQ(server->GetError(), 10038);
    EXPECT_EQ(server->Accept(), nullptr);
    ASSERT_EQ(server->Create(), 1);
    EXPECT_EQ(server->GetInfo(text), 0) << "not bound";
    EXPECT_EQ(TextOf(text), "unchanged");
    // Remembered because the two rejected opens must leave the last error alone; comparing with a
    // fixed number would not show that.
    int32_t before = server->GetError();
    EXPECT_EQ(server->Open("", 5), 0);
    EXPECT_EQ(server->Open(nullptr, 5), 0);
    EXPECT_EQ(server->GetError(), before) << "an empty string sets no error";
    EXPECT_NE(server->GetError(), 10013);

    ASSERT_EQ(server->Open("0", 5), 1) << "port 0: the system picks one";
    ASSERT_EQ(server->GetInfo(text), 1);
    std::string info = TextOf(text);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The object's address follows the prefix and differs between runs.
    EXPECT_EQ(info.rfind("Info on CVelnetTransportServer object 0x", 0), 0u) << info;
    EXPECT_NE(info.find(":\nsocket: 0x"), std::string::npos) << info;
    EXPECT_NE(info.find("\nport: "), std::string::npos) << info;
    // The expected ending is 11 characters long, the newline included. With encryption available
    // it is 17, as used further down.
    EXPECT_EQ(info.substr(info.size() - 11), "\nsecure: no") << info;
    server->Close();

    // A closed server object can be used again: Create gives it a new socket, and the next Open
    // takes its options afresh from the string.
    ASSERT_EQ(server->Create(), 1);
    ASSERT_EQ(server->Open("0;secureavail", 5), 1);
    ASSERT_EQ(server->GetInfo(text), 1);
    info = TextOf(text);
    EXPECT_EQ(info.substr(info.size() - 17), "\nsecure: yes, rc4") << info;
    EXPECT_EQ(server->Close(), 0);
    EXPECT_EQ(server->Close(), -1) << "already closed";
    EXPECT_EQ(server->GetError(), 10038);
    text->Release();
    server->Release();
}

TEST_F(Transport, SecondServerOnTheSamePortFailsWithAddressInUse) {
    OpenServer first = StartServer(copy(), "");
    ASSERT_EQ(first.openResult, 1);
    CTransportServer* second = copy().NewServer();
    ASSERT_EQ(second->Create(), 1);
    // The first server must stay open until the second Open has failed, since it is what holds the
    // port. A bare port number is a complete server configuration.
    std::string config = std::to_string(first.port);
    EXPECT_EQ(second->Open(config.c_str(), 5), 0);
    // 10048 is the Winsock number for an address already in use.
    EXPECT_EQ(second->GetError(), 10048);
    second->Release();
    first.server->Release();
}

TEST_F(Transport, WaitTimesOut) {
    OpenServer opened = StartServer(copy(), "");
    ASSERT_EQ(opened.openResult, 1);
    auto start = Clock::now();
    EXPECT_EQ(opened.server->Wait(0), 0);
    EXPECT_LT(MsSince(start), 500);
    start = Clock::now();
    EXPECT_EQ(opened.server->Wait(1500), 0);
    int64_t waited = MsSince(start);
    // The lower limit is 100 ms under the requested 1500 to allow for coarse timers; the upper one
    // leaves room for a busy machine.
    EXPECT_GE(waited, 1400);
    EXPECT_LT(waited, 5000);
    // Of the negative values, -1 means waiting without limit, as the next test uses it. -2 is
    // refused at once with 10022, invalid argument.
    EXPECT_EQ(opened.server->Wait(-2), -1);
    EXPECT_EQ(opened.server->GetError(), 10022);
    opened.server->Release();
}

TEST_F(Transport, CloseFromAnotherThreadEndsWait) {
    // The first round closes an idle server, the second one that has five negotiations under way.
    for (int silent : {0, 5}) {
        OpenServer opened = StartServer(copy(), "");
        ASSERT_EQ(opened.openResult, 1);
        // Connections whose negotiation stays pending while Wait blocks.
        std::vector<std::unique_ptr<tarvex::platform::Socket>> peers;
        for (int i = 0; i < silent; ++i) {
            // These peers connect but never answer the offer. The vector keeps them open, so it is
            // the server's Close that ends the connections and not the peers.
            peers.push_back(ConnectRaw(opened.port));
            ASSERT_NE(peers.back(), nullptr);
        }
        // Starts at a value that a closed Wait does not return, so the -1 checked later must come
        // from the call itself.
        std::atomic<int32_t> result{1};
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            result = opened.server->Wait(-1);
            returned = true;
        });
        // Gives the waiter time to block inside Wait, and the server time to send its offers,
        // before Close is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(returned) << "silent peers finish no negotiation";
        auto start = Clock::now();
        EXPECT_EQ(opened.server->Close(), 0);
        waiter.join();
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_EQ(result, -1);
        // The pending connections were closed with the server.
        for (auto& peer : peers) {
            uint8_t buffer[16];
            int32_t got = 0, total = 0;
            // Reads until the end of the stream (0) or an error (negative), as either may follow
            // the server's Close. The total of 1 means the single offer byte arrived and nothing
            // came after it.
            while ((got = peer->Receive(buffer, sizeof buffer)) > 0) {
                total += got;
            }
            EXPECT_LE(got, 0);
            EXPECT_EQ(total, 1) << "the offer, then the end";
        }
        opened.server->Release();
    }
}

TEST_F(Transport, ClientThatLeavesAtOnceGivesNullThenServerGoesOn) {
    OpenServer opened = StartServer(copy(), "");
    ASSERT_EQ(opened.openResult, 1);
    {
        // The socket is destroyed at the end of this block, so the peer is already gone when the
        // server starts waiting.
        auto quitter = ConnectRaw(opened.port);
        ASSERT_NE(quitter, nullptr);
    }
    // Wait can report a connection for which Accept then has nothing to give. A server loop must
    // take that null as normal and go on waiting, as the second half of the test does.
    EXPECT_TRUE(WokeAndGaveNull(opened.server, 5000));
    CTransportClient* client = copy().NewClient();
    client->Create();
    std::string config = LoopbackConfig(opened.port, "");
    int32_t open = 0;
    std::thread opener([&] { open = client->Open(config.c_str()); });
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    opener.join();
    EXPECT_EQ(open, 1);
    ASSERT_NE(accepted, nullptr);
    accepted->Release();
    client->Release();
    opened.server->Release();
}

TEST_F(Transport, ClientOpenFailures) {
    CTransportClient* client = copy().NewClient();
    ASSERT_EQ(client->Create(), 1);
    EXPECT_EQ(client->Open(""), 0);
    EXPECT_EQ(client->Open(nullptr), 0);
    EXPECT_EQ(client->Open("localhost"), 0) << "no port: no network activity";
    // The .invalid domain is reserved and never resolves. Which resolver error comes back depends
    // on the system, hence the range 11001 to 11004.
    EXPECT_EQ(client->Open("nosuchhost.invalid:3081"), 0);
    int32_t error = client->GetError();
    EXPECT_GE(error, 11001);
    EXPECT_LE(error, 11004);
    // A port nobody listens on.
    OpenServer closed = StartServer(copy(), "");
    // Opening and then releasing a server gives a port number that was free a moment ago and has
    // no listener now. Connecting to it is refused, which is 10061.
    std::string config = LoopbackConfig(closed.port, "");
    closed.server->Release();
    EXPECT_EQ(client->Open(config.c_str()), 0);
    EXPECT_EQ(client->GetError(), 10061);
    client->Release();
}

TEST_F(Transport, ConnectedClientInfoAddressesAndWaits) {
    auto pair = Connect(";secureavail");
    ASSERT_NE(pair->client, nullptr);
    ASSERT_NE(pair->accepted, nullptr);
    CPluginString* text = copy().NewString();
    ASSERT_EQ(pair->client->GetInfo(text), 1);
    std::string info = TextOf(text);
    EXPECT_EQ(info.rfind("Info on CVelnetTransportClient object 0x", 0), 0u) << info;
    EXPECT_NE(info.find("\nlocal address: 127.0.0.1:"), std::string::npos) << info;
    EXPECT_NE(info.find("\nremote address: 127.0.0.1:"), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.size() - 17), "\nsecure: yes, rc4") << info;
    ASSERT_EQ(pair->client->GetRemoteAddress(text), 0);
    std::string remote = TextOf(text);
    ASSERT_EQ(pair->accepted->GetLocalAddress(text), 0);
    // The client's remote address and the accepted end's local address are the same endpoint, so
    // the two texts must agree down to the port.
    EXPECT_EQ(TextOf(text), remote);

    EXPECT_EQ(pair->client->IsConnected(), 1);
    // The first argument is a set of bits, 1 for readable and 2 for writable, and the result holds
    // those that are ready. An idle connection gives 0 for 1 and 2 for 2; with a byte waiting,
    // asking for 3 gives 3.
    EXPECT_EQ(pair->client->WaitFor(1, 0), 0) << "idle";
    EXPECT_EQ(pair->client->WaitFor(2, 0), 2);
    ASSERT_EQ(pair->accepted->Send("x", 1), 1);
    EXPECT_EQ(pair->client->WaitFor(1, 2000), 1);
    EXPECT_EQ(pair->client->WaitFor(3, 2000), 3);
    // Must not consume the waiting byte: the Receive that follows still has to deliver it.
    EXPECT_EQ(pair->client->IsConnected(), 1) << "bytes waiting";
    char byte = 0;
    EXPECT_EQ(pair->client->Receive(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    pair->accepted->Release();
    // Already released above; null keeps the Pair destructor from releasing it again.
    pair->accepted = nullptr;
    // A closed peer also makes the connection readable, so readiness alone does not promise data.
    // Only the Receive result of 0 tells the end from a byte.
    EXPECT_EQ(pair->client->WaitFor(1, 2000), 1);
    EXPECT_EQ(pair->client->IsConnected(), 0) << "the peer closed";
    EXPECT_EQ(pair->client->Receive(&byte, 1), 0);
    pair->client->Close();
    EXPECT_EQ(pair->client->GetInfo(text), 0);
    EXPECT_EQ(pair->client->IsConnected(), 0);
    text->Release();
}

TEST_F(Transport, PeerAddressIsTheAcceptedPeerWithoutPortAndOutlivesClose) {
    auto revision = reinterpret_cast<PFN_QueryPluginRevision>(
        copy().Export(TARVEX_EXPORT_QUERY_PLUGIN_REVISION));
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision(), kPluginRevisionPeerAddress);

    OpenServer opened = StartServer(copy(), "");
    ASSERT_EQ(opened.openResult, 1);
    // A peer on another loopback address than the server's own: the address is the peer's.
    // The server negotiates from its Wait, so the peer answers the offer on a thread of its own.
    auto raw = ConnectRaw(opened.port, 0x7F000002u);
    ASSERT_NE(raw, nullptr);
    // Plays the client's half by hand: it takes the one-byte offer and answers 1, which a server
    // without security options accepts. It borrows the socket by reference, so it is joined before
    // the socket is used up or goes out of scope.
    std::thread peer([&raw] {
        uint8_t offer = 0;
        uint8_t plain = 1;
        if (raw->Receive(&offer, 1) == 1) {
            raw->Send(&plain, 1);
        }
    });
    CTransportClient* accepted = WaitAndAccept(opened.server, 10000);
    peer.join();
    ASSERT_NE(accepted, nullptr);
    CPluginString* text = copy().NewString();
    ASSERT_EQ(accepted->GetPeerAddress(text), 0);
    EXPECT_EQ(TextOf(text), "127.0.0.2");
    ASSERT_EQ(accepted->GetRemoteAddress(text), 0);
    // The remote address carries a port after the colon, while the peer address is the bare host.
    // After Close the remote address fails, but the peer address can still be read.
    EXPECT_EQ(TextOf(text).rfind("127.0.0.2:", 0), 0u) << TextOf(text);
    accepted->Close();
    EXPECT_EQ(accepted->GetRemoteAddress(text), -1);
    ASSERT_EQ(accepted->GetPeerAddress(text), 0) << "kept through Close";
    EXPECT_EQ(TextOf(text), "127.0.0.2");
    accepted->Release();

    // A client transport knows the server it connected to; one that never connected has no peer
    // and leaves the text object alone.
    CTransportClient* client = copy().NewClient();
    ASSERT_EQ(client->Create(), 1);
    text->SetText("unchanged");
    EXPECT_EQ(client->GetPeerAddress(text), -1);
    EXPECT_EQ(TextOf(text), "unchanged");
    std::string config = LoopbackConfig(opened.port, "");
    int32_t open = 0;
    std::thread opener([&] { open = client->Open(config.c_str()); });
    accepted = WaitAndAccept(opened.server, 10000);
    opener.join();
    ASSERT_EQ(open, 1);
    ASSERT_NE(accepted, nullptr);
    ASSERT_EQ(client->GetPeerAddress(text), 0);
    EXPECT_EQ(TextOf(text), "127.0.0.1");
    ASSERT_EQ(accepted->GetPeerAddress(text), 0);
    EXPECT_EQ(TextOf(text), "127.0.0.1");
    accepted->Release();
    client->Release();
    text->Release();
    opened.server->Release();
}

TEST_F(Transport, CloseFromAnotherThreadEndsReceiveAndSend) {
    // Runs once in plain text and once encrypted, since both data paths must give way to a Close.
    for (const char* options : {"", ";secureonly"}) {
        auto pair = Connect(options);
        ASSERT_NE(pair->client, nullptr);
        ASSERT_NE(pair->accepted, nullptr);
        std::atomic<int32_t> received{1};
        std::thread reader([&] {
            char buffer[16];
            received = pair->accepted->Receive(buffer, sizeof buffer);
        });
        // Lets the reader block in Receive first; the client has sent nothing, so only Close can
        // end the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto start = Clock::now();
        pair->accepted->Close();
        reader.join();
        EXPECT_LT(MsSince(start), 2000);
        // Zero and an error are both acceptable ends. The starting value of 1 would fail here, so
        // the call must have returned.
        EXPECT_LE(received, 0);

        // A Send blocked because the peer reads nothing.
        std::atomic<int32_t> sent{1};
        std::thread writer([&] {
            std::vector<uint8_t> block(1 << 20, 7);
            for (int i = 0; i < 256 && sent > 0; ++i) {
                sent = pair->client->Send(block.data(), static_cast<int32_t>(block.size()));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start = Clock::now();
        pair->client->Close();
        writer.join();
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_LT(sent, static_cast<int32_t>(1 << 20));
    }
}

TEST_F(Transport, EncryptedDataBothWaysAtOnceInMixedPieces) {
    auto pair = Connect(";secureonly");
    ASSERT_NE(pair->client, nullptr);
    ASSERT_NE(pair->accepted, nullptr);
    // Multiplying by 31 alone would repeat every 256 bytes; the shifted index adds one per
    // 256-byte block, so swapped or repeated blocks are noticed. With seed 3, byte 0 is 3 and byte
    // 256 is 4.
    auto pattern = [](size_t size, uint8_t seed) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
        }
        return data;
    };
    const std::vector<uint8_t> up = pattern(50000, 3), down = pattern(70001, 11);
    // Sizes below, at and just above 4096, the piece in which Send encrypts, plus 8192 for two
    // full pieces. The loops index modulo 9, which must match the number of entries.
    const int32_t pieces[] = {1, 4096, 7, 8192, 333, 4097, 1500, 2, 10000};
    auto sender = [&](CTransportClient* from, const std::vector<uint8_t>& data) {
        size_t at = 0;
        for (int i = 0; at < data.size(); ++i) {
            int32_t piece =
                std::min<int32_t>(pieces[i % 9], static_cast<int32_t>(data.size() - at));
            if (from->Send(data.data() + at, piece) != piece) {
                return;
            }
            at += static_cast<size_t>(piece);
        }
    };
    auto receiver = [&](CTransportClient* to, size_t size, std::vector<uint8_t>& out) {
        out.resize(size);
        size_t at = 0;
        for (int i = 0; at < size; ++i) {
            // Starting four entries further on makes the reads begin with 333 bytes while the
            // sends begin with 1, so the boundaries of the two sides do not line up.
            int32_t want = std::min<int32_t>(pieces[(i + 4) % 9], static_cast<int32_t>(size - at));
            // May return fewer bytes than wanted, so the position advances by what came and the
            // loop asks again.
            int32_t got = to->Receive(out.data() + at, want);
            if (got <= 0) {
                // Cuts the buffer to what really arrived, so a broken transfer fails the
                // comparison by its length.
                out.resize(at);
                return;
            }
            at += static_cast<size_t>(got);
        }
    };
    std::vector<uint8_t> gotUp, gotDown;
    // Each transport sends on one thread while it receives on another. Both directions must
    // therefore keep separate cipher positions, or the decrypted data would not match.
    std::thread a([&] { sender(pair->client, up); });
    std::thread b([&] { sender(pair->accepted, down); });
    std::thread c([&] { receiver(pair->accepted, up.size(), gotUp); });
    std::thread d([&] { receiver(pair->client, down.size(), gotDown); });
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);
}

// With the fake cipher library, whose calls are logged.
class FakeCipherTransport : public ::testing::Test {};

TEST_F(FakeCipherTransport, SendEncryptsInPiecesOf4096AndZeroSendsNothing) {
    PluginCopy copy(CopyOptions{CipherKind::kFake, {}, ""});
    ASSERT_TRUE(copy.ok());
    // The cast must repeat the exported function's real signature, because nothing checks it. This
    // one fills an array with the logged lengths and returns how many there are.
    auto lengths = reinterpret_cast<int32_t (*)(uint32_t*, int32_t)>(
        copy.CipherExport("FakeCipherPerformLengths"));
    auto inplaceCalls =
        reinterpret_cast<int32_t (*)()>(copy.CipherExport("FakeCipherInplaceCalls"));
    auto liveStreams = reinterpret_cast<int32_t (*)()>(copy.CipherExport("FakeCipherLiveStreams"));
    auto resetLog = reinterpret_cast<void (*)()>(copy.CipherExport("FakeCipherResetLog"));
    ASSERT_TRUE(lengths && inplaceCalls && liveStreams && resetLog);

    OpenServer opened = StartServer(copy, ";secureonly");
    ASSERT_EQ(opened.openResult, 1);
    CTransportClient* client = copy.NewClient();
    client->Create();
    std::string config = LoopbackConfig(opened.port, ";secureonly");
    int32_t open = 0;
    std::thread opener([&] { open = client->Open(config.c_str()); });
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    opener.join();
    ASSERT_EQ(open, 1);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(liveStreams(), 4) << "two states at each end";

    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    const std::vector<uint8_t> original = data;
    // Cleared after the negotiation, so the log holds only what the following Send causes.
    resetLog();
    EXPECT_EQ(client->Send(data.data(), 10000), 10000);
    uint32_t log[8] = {};
    // 10000 bytes are encrypted as 4096 + 4096 + 1808.
    ASSERT_EQ(lengths(log, 8), 3);
    EXPECT_EQ(log[0], 4096u);
    EXPECT_EQ(log[1], 4096u);
    EXPECT_EQ(log[2], 1808u);
    EXPECT_EQ(data, original) << "the caller's data is never changed";
    std::vector<uint8_t> got(10000);
    // The accepted end is read to the last byte before the next step, since leftovers would make
    // the later idle check fail.
    ASSERT_TRUE(ReceiveExactly(accepted, got.data(), 10000));
    EXPECT_EQ(got, original);

    resetLog();
    EXPECT_EQ(client->Send(data.data(), 0), 0);
    // A zero-length Send succeeds without a single cipher call, so the key stream does not move
    // and both ends stay in step.
    EXPECT_EQ(lengths(log, 8), 0);
    EXPECT_EQ(accepted->WaitFor(1, 300), 0) << "nothing went out";
    // An exact multiple of 4096 must give two full pieces and no empty third one.
    EXPECT_EQ(client->Send(data.data(), 8192), 8192);
    ASSERT_EQ(lengths(log, 8), 2);
    EXPECT_EQ(log[0], 4096u);
    EXPECT_EQ(log[1], 4096u);
    ASSERT_TRUE(ReceiveExactly(accepted, got.data(), 8192));

    accepted->Release();
    client->Release();
    opened.server->Release();
    // Counted after both ends and the server are released but while the copy, and with it the
    // cipher library, is still loaded.
    EXPECT_EQ(liveStreams(), 0) << "every cipher state released";
}

// Past the request deadline the accepted connection's Receive fails and decrypts nothing. The
// deadline runs from accept, and the data is sent only after it has passed, so no transfer has to
// fit inside it however slow the build.
TEST_F(FakeCipherTransport, ReceivePastTheRequestDeadlineFailsAndDecryptsNothing) {
    PluginCopy copy(CopyOptions{CipherKind::kFake, {}, "[Server]\nRequestTimeout=500\n"});
    ASSERT_TRUE(copy.ok());
    auto inplaceCalls =
        reinterpret_cast<int32_t (*)()>(copy.CipherExport("FakeCipherInplaceCalls"));
    ASSERT_NE(inplaceCalls, nullptr);
    OpenServer opened = StartServer(copy, ";secureonly");
    ASSERT_EQ(opened.openResult, 1);
    CTransportClient* client = copy.NewClient();
    client->Create();
    std::string config = LoopbackConfig(opened.port, ";secureonly");
    int32_t open = 0;
    std::thread opener([&] { open = client->Open(config.c_str()); });
    CTransportClient* accepted = WaitAndAccept(opened.server, 5000);
    // Accept took the connection before it handed it out: its deadline is behind this point.
    auto pastTheDeadline = Clock::now() + std::chrono::milliseconds(600);
    opener.join();
    ASSERT_EQ(open, 1);
    ASSERT_NE(accepted, nullptr);
    std::this_thread::sleep_until(pastTheDeadline);
    // The deadline belongs to the accepted end, so the client can still send.
    EXPECT_EQ(client->Send("0123456789abcdef", 16), 16);
    // Readiness is still reported past the deadline. This rules out missing data as the reason why
    // the Receive below fails.
    EXPECT_EQ(accepted->WaitFor(1, 5000), 1) << "the bytes are there";
    // A difference is compared, not zero, so cipher calls made before this point do not matter.
    int32_t before = inplaceCalls();
    char got[16];
    EXPECT_EQ(accepted->Receive(got, 16), -1);
    // 10060 is the Winsock number for a timeout.
    EXPECT_EQ(accepted->GetError(), 10060);
    EXPECT_EQ(inplaceCalls(), before);
    accepted->Release();
    client->Release();
    opened.server->Release();
}

TEST_F(FakeCipherTransport, RefusalsReleaseEveryCipherState) {
    PluginCopy copy(CopyOptions{CipherKind::kFake, {}, ""});
    ASSERT_TRUE(copy.ok());
    auto liveStreams = reinterpret_cast<int32_t (*)()>(copy.CipherExport("FakeCipherLiveStreams"));
    ASSERT_NE(liveStreams, nullptr);
    OpenServer opened = StartServer(copy, ";secureonly");
    ASSERT_EQ(opened.openResult, 1);
    CTransportClient* client = copy.NewClient();
    client->Create();
    // The client asks for no encryption while the server insists on it, so the negotiation must
    // end in a refusal: 10013, permission denied, at the client and a null from Accept at the
    // server.
    std::string config = LoopbackConfig(opened.port, "");
    int32_t open = 1, error = 0;
    std::thread opener([&] {
        open = client->Open(config.c_str());
        error = client->GetError(); // the last error is the opening thread's
    });
    EXPECT_TRUE(WokeAndGaveNull(opened.server, 5000));
    opener.join();
    EXPECT_EQ(open, 0);
    EXPECT_EQ(error, 10013);
    // Checked while client and server still exist, so the refusal itself must have freed the
    // states and not the later Release calls.
    EXPECT_EQ(liveStreams(), 0);
    // The refused client holds a fresh socket: it can be opened again without Create.
    CTransportServer* plain = StartServer(copy, "").server;
    CPluginString* text = copy.NewString();
    plain->GetInfo(text);
    std::string info = TextOf(text);
    // Takes the port from the info text: "port: " is 6 characters long, and the conversion stops
    // at the line break after the digits.
    std::string plainConfig =
        LoopbackConfig(static_cast<uint16_t>(std::stoi(info.substr(info.find("port: ") + 6))), "");
    text->Release();
    // The variable still holds 0 from the refusal, so the 1 expected below can only come from this
    // second Open.
    std::thread again([&] { open = client->Open(plainConfig.c_str()); });
    CTransportClient* accepted = WaitAndAccept(plain, 5000);
    again.join();
    EXPECT_EQ(open, 1);
    ASSERT_NE(accepted, nullptr);
    accepted->Release();
    client->Release();
    plain->Release();
    opened.server->Release();
}

} // namespace
} // namespace velnet_test
