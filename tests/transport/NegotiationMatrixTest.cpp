// The security negotiation, end to end between two copies of the plug-in (each with its own cipher
// library and key file), for every server mode x client mode x key situation x cipher presence:
// the bytes on the wire, the outcome at both ends and the error code, against the outcome table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PluginHarness.h"
#include "Rc4.h"
#include "Relay.h"

namespace velnet_test {
namespace {

// The enumerators of Keys and Cipher index the name arrays in Name, so their order must match
// there.
enum class Keys { kSame, kDifferent, kNoneAtServer, kNoneAtClient };
enum class Cipher { kBoth, kAbsentAtServer, kAbsentAtClient };

// The modes work as bits: 1 allows plain, 2 allows encryption, and 3 allows both.
struct MatrixCase {
    int serverMode;
    int clientMode;
    Keys keys;
    Cipher cipher;
};

std::string OptionFor(int mode) {
    return mode == 1 ? "" : mode == 2 ? ";secureonly" : ";secureavail";
}

std::string Name(const ::testing::TestParamInfo<MatrixCase>& info) {
    const MatrixCase& c = info.param;
    const char* keys[] = {"SameKey", "DifferentKeys", "NoKeyAtServer", "NoKeyAtClient"};
    const char* cipher[] = {"CipherBoth", "NoCipherAtServer", "NoCipherAtClient"};
    return "Server" + std::to_string(c.serverMode) + "Client" + std::to_string(c.clientMode) + "_" +
           keys[static_cast<int>(c.keys)] + "_" + cipher[static_cast<int>(c.cipher)];
}

// Builds 54 cases: 9 pairs of modes, each with 4 key situations and 2 with the library absent at
// one end.
std::vector<MatrixCase> AllCases() {
    std::vector<MatrixCase> cases;
    for (int s : {1, 3, 2}) {
        for (int c : {1, 3, 2}) {
            for (Keys k :
                 {Keys::kSame, Keys::kDifferent, Keys::kNoneAtServer, Keys::kNoneAtClient}) {
                cases.push_back({s, c, k, Cipher::kBoth});
            }
            // Without the library at one end its key does not matter.
            cases.push_back({s, c, Keys::kSame, Cipher::kAbsentAtServer});
            cases.push_back({s, c, Keys::kSame, Cipher::kAbsentAtClient});
        }
    }
    return cases;
}

enum class Result { kPlain, kEncrypted, kRefusedByClient };

// The outcome table, rows server mode 1, 3, 2 and columns client mode 1, 3, 2, for two ends that
// both offer what they were configured with.
Result Table(int s, int c, bool sameKey) {
    // Maps a mode to its row or column, in the order 1, 3, 2: plain only, both, encrypted only.
    auto row = [](int mode) { return mode == 1 ? 0 : mode == 3 ? 1 : 2; };
    const Result P = Result::kPlain, R = Result::kRefusedByClient;
    // E is for two ends that both allow plain as well, so without a shared key they still connect.
    Result E = sameKey ? Result::kEncrypted : Result::kPlain;
    // ER is for pairs that can encrypt but where at least one end insists on it, so without a
    // shared key nothing is left to agree on.
    Result ER = sameKey ? Result::kEncrypted : Result::kRefusedByClient;
    const Result table[3][3] = {{P, P, R}, {P, E, ER}, {R, ER, ER}};
    return table[row(s)][row(c)];
}

class NegotiationMatrix : public ::testing::TestWithParam<MatrixCase> {};

// Works out what each end can really offer, runs one request and reply through a Relay that
// records both directions, then compares the outcome and the recorded bytes with Table. The client
// runs in its own thread because its Open and the server's Wait and Accept have to proceed
// together. In the cases that end early, the checks stop at the refusal.
TEST_P(NegotiationMatrix, WireBytesOutcomeAndErrorMatchTheTable) {
    const MatrixCase& param = GetParam();
    bool serverCipher = param.cipher != Cipher::kAbsentAtServer;
    bool clientCipher = param.cipher != Cipher::kAbsentAtClient;
    std::vector<uint8_t> serverKey = RandomKey(16);
    // In the two cases with a missing key this is still the server's key; the flags below decide
    // which end gets a key file.
    std::vector<uint8_t> clientKey = param.keys == Keys::kDifferent ? RandomKey(16) : serverKey;
    bool serverHasKey = serverCipher && param.keys != Keys::kNoneAtServer;
    bool clientHasKey = clientCipher && param.keys != Keys::kNoneAtClient;

    CopyOptions serverOptions{serverCipher ? CipherKind::kReal : CipherKind::kNone,
                              serverHasKey ? serverKey : std::vector<uint8_t>{}, ""};
    CopyOptions clientOptions{clientCipher ? CipherKind::kReal : CipherKind::kNone,
                              clientHasKey ? clientKey : std::vector<uint8_t>{}, ""};
    // An end without the library is initialised first, so that its search by bare name cannot
    // find the other end's copy already loaded in this process.
    std::unique_ptr<PluginCopy> serverCopy, clientCopy;
    if (!serverCipher) {
        serverCopy = std::make_unique<PluginCopy>(serverOptions);
        clientCopy = std::make_unique<PluginCopy>(clientOptions);
    } else {
        clientCopy = std::make_unique<PluginCopy>(clientOptions);
        serverCopy = std::make_unique<PluginCopy>(serverOptions);
    }
    ASSERT_TRUE(serverCopy->ok());
    ASSERT_TRUE(clientCopy->ok());

    // What each end brings.
    int s = param.serverMode;
    int c = param.clientMode;
    if (!serverCipher) {
        // Without the library, a server in mode 2 must fail at Open with 10013, which ends the
        // case. Modes 1 and 3 must go on as plain only, so s becomes 1; the server opened here is
        // only a probe and is released.
        OpenServer refused = StartServer(*serverCopy, OptionFor(s));
        if (s == 2) {
            EXPECT_EQ(refused.openResult, 0);
            EXPECT_EQ(refused.error, 10013);
            refused.server->Release();
            return;
        }
        refused.server->Release();
        s = 1;
    }
    // A client that insists on encryption but has no library fails before it connects, while one
    // in mode 3 goes on as if in mode 1.
    bool clientRefusesAtOnce = !clientCipher && c == 2;
    if (!clientCipher && c == 3) {
        c = 1;
    }

    // The server gets the configured mode, not the lowered s, so that the lowering itself is under
    // test.
    OpenServer opened = StartServer(*serverCopy, OptionFor(param.serverMode));
    ASSERT_EQ(opened.openResult, 1);
    CTransportServer* server = opened.server;
    Relay relay(opened.port);
    ASSERT_NE(relay.port(), 0);

    // Holds a zero byte and bytes above 0x7F, so treating the data as text would show up as a
    // mismatch.
    const std::vector<uint8_t> request = {'l', 'o', 'a', 'd', 0, 1, 2, 3, 0xFF, 0x80, 'q', '!'};
    const std::vector<uint8_t> reply(300, 0x5A);

    int32_t clientOpen = -1, clientError = 0;
    std::string clientInfo;
    bool clientSawClose = false;
    std::vector<uint8_t> clientGot;
    // The thread writes the client's results into the locals above; this thread reads them only
    // after join.
    std::thread clientThread([&] {
        CTransportClient* client = clientCopy->NewClient();
        client->Create();
        std::string config = LoopbackConfig(relay.port(), OptionFor(param.clientMode));
        clientOpen = client->Open(config.c_str());
        clientError = client->GetError();
        if (clientOpen == 1) {
            CPluginString* info = clientCopy->NewString();
            if (client->GetInfo(info)) {
                clientInfo = TextOf(info);
            }
            info->Release();
            if (client->Send(request.data(), static_cast<int32_t>(request.size())) ==
                static_cast<int32_t>(request.size())) {
                clientGot.resize(reply.size());
                if (!ReceiveExactly(client, clientGot.data(),
                                    static_cast<int32_t>(clientGot.size()))) {
                    clientGot.clear();
                }
            } else {
                clientGot.clear();
            }
            // After the reply, a Receive that gives 0 shows that the server's end has closed the
            // connection.
            uint8_t byte;
            clientSawClose = client->Receive(&byte, 1) == 0;
        }
        client->Release();
    });

    if (clientRefusesAtOnce) {
        clientThread.join();
        EXPECT_EQ(clientOpen, 0);
        EXPECT_EQ(clientError, 10013);
        EXPECT_EQ(server->Wait(200), 0) << "no connection is made";
        server->Release();
        return;
    }

    // The expected exchange.
    bool serverKeyCheckFails = (s & 2) && !serverHasKey;
    // Dropping bit 2 turns mode 3 into 1, so plain remains, and mode 2 into 0, so nothing is left
    // to offer.
    if (serverKeyCheckFails) {
        s &= 1;
    }
    // The offer is one mode byte, followed, if bit 2 is set, by the CRC-32 of the key, lowest byte
    // first. A mode 3 server whose key gives 0x11223344 sends 03 44 33 22 11; a plain one sends
    // just 01.
    std::vector<uint8_t> offer;
    if (s != 0) {
        offer.push_back(static_cast<uint8_t>(s));
        if (s & 2) {
            uint32_t id = Crc32(serverKey);
            for (int i = 0; i < 4; ++i) {
                offer.push_back(static_cast<uint8_t>(id >> (8 * i)));
            }
        }
    }
    bool sameKey = serverHasKey && clientHasKey && param.keys == Keys::kSame;

    // Every case ends the negotiation (refused or not): Wait must wake for it, not time out.
    int32_t woke = server->Wait(10000);
    EXPECT_GT(woke, 0) << "the negotiation did not finish";
    // A refused negotiation also wakes Wait, and Accept then gives null.
    CTransportClient* accepted = woke > 0 ? server->Accept() : nullptr;
    std::vector<uint8_t> serverGot;
    std::string acceptedInfo;
    if (accepted) {
        CPluginString* info = serverCopy->NewString();
        if (accepted->GetInfo(info)) {
            acceptedInfo = TextOf(info);
        }
        info->Release();
        serverGot.resize(request.size());
        if (ReceiveExactly(accepted, serverGot.data(), static_cast<int32_t>(serverGot.size()))) {
            accepted->Send(reply.data(), static_cast<int32_t>(reply.size()));
        }
        // Must come before the join: the client's last Receive waits for this end to close.
        accepted->Release();
    }
    clientThread.join();
    server->Release();
    // The recorded bytes are read only once the relay has ended, so that none are still on their
    // way.
    ASSERT_TRUE(relay.WaitEnded(5000));
    std::vector<uint8_t> toClient = relay.ServerToClient();
    std::vector<uint8_t> toServer = relay.ClientToServer();

    if (s == 0) {
        // A server in mode 2 without a key closes without an offer.
        EXPECT_TRUE(toClient.empty());
        EXPECT_EQ(accepted, nullptr);
        if (c == 2) {
            EXPECT_EQ(clientOpen, 0);
            EXPECT_EQ(clientError, 10013);
            EXPECT_TRUE(toServer.empty());
        } else {
            EXPECT_EQ(clientOpen, 1)
                << "the client finds the connection closed at its first Receive";
            // Open gave 1, but no reply could arrive, so the client thread cleared its buffer.
            EXPECT_TRUE(clientGot.empty());
        }
        return;
    }

    Result expected = Table(s, c, sameKey);
    ASSERT_GE(toClient.size(), offer.size());
    EXPECT_EQ(std::vector<uint8_t>(toClient.begin(), toClient.begin() + offer.size()), offer);
    if (expected == Result::kRefusedByClient) {
        EXPECT_EQ(clientOpen, 0);
        EXPECT_EQ(clientError, 10013);
        EXPECT_EQ(accepted, nullptr);
        EXPECT_TRUE(toServer.empty()) << "a refusing client sends no answer";
        // The server, too, sends nothing beyond its offer when the client refuses.
        EXPECT_EQ(toClient.size(), offer.size());
        return;
    }

    // The client answers with a single byte naming the chosen bit: 2 for encrypted, 1 for plain.
    uint8_t answer = expected == Result::kEncrypted ? 2 : 1;
    ASSERT_EQ(clientOpen, 1);
    ASSERT_NE(accepted, nullptr);
    ASSERT_FALSE(toServer.empty());
    EXPECT_EQ(toServer[0], answer);
    EXPECT_EQ(serverGot, request);
    EXPECT_EQ(clientGot, reply);
    EXPECT_TRUE(clientSawClose);
    const char* secure = expected == Result::kEncrypted ? "secure: yes, rc4" : "secure: no";
    EXPECT_NE(clientInfo.find(secure), std::string::npos) << clientInfo;
    EXPECT_NE(acceptedInfo.find(secure), std::string::npos) << acceptedInfo;

    // The data phase on the wire: plain, or RC4 from the start of the key stream in each direction.
    std::vector<uint8_t> wireRequest(toServer.begin() + 1, toServer.end());
    std::vector<uint8_t> wireReply(toClient.begin() + offer.size(), toClient.end());
    if (expected == Result::kEncrypted) {
        // Each direction is compared with a fresh Rc4 object, because neither continues the
        // other's key stream.
        EXPECT_EQ(wireRequest, Rc4(serverKey).Apply(request));
        EXPECT_EQ(wireReply, Rc4(serverKey).Apply(reply));
    } else {
        EXPECT_EQ(wireRequest, request);
        EXPECT_EQ(wireReply, reply);
    }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, NegotiationMatrix, ::testing::ValuesIn(AllCases()), Name);

} // namespace
} // namespace velnet_test
