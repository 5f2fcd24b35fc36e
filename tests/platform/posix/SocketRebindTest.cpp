#include "platform/Socket.h"
#include "platform/SocketLayer.h"

#include <gtest/gtest.h>

namespace tarvex::platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A listener that has served a connection and closed it first leaves that connection in TIME_WAIT
// on its own port. A restarted server must be able to listen there again at once, while a port
// that a live listener holds stays refused.
class SocketRebind : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartSocketLayer()); }
    void TearDown() override { StopSocketLayer(); }

    static bool OpenListener(Socket& socket, uint16_t port) {
        return socket.Create() && socket.SetExclusiveAddressUse() &&
               socket.BindTo(SocketAddress{kLoopback, port}) && socket.Listen(5);
    }
};

TEST_F(SocketRebind, ListenerReopensOverItsOwnFinishedConnections) {
    uint16_t port = 0;
    {
        Socket listener;
        ASSERT_TRUE(OpenListener(listener, 0));
        SocketAddress bound;
        ASSERT_TRUE(listener.LocalAddress(bound));
        port = bound.port;

        Socket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect(SocketAddress{kLoopback, port}, 5000));
        Socket served;
        ASSERT_EQ(listener.Accept(served, nullptr), Socket::AcceptResult::kAccepted);
        // The server side closes first, so the TIME_WAIT entry is the server's.
        served.Close(true);
        char byte = 0;
        EXPECT_EQ(client.Receive(&byte, 1), 0);
        client.Close(false);
        listener.Close(false);
    }
    Socket restarted;
    EXPECT_TRUE(OpenListener(restarted, port)) << "error " << GetLastSocketError();
}

TEST_F(SocketRebind, LiveListenerKeepsItsPort) {
    Socket first;
    ASSERT_TRUE(OpenListener(first, 0));
    SocketAddress bound;
    ASSERT_TRUE(first.LocalAddress(bound));
    Socket second;
    EXPECT_FALSE(OpenListener(second, bound.port));
    EXPECT_EQ(GetLastSocketError(), 10048);
}

} // namespace
} // namespace tarvex::platform
