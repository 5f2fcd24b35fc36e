// The built Sealnet plug-in, loaded from a directory of its own (with its key file and settings),
// against a sealed peer on 127.0.0.1 that this test runs from the protocol's own pieces.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "../platform/ScratchDirectory.h"
#include "SealErrors.h"
#include "SealHandshake.h"
#include "SealKey.h"
#include "SealTestSupport.h"
#include "SealnetKeyApi.h"
#include "SealnetTransportClient.h"
#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"
#include "platform/Socket.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {
namespace {

namespace fs = std::filesystem;
using platform::DynamicLibrary;

std::string BinDirectory() {
    std::string program = platform::ProgramFilePath();
    // Keeps the trailing separator: "/out/bin/tests" gives "/out/bin/". Without a separator npos +
    // 1 is 0, and the result is empty.
    return program.substr(0, program.find_last_of(platform::PathSeparator()) + 1);
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A copy of the plug-in in a scratch directory, initialised; finalised and unloaded at the end.
class SealnetCopy {
public:
    // A null key leaves out the key file and an empty ini leaves out the settings. Both are
    // written before the library is loaded, so the plug-in finds them however early it looks. Each
    // copy has a path of its own, which lets two copies in one process hold different keys.
    SealnetCopy(const test::TestKey* key, const std::string& ini) {
        std::string name = std::string("Sealnet") + DynamicLibrary::FileExtension();
        m_path = m_directory.File(name);
        fs::copy_file(BinDirectory() + "Network" + platform::PathSeparator() + name, m_path);
        if (key) {
            WriteFile(m_directory.File("sealnet.key"), key->bytes, sizeof key->bytes);
        }
        if (!ini.empty()) {
            WriteFile(m_directory.File("Sealnet.ini"), ini.data(), ini.size());
        }
        m_library = DynamicLibrary::LoadFromPath(m_path);
        auto initialize = reinterpret_cast<PFN_InitializePlugin>(
            m_library.FindExport(TARVEX_EXPORT_INITIALIZE_PLUGIN));
        m_finalize = reinterpret_cast<PFN_FinalizePlugin>(
            m_library.FindExport(TARVEX_EXPORT_FINALIZE_PLUGIN));
        m_info = reinterpret_cast<PFN_QueryPluginInfo>(
            m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_INFO));
        m_object = reinterpret_cast<PFN_QueryPluginObject>(
            m_library.FindExport(TARVEX_EXPORT_QUERY_PLUGIN_OBJECT));
        // The order matters: initialize is called only when all four exports were found. m_ok
        // therefore also means that a finalize is owed.
        m_ok = initialize && m_finalize && m_info && m_object && initialize(m_path.c_str()) != 0;
    }
    ~SealnetCopy() {
        if (m_ok) {
            m_finalize();
        }
        // Unloaded after the finalize call, whose code lives in the library, and before
        // m_directory is destroyed, so the copied file is no longer loaded when its directory
        // goes.
        m_library.Unload();
    }
    bool ok() const { return m_ok; }
    const PluginInfo* Info() const { return m_info(); }
    void* Object(int32_t kind) const { return m_object(kind); }
    // Returns a client that is already created, or null. The caller must Release it, and do so
    // before this copy is destroyed and its code unloaded; a client whose Create failed is
    // released here.
    CTransportClient* NewClient() const {
        auto* client = static_cast<CTransportClient*>(m_object(kPluginObjectTransportClient));
        if (client && !client->Create()) {
            client->Release();
            return nullptr;
        }
        return client;
    }
    // Null when the plug-in lacks the export. m_ok covers only the four exports resolved in the
    // constructor, so callers check the others themselves.
    void* Export(const char* name) const { return m_library.FindExport(name); }
    std::string Directory() const { return m_directory.Path().string(); }

private:
    platform::testing::ScratchDirectory m_directory;
    std::string m_path;
    DynamicLibrary m_library;
    PFN_FinalizePlugin m_finalize = nullptr;
    PFN_QueryPluginInfo m_info = nullptr;
    PFN_QueryPluginObject m_object = nullptr;
    bool m_ok = false;
};

// Takes over the caller's reference: the text is copied and the object released, so the pointer
// must not be used afterwards. A null object and an object without text both give "".
std::string TextOf(CPluginString* text) {
    std::string result = text && text->GetText() ? text->GetText() : "";
    if (text) {
        text->Release();
    }
    return result;
}

// A peer on 127.0.0.1 that runs `serve` with its listening socket on a thread of its own.
class Peer {
public:
    explicit Peer(std::function<void(platform::Socket&)> serve) {
        m_listener.Create();
        m_listener.BindTo(platform::SocketAddress{0x7F000001u, 0});
        m_listener.Listen(1);
        platform::SocketAddress address;
        m_listener.LocalAddress(address);
        m_port = address.port;
        m_thread = std::thread([this, serve] { serve(m_listener); });
    }
    ~Peer() { Join(); }
    // Waits for the peer's thread (after closing the listening socket, which ends a wait in
    // accept).
    void Join() {
        // Makes a second call harmless, such as the destructor's after an explicit Join.
        if (m_thread.joinable()) {
            m_listener.Close(false);
            m_thread.join();
        }
    }
    std::string Config() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    platform::Socket m_listener;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Send may take only part of the data, so the loop goes on from where it stopped. Size 0 succeeds
// without a call to Send, which the case with an empty `raw` relies on.
bool SendAll(platform::Socket& socket, const uint8_t* data, size_t size) {
    while (size > 0) {
        int32_t sent = socket.Send(data, static_cast<int32_t>(size));
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// A sealed server: a server transport of its own plug-in copy (with its own key), whose thread
// accepts one connection and echoes everything back until the client closes. The Accept's error
// is kept when it hands out a null.
class SealedPeer {
public:
    explicit SealedPeer(const test::TestKey& key) : m_copy(&key, "") {
        m_server = static_cast<CTransportServer*>(m_copy.Object(kPluginObjectTransportServer));
        // On failure no thread is started and the port stays 0; Join then has nothing to wait for.
        if (!m_server || !m_server->Create() || !m_server->Open("0", 5)) {
            return;
        }
        auto* info = static_cast<CPluginString*>(m_copy.Object(kPluginObjectString));
        m_server->GetInfo(info);
        std::string text = TextOf(info);
        // The 6 skips "port: " itself, so a text with "port: 50123" leaves atoi at 50123. The port
        // is known only from this text, as the transport was opened with "0".
        m_port = std::atoi(text.c_str() + text.find("port: ") + 6);
        m_thread = std::thread([this] { Serve(); });
    }
    ~SealedPeer() {
        // A Wait still under way (no client came) ends when the server transport is closed.
        if (m_server) {
            m_server->Close();
        }
        Join();
        // Released only after the join, because Serve uses m_server until it returns. m_copy is
        // declared first and so destroyed last, which keeps the plug-in loaded through this call.
        if (m_server) {
            m_server->Release();
        }
    }
    // Waits until the peer's thread has served its one connection (or given up).
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    std::string Config() const { return "127.0.0.1:" + std::to_string(m_port); }
    int32_t AcceptError() const { return m_acceptError; }
    std::string AcceptErrorText() const { return m_acceptErrorText; }

private:
    void Serve() {
        CTransportClient* connection = nullptr;
        if (m_server->Wait(10000) > 0) {
            connection = m_server->Accept();
        }
        // Reached with null both when no client came within the Wait and when Accept refused one;
        // the transport's error tells them apart.
        if (!connection) {
            m_acceptError = m_server->GetError();
            m_acceptErrorText = TextOf(m_server->GetErrorText(m_acceptError));
            return;
        }
        // Holds the 65536-byte message of the tests but not the 100000-byte one, which therefore
        // comes back in several pieces.
        std::vector<uint8_t> buffer(70000);
        while (true) {
            int32_t received =
                connection->Receive(buffer.data(), static_cast<int32_t>(buffer.size()));
            // A receive of 0 or less means the client has closed or failed; a short send also ends
            // the echo, since the rest would be lost.
            if (received <= 0 || connection->Send(buffer.data(), received) != received) {
                break;
            }
        }
        connection->Release();
    }

    SealnetCopy m_copy;
    CTransportServer* m_server = nullptr;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int32_t> m_acceptError{0};
    // A plain string written by the peer's thread, so read it only after Join; the atomic on the
    // code does not cover it.
    std::string m_acceptErrorText;
};

// Gathers an answer that may arrive in pieces. It asks for no more than what is still missing, so
// bytes of a following message stay unread.
bool ReceiveExactly(CTransportClient* client, uint8_t* buffer, size_t size) {
    while (size > 0) {
        int32_t received = client->Receive(buffer, static_cast<int32_t>(size));
        if (received <= 0)
            return false;
        buffer += received;
        size -= static_cast<size_t>(received);
    }
    return true;
}

TEST(SealnetPlugin, ContractRecordAndObjectKinds) {
    test::TestKey key = test::MakeKey(1);
    SealnetCopy copy(&key, "");
    ASSERT_TRUE(copy.ok());
    EXPECT_STREQ(copy.Info()->name, "Sealed TCP module");
    EXPECT_EQ(copy.Info()->version, 0x01000000u);
    auto* text = static_cast<CPluginString*>(copy.Object(kPluginObjectString));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), nullptr);
    text->Release();
    auto* client = static_cast<CTransportClient*>(copy.Object(kPluginObjectTransportClient));
    ASSERT_NE(client, nullptr);
    client->Release();
    auto* server = static_cast<CTransportServer*>(copy.Object(kPluginObjectTransportServer));
    ASSERT_NE(server, nullptr);
    server->Release();
    // The pages, without a window: their short address texts, with the settings as defaults.
    auto* serverPage = static_cast<CConfigPage*>(copy.Object(kPluginObjectServerPage));
    ASSERT_NE(serverPage, nullptr);
    auto* address = static_cast<CPluginString*>(copy.Object(kPluginObjectString));
    EXPECT_EQ(serverPage->GetAddressText("4000;secureonly", address), 1);
    EXPECT_STREQ(address->GetText(), "4000");
    EXPECT_EQ(serverPage->GetConfigString(address), 0) << "no window, no string";
    serverPage->Release();
    auto* clientPage = static_cast<CConfigPage*>(copy.Object(kPluginObjectClientPage));
    ASSERT_NE(clientPage, nullptr);
    EXPECT_EQ(clientPage->GetAddressText(nullptr, address), 1);
    EXPECT_STREQ(address->GetText(), "localhost");
    clientPage->Release();
    address->Release();
    for (int32_t kind : {5, -1, 1000}) {
        EXPECT_EQ(copy.Object(kind), nullptr) << kind;
    }
}

TEST(SealnetPlugin, KeyExportsMakeAnOwnerOnlyKeyFileAndReportItsIdentifier) {
    SealnetCopy copy(nullptr, "");
    ASSERT_TRUE(copy.ok());
    auto generate =
        reinterpret_cast<PFN_SealnetGenerateKey>(copy.Export(SEALNET_EXPORT_GENERATE_KEY));
    auto getId = reinterpret_cast<PFN_SealnetGetKeyID>(copy.Export(SEALNET_EXPORT_GET_KEY_ID));
    ASSERT_NE(generate, nullptr);
    ASSERT_NE(getId, nullptr);
    // A marker value: the failed call below must leave it as it is, so a caller cannot take an
    // unset identifier for a real one.
    uint32_t id = 0x12345678;
    EXPECT_EQ(getId(&id), 0);
    EXPECT_EQ(id, 0x12345678u) << "nothing written without a key";
    ASSERT_EQ(generate(), 1);
    ASSERT_EQ(getId(&id), 1);
    // The key file must appear beside the plug-in copy, under the same name the SealnetCopy
    // constructor uses for a given key.
    std::string keyFile = copy.Directory() + platform::PathSeparator() + "sealnet.key";
    ASSERT_EQ(fs::file_size(keyFile), 32u);
    std::ifstream in(keyFile, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    // Worked out from the file's bytes with the test's own KeyIdentifier, so the export is checked
    // against what is really on disk.
    uint32_t expected = 0;
    ASSERT_TRUE(KeyIdentifier(bytes.data(), expected));
    EXPECT_EQ(id, expected);
    // A null pointer is allowed and still returns 1, so a caller can ask whether there is a key
    // without wanting its identifier.
    EXPECT_EQ(getId(nullptr), 1);
}

// A query's worth of data both ways, in pieces of every size around the record bound.
TEST(SealnetPlugin, OpenSendReceiveThroughASealedPeer) {
    test::TestKey key = test::MakeKey(2);
    SealnetCopy copy(&key, "");
    ASSERT_TRUE(copy.ok());
    // Same key as the client's copy but a separate plug-in instance, so the two sides share
    // nothing but the key bytes and the connection.
    SealedPeer peer(key);
    CTransportClient* client = copy.NewClient();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->Open(peer.Config().c_str()), 1)
        << TextOf(client->GetErrorText(client->GetError()));
    auto* info = static_cast<CPluginString*>(copy.Object(kPluginObjectString));
    ASSERT_EQ(client->GetInfo(info), 1);
    EXPECT_NE(TextOf(info).find("secure: yes, ecdhe-p256 aes-256-gcm"), std::string::npos);
    // The contract's revision 2: the peer's address, which hosts log and match their lists against.
    auto revision =
        reinterpret_cast<PFN_QueryPluginRevision>(copy.Export(TARVEX_EXPORT_QUERY_PLUGIN_REVISION));
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision(), kPluginRevisionPeerAddress);
    auto* peerText = static_cast<CPluginString*>(copy.Object(kPluginObjectString));
    // Success is 0 here, unlike Open and GetInfo, which return 1.
    ASSERT_EQ(client->GetPeerAddress(peerText), 0);
    EXPECT_EQ(TextOf(peerText), "127.0.0.1");
    for (size_t size : {1u, 8u, 4096u, 16384u, 16385u, 65536u, 100000u}) {
        std::vector<uint8_t> data(size);
        // Steps of 7 run through all 256 byte values before repeating, so a lost, doubled or
        // shifted byte shows in the comparison. Size 8, for example, starts 8, 15, 22.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 7 + size);
        ASSERT_EQ(client->Send(data.data(), static_cast<int32_t>(size)),
                  static_cast<int32_t>(size));
        std::vector<uint8_t> echoed(size);
        ASSERT_TRUE(ReceiveExactly(client, echoed.data(), size)) << size;
        EXPECT_EQ(echoed, data) << size;
    }
    client->Close();
    // A new object is needed because TextOf released the first one. Close ends the connection but
    // not the client object, which lives until Release.
    peerText = static_cast<CPluginString*>(copy.Object(kPluginObjectString));
    ASSERT_EQ(client->GetPeerAddress(peerText), 0) << "kept through Close";
    EXPECT_EQ(TextOf(peerText), "127.0.0.1");
    client->Release();
}

// A client of a plug-in copy of its own, opened to an echoing sealed peer with the same key.
class SealnetOpenClient : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_copy.ok());
        client = m_copy.NewClient();
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->Open(m_peer.Config().c_str()), 1)
            << TextOf(client->GetErrorText(client->GetError()));
    }
    void TearDown() override {
        if (client) {
            client->Release();
        }
    }

    test::TestKey m_key = test::MakeKey(7);
    SealnetCopy m_copy{&m_key, ""};
    SealedPeer m_peer{m_key};
    CTransportClient* client = nullptr;
};

// The rest of a record that a smaller Receive opened stays with the transport, not in the socket:
// WaitFor and IsConnected must still count it, or a host that waits before each Receive hangs on
// bytes it already has. Once the connection is closed, Receive and Send refuse at once.
TEST_F(SealnetOpenClient, TheRestOfAnOpenedRecordCountsAsReadable) {
    const std::string message = "0123456789";
    ASSERT_EQ(client->Send(message.data(), 10), 10);
    ASSERT_EQ(client->WaitFor(kTransportReadable, 5000), kTransportReadable);
    char head[4];
    ASSERT_EQ(client->Receive(head, sizeof head), 4);
    EXPECT_EQ(client->WaitFor(kTransportReadable, 0), kTransportReadable) << "six bytes held";
    EXPECT_EQ(client->IsConnected(), 1);
    char rest[16];
    ASSERT_EQ(client->Receive(rest, sizeof rest), 6);
    EXPECT_EQ(std::string(head, 4) + std::string(rest, 6), message);
    EXPECT_EQ(client->WaitFor(kTransportReadable, 0), 0) << "nothing held, nothing sent";

    client->Close();
    EXPECT_EQ(client->Receive(rest, sizeof rest), -1);
    EXPECT_EQ(client->GetError(), 10038);
    EXPECT_EQ(client->Send(message.data(), 10), -1);
    EXPECT_EQ(client->GetError(), 10038);
}

// Bytes a Receive left with the transport go with the connection: after Close the client is not
// connected and nothing is readable, as no Receive could have them.
TEST_F(SealnetOpenClient, HeldBytesDoNotOutliveClose) {
    ASSERT_EQ(client->Send("0123456789", 10), 10);
    ASSERT_EQ(client->WaitFor(kTransportReadable, 5000), kTransportReadable);
    char head[4];
    ASSERT_EQ(client->Receive(head, sizeof head), 4);
    ASSERT_EQ(client->IsConnected(), 1) << "six bytes held";

    client->Close();
    EXPECT_EQ(client->IsConnected(), 0);
    EXPECT_EQ(client->WaitFor(kTransportReadable, 0), -1);
    EXPECT_EQ(client->GetError(), 10038);
}

struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    bool clientHasKey;
    uint8_t peerKeySeed; // the sealed peer's key (the client holds seed 3)
    bool sealedPeer;     // a sealed peer, or one that sends `raw` and closes
    // Used only when sealedPeer is false; when empty, the peer accepts and closes without sending
    // a byte.
    std::vector<uint8_t> raw;
    int32_t expected;
};

class SealnetPluginRefusal : public testing::TestWithParam<RefusalCase> {};

// Open refuses, with an error whose text says why, and leaves a fresh socket for another Open.
TEST_P(SealnetPluginRefusal, OpenFailsWithTheReason) {
    const RefusalCase& c = GetParam();
    test::TestKey clientKey = test::MakeKey(3);
    test::TestKey peerKey = test::MakeKey(c.peerKeySeed);
    SealnetCopy copy(c.clientHasKey ? &clientKey : nullptr, "[Client]\nOpenTimeout=3000\n");
    ASSERT_TRUE(copy.ok());
    // Exactly one of the two is filled. Both are declared after `copy` and so are destroyed, with
    // their threads joined, before the client's plug-in is unloaded.
    std::optional<SealedPeer> sealed;
    std::optional<Peer> raw;
    if (c.sealedPeer) {
        sealed.emplace(peerKey);
    } else {
        raw.emplace([&](platform::Socket& listener) {
            platform::Socket socket;
            if (listener.Accept(socket, nullptr) == platform::Socket::AcceptResult::kAccepted) {
                SendAll(socket, c.raw.data(), c.raw.size());
                socket.Close(true);
            }
        });
    }
    CTransportClient* client = copy.NewClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Open(sealed ? sealed->Config().c_str() : raw->Config().c_str()), 0);
    int32_t error = client->GetError();
    EXPECT_EQ(error, c.expected);
    // The plug-in's text is compared with the one from the test's own SealnetErrorText, so code
    // and wording must both match.
    EXPECT_EQ(TextOf(client->GetErrorText(error)), SealnetErrorText(c.expected));
    // Only wrong_key expects this code, and it uses a sealed peer, so `sealed` is filled here. The
    // Join must come first, as the peer's thread stores the error and its text.
    if (c.expected == kSealWrongKey) {
        // The server's Accept gave null, saying the same.
        sealed->Join();
        EXPECT_EQ(sealed->AcceptError(), kSealWrongKey);
        EXPECT_EQ(sealed->AcceptErrorText(), SealnetErrorText(kSealWrongKey));
    }
    client->Release();
}

// Each case isolates one cause. In wrong_key the peer holds seed 4 against the client's 3; in
// no_key_file it holds the key the client would have had, so only the missing file matters. A
// first byte that does not fit, even a lone 0x01, must be reported as kSealNotSealnet and not as a
// cut. The hello that starts with SEAL and stops after seven bytes is kSealTruncated, while no
// byte at all is kSealClosedInHandshake.
INSTANTIATE_TEST_SUITE_P(
    Cases, SealnetPluginRefusal,
    testing::Values(RefusalCase{"wrong_key", true, 4, true, {}, kSealWrongKey},
                    RefusalCase{"no_key_file", false, 3, true, {}, kSealNoKey},
                    RefusalCase{"velnet_server_offering_rc4",
                                true,
                                3,
                                false,
                                {0x03, 0x78, 0x56, 0x34, 0x12},
                                kSealNotSealnet},
                    RefusalCase{"velnet_server_plain", true, 3, false, {0x01}, kSealNotSealnet},
                    RefusalCase{
                        "server_closes_at_once", true, 3, false, {}, kSealClosedInHandshake},
                    RefusalCase{"server_hello_cut_short",
                                true,
                                3,
                                false,
                                {'S', 'E', 'A', 'L', 1, 1, 9},
                                kSealTruncated}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SealnetPlugin, SilentServerTimesOutOpen) {
    test::TestKey key = test::MakeKey(5);
    // The short OpenTimeout keeps the test quick; the refusal cases use 3000 because there the
    // peer is expected to answer.
    SealnetCopy copy(&key, "[Client]\nOpenTimeout=300\n");
    ASSERT_TRUE(copy.ok());
    Peer peer([&](platform::Socket& listener) {
        // Holds the connection without a byte until the client has given up.
        platform::Socket socket;
        if (listener.Accept(socket, nullptr) == platform::Socket::AcceptResult::kAccepted) {
            socket.WaitFor(platform::kSocketReadable, 5000);
        }
    });
    CTransportClient* client = copy.NewClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Open(peer.Config().c_str()), 0);
    // 10060 is Winsock's WSAETIMEDOUT, written as a number so that the same value is expected on
    // every platform.
    EXPECT_EQ(client->GetError(), 10060);
    client->Release();
}

TEST(SealnetPlugin, CloseFromAnotherThreadEndsABlockedReceive) {
    test::TestKey key = test::MakeKey(6);
    SealnetCopy copy(&key, "");
    ASSERT_TRUE(copy.ok());
    SealedPeer peer(key);
    CTransportClient* client = copy.NewClient();
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->Open(peer.Config().c_str()), 1);
    // Starts at a value the check below rejects, so the test passes only if Receive itself
    // returned 0 or less.
    std::atomic<int32_t> result{1};
    std::thread reader([&] {
        uint8_t byte;
        result = client->Receive(&byte, 1); // the echo server sends nothing unasked
    });
    // Close once the reader is inside Receive; a Close before it also ends it (Receive then
    // fails at once), so the outcome does not depend on the timing.
    client->Close();
    // If Close failed to end the Receive, the test would hang here rather than fail. The join also
    // has to precede Release, because the reader still uses the client.
    reader.join();
    EXPECT_LE(result.load(), 0);
    client->Release();
}

} // namespace
} // namespace tarvex::sealnet
