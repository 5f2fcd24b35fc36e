// The transport core with a handshake of several messages each way, as a plug-in other than Velnet
// brings it: the core sends each message whole however the socket takes it, reads no more than
// the handshake wants, hands the bytes that came behind it to the connection, fails it at its
// deadline and when the peer breaks off, and sends a last message (an alert) on failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ServerCore.h"
#include "TransportPlugin.h"
#include "platform/Socket.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"

namespace tarvex::transport {
namespace {

using platform::Socket;

// Server: sends "HELLO" (5 bytes), reads a 3-byte "ABC", sends "MID", reads a 4-byte "DONE", then
// sends "OK" and is done. A wrong byte fails it with an alert "!".
class RoundsHandshake final : public ServerHandshake {
public:
    Status Start() override {
        Queue("HELLO");
        return m_status;
    }
    const uint8_t* Output() const override {
        return reinterpret_cast<const uint8_t*>(m_out.data()) + m_sent;
    }
    size_t OutputSize() const override { return m_out.size() - m_sent; }
    void Consumed(size_t count) override { m_sent += count; }
    size_t BytesWanted() const override {
        if (m_status != Status::kRunning || OutputSize() > 0) {
            return 0;
        }
        return Expected().size() - m_in.size();
    }
    size_t Feed(const uint8_t* data, size_t size) override {
        size_t taken = 0;
        while (taken < size && BytesWanted() > 0) {
            m_in += static_cast<char>(data[taken++]);
            if (m_in.size() == Expected().size()) {
                if (m_in != Expected()) {
                    Fail(0, true);
                    break;
                }
                m_in.clear();
                if (++m_round == 1) {
                    Queue("MID");
                } else {
                    Queue("OK");
                    m_status = Status::kDone;
                }
            }
        }
        return taken;
    }
    void PeerClosed() override { m_status = Status::kFailed; }
    void Fail(int32_t, bool tellPeer) override {
        m_status = Status::kFailed;
        if (tellPeer) {
            Queue("!");
        }
    }
    Status status() const override { return m_status; }

private:
    std::string Expected() const { return m_round == 0 ? "ABC" : "DONE"; }
    void Queue(const char* text) { m_out += text; }

    Status m_status = Status::kRunning;
    std::string m_out;
    size_t m_sent = 0;
    std::string m_in;
    int m_round = 0;
};

// A connection object as a plug-in's client transport would be: it keeps what the hand-over
// gives it. Only the operations the test uses do anything.
class FakeConnection final : public CTransportClient, public AcceptedConnection {
public:
    void Release() override { delete this; }
    int32_t GetInfo(CPluginString*) override { return 0; }
    int32_t GetError() override { return platform::GetLastSocketError(); }
    CPluginString* GetErrorText(int32_t) override { return nullptr; }
    int32_t Create() override { return 0; }
    void Close() override {
        m_socket.Close(true);
        if (m_ticket) {
            m_ticket->MarkClosed();
        }
    }
    int32_t Open(const char*) override { return 0; }
    int32_t IsConnected() override { return 1; }
    int32_t Receive(void* buffer, int32_t length) override {
        return m_socket.ReceiveWithin(buffer, length, 5000);
    }
    int32_t Send(const void* data, int32_t length) override { return m_socket.Send(data, length); }
    int32_t WaitFor(int32_t, int32_t) override { return 0; }
    int32_t GetRemoteAddress(CPluginString*) override { return -1; }
    int32_t GetLocalAddress(CPluginString*) override { return -1; }
    int32_t GetPeerAddress(CPluginString*) override { return -1; }

    Socket& SocketForAccept() override { return m_socket; }
    void OnAccepted(const platform::SocketAddress&) override {}
    void SetTicket(std::shared_ptr<ConnectionTicket> ticket) override { m_ticket = ticket; }
    bool OnNegotiated(ServerHandshake& handshake, const uint8_t* pending, size_t pendingSize,
                      const ConnectionDeadlines& deadlines) override {
        negotiated = handshake.status() == ServerHandshake::Status::kDone;
        behind.assign(pending, pending + pendingSize);
        sendTimeoutMs = deadlines.sendTimeoutMs;
        return true;
    }
    CTransportClient* HandOut() override { return this; }
    void Discard() override { Release(); }

    bool negotiated = false;
    std::vector<uint8_t> behind;
    int32_t sendTimeoutMs = 0;

private:
    ~FakeConnection() { Close(); }
    Socket m_socket;
    std::shared_ptr<ConnectionTicket> m_ticket;
};

class RoundsProtocol final : public ServerProtocol {
public:
    AcceptedConnection* NewConnection() override { return new FakeConnection; }
    std::unique_ptr<ServerHandshake> NewHandshake(const platform::SocketAddress&) override {
        return std::make_unique<RoundsHandshake>();
    }
};

class ServerCoreRounds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_core.Create(), 1);
        ServerBounds bounds;
        bounds.negotiationTimeoutMs = 1000;
        bounds.sendTimeoutMs = 1234;
        ASSERT_TRUE(m_core.Listen(0, 5, bounds));
        platform::SocketAddress address;
        ASSERT_TRUE(m_core.ListeningSocket().LocalAddress(address));
        m_port = address.port;
    }
    void TearDown() override { m_core.Close(); }
    std::unique_ptr<Socket> Connect() {
        auto socket = std::make_unique<Socket>();
        if (!socket->Create() || !socket->Connect({0x7F000001u, m_port}, 5000)) {
            return nullptr;
        }
        return socket;
    }
    // Drives the server until the peer has `size` bytes from it; returns them.
    std::string Expect(Socket& peer, size_t size) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < size && std::chrono::steady_clock::now() < end) {
            if (peer.WaitFor(platform::kSocketReadable, 0) > 0) {
                char buffer[16];
                int32_t n = peer.Receive(
                    buffer, static_cast<int32_t>(std::min(sizeof buffer, size - got.size())));
                if (n <= 0) {
                    break;
                }
                got.append(buffer, static_cast<size_t>(n));
            } else if (m_core.Wait(10) > 0) {
                m_results.push_back(m_core.Accept());
            }
        }
        return got;
    }

    RoundsProtocol m_protocol;
    ServerCore m_core{m_protocol};
    uint16_t m_port = 0;
    std::vector<CTransportClient*> m_results; // what Accept gave while driving
};

TEST_F(ServerCoreRounds, SeveralMessagesEachWayAndTheDataBehindThemIsLeftToTheConnection) {
    auto peer = Connect();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(Expect(*peer, 5), "HELLO");
    // The first answer in two pieces, so that the core has to read it in turns.
    ASSERT_EQ(peer->Send("A", 1), 1);
    ASSERT_EQ(peer->Send("BC", 2), 2);
    EXPECT_EQ(Expect(*peer, 3), "MID");
    // The last message and the first data in one send: the data is not the handshake's.
    ASSERT_EQ(peer->Send("DONEdata", 8), 8);
    EXPECT_EQ(Expect(*peer, 2), "OK");
    CTransportClient* accepted = nullptr;
    for (CTransportClient* result : m_results) {
        accepted = result ? result : accepted;
    }
    if (!accepted) {
        ASSERT_GT(m_core.Wait(5000), 0);
        accepted = m_core.Accept();
    }
    ASSERT_NE(accepted, nullptr);
    auto* connection = static_cast<FakeConnection*>(accepted);
    EXPECT_TRUE(connection->negotiated);
    EXPECT_EQ(connection->sendTimeoutMs, 1234);
    // The core reads no more than the handshake wants: "data" waits in the socket.
    EXPECT_TRUE(connection->behind.empty());
    char data[4];
    EXPECT_EQ(accepted->Receive(data, 4), 4);
    EXPECT_EQ(std::string(data, 4), "data");
    accepted->Release();
}

TEST_F(ServerCoreRounds, AWrongMessageEndsItWithTheAlertAndANull) {
    auto peer = Connect();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(Expect(*peer, 5), "HELLO");
    ASSERT_EQ(peer->Send("XYZ", 3), 3);
    EXPECT_EQ(Expect(*peer, 1), "!");
    EXPECT_EQ(Expect(*peer, 1), "") << "then the end";
    bool gaveNull = false;
    for (CTransportClient* result : m_results) {
        EXPECT_EQ(result, nullptr);
        gaveNull = gaveNull || !result;
    }
    EXPECT_TRUE(gaveNull || (m_core.Wait(5000) > 0 && m_core.Accept() == nullptr));
}

TEST_F(ServerCoreRounds, ASilentPeerIsFailedAtTheDeadlineWithTheAlert) {
    auto peer = Connect();
    ASSERT_NE(peer, nullptr);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Expect(*peer, 5), "HELLO");
    ASSERT_EQ(peer->Send("AB", 2), 2); // one byte short
    EXPECT_EQ(Expect(*peer, 1), "!");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    for (CTransportClient* result : m_results) {
        EXPECT_EQ(result, nullptr);
    }
}

} // namespace
} // namespace tarvex::transport
