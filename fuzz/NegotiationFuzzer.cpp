// The security negotiation of the Velnet plug-in, both sides, over loopback TCP with a peer whose
// bytes come from the input: what it sends, where its sends are split, which sends are urgent
// (TCP out-of-band data), and whether and where it closes. The plug-in is loaded and driven only
// through its exported contract, with the real cipher library and a key of its own.
//   Server side: a server transport in mode 1, 2 or 3 accepts the peer. The peer must get the offer
//   (and the key identifier with bit value 2); Accept gives a connection exactly when the answer
//   byte leaves a mode, encrypted unless that mode is 1; the peer's later bytes arrive through
//   Receive as sent (decrypted), and what the server sends reaches the peer (encrypted).
//   Client side: a client transport in mode 1, 2 or 3 opens to the peer, which plays the server.
//   Open's result, the answer byte and the data phase in both directions follow the negotiation's
//   rules for the offer and identifier the peer sent.
// Where urgent bytes were sent, the stream the other side reads depends on the kernel's handling
// of them; then only the absence of crashes, hangs and sanitizer findings is checked.
#include "FuzzCheck.h"
#include "ReferenceRc4.h"
#include "ScratchDirectory.h"
#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using tarvex::platform::DynamicLibrary;

namespace {

const Bytes kKey = {0x6e, 0x65, 0x67, 0x6f, 0x74, 0x69, 0x61, 0x74,
                    0x69, 0x6f, 0x6e, 0x20, 0x66, 0x75, 0x7a, 0x7a};
// Short bounds, so that a silent peer costs little: the server drops a negotiation after 200 ms,
// the client gives up Open after 300 ms.
const char kSettings[] = "[Server]\nNegotiationTimeout=200\nRequestTimeout=5000\n"
                         "[Client]\nOpenTimeout=300\n";
constexpr int kPeerWaitMs = 3000;

uint32_t Crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The plug-in, copied with the cipher library, key file and settings into a directory of this
// process, loaded once for the whole run.
class Plugin {
public:
    Plugin() {
        std::string program = tarvex::platform::ProgramFilePath();
        fs::path network = fs::path(program).parent_path() / "Network";
        fs::path directory = fs::path(tarvex::fuzz::ScratchDirectory()) / "plugin";
        fs::create_directories(directory);
        std::string ext = DynamicLibrary::FileExtension();
        fs::copy_file(network / ("Velnet" + ext), directory / ("Velnet" + ext));
        fs::copy_file(network / ("kestrel" + ext), directory / ("kestrel" + ext));
        std::ofstream(directory / "kestrel.key", std::ios::binary)
            .write(reinterpret_cast<const char*>(kKey.data()), kKey.size());
        std::ofstream(directory / "Velnet.ini", std::ios::binary) << kSettings;
        std::string path = (directory / ("Velnet" + ext)).string();
        m_library = DynamicLibrary::LoadFromPath(path);
        auto initialize =
            reinterpret_cast<PFN_InitializePlugin>(m_library.FindExport("InitializePlugin"));
        m_object =
            reinterpret_cast<PFN_QueryPluginObject>(m_library.FindExport("QueryPluginObject"));
        if (!initialize || !m_object || !initialize(path.c_str())) {
            std::fprintf(stderr, "the plug-in did not load from %s\n", path.c_str());
            std::abort();
        }
    }
    void* Object(int32_t kind) const { return m_object(kind); }

private:
    DynamicLibrary m_library;
    PFN_QueryPluginObject m_object = nullptr;
};

const Plugin& ThePlugin() {
    static Plugin plugin;
    return plugin;
}

const char* ModeOption(int mode) {
    return mode == 2 ? ";secureonly" : mode == 3 ? ";secureavail" : "";
}

// What the peer does: its bytes in sends of given sizes, some urgent, and where it closes.
struct Script {
    Bytes bytes;
    std::vector<std::pair<size_t, bool>> sends; // size, urgent
    bool urgent = false;
    bool shutDown = false; // the peer ends its direction after its bytes
};

Script MakeScript(FuzzedDataProvider& input, Bytes bytes) {
    Script script;
    script.bytes = std::move(bytes);
    size_t left = script.bytes.size();
    while (left > 0) {
        size_t size = input.ConsumeIntegralInRange<size_t>(1, left);
        bool urgent = input.ConsumeIntegralInRange(0, 15) == 0;
        script.urgent = script.urgent || urgent;
        script.sends.emplace_back(size, urgent);
        left -= size;
    }
    // A peer that neither answers nor closes is only waited out; keep those rare.
    script.shutDown = script.bytes.empty() || input.ConsumeIntegralInRange(0, 3) != 0;
    return script;
}

class PeerSocket {
public:
    explicit PeerSocket(int fd = -1) : m_fd(fd) {}
    ~PeerSocket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;
    int fd() const { return m_fd; }

    void Play(const Script& script) {
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        size_t at = 0;
        for (auto [size, urgent] : script.sends) {
            ::send(m_fd, script.bytes.data() + at, size, MSG_NOSIGNAL | (urgent ? MSG_OOB : 0));
            at += size;
        }
        if (script.shutDown) {
            ::shutdown(m_fd, SHUT_WR);
        }
    }

    // Reads until the other side ends its direction, or count bytes when count is given.
    Bytes Read(size_t count = SIZE_MAX) {
        Bytes received;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
        while (received.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            uint8_t buffer[4096];
            ssize_t got = ::recv(m_fd, buffer, std::min(sizeof buffer, count - received.size()), 0);
            if (got <= 0) {
                break;
            }
            received.insert(received.end(), buffer, buffer + got);
        }
        return received;
    }

private:
    int m_fd;
};

Bytes Keystreamed(const Bytes& bytes, tarvex::fuzz::ReferenceRc4* cipher) {
    Bytes out = bytes;
    if (cipher) {
        for (uint8_t& byte : out) {
            byte ^= cipher->Next();
        }
    }
    return out;
}

Bytes ReceiveExactly(CTransportClient* connection, size_t count) {
    Bytes received(count);
    size_t got = 0;
    while (got < count) {
        int32_t result =
            connection->Receive(received.data() + got, static_cast<int32_t>(count - got));
        if (result <= 0) {
            break;
        }
        got += static_cast<size_t>(result);
    }
    received.resize(got);
    return received;
}

void ServerSide(FuzzedDataProvider& input) {
    int mode = input.ConsumeIntegralInRange(1, 3);
    Bytes reply = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
    Script script = MakeScript(input, input.ConsumeRemainingBytes<uint8_t>());

    auto* server = static_cast<CTransportServer*>(ThePlugin().Object(kPluginObjectTransportServer));
    FUZZ_CHECK(server && server->Create());
    std::string config = std::string("0") + ModeOption(mode);
    FUZZ_CHECK(server->Open(config.c_str(), 5));
    CPluginString* info = static_cast<CPluginString*>(ThePlugin().Object(kPluginObjectString));
    FUZZ_CHECK(server->GetInfo(info));
    std::string text = info->GetText() ? info->GetText() : "";
    info->Release();
    size_t at = text.find("port: ");
    FUZZ_CHECK(at != std::string::npos);
    uint16_t port = static_cast<uint16_t>(std::stoi(text.substr(at + 6)));

    PeerSocket peer(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(::connect(peer.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    peer.Play(script);

    CTransportClient* connection = nullptr;
    bool finished = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        int32_t result = server->Wait(50);
        if (result > 0) {
            connection = server->Accept();
            finished = true;
        } else if (result < 0) {
            break;
        }
    }
    // The server decides within its negotiation deadline.
    FUZZ_CHECK(finished);

    uint32_t id = Crc32(kKey);
    Bytes offer = {static_cast<uint8_t>(mode)};
    if (mode & 2) {
        for (int shift = 0; shift < 32; shift += 8) {
            offer.push_back(static_cast<uint8_t>(id >> shift));
        }
    }
    Bytes offered = peer.Read(offer.size());
    FUZZ_CHECK(offered == offer);

    if (!script.urgent) {
        int answer = script.bytes.empty() ? 0 : script.bytes[0];
        int agreed = mode & answer;
        FUZZ_TRACE("mode %d, answer %d, connection %p\n", mode, answer,
                   static_cast<void*>(connection));
        FUZZ_CHECK((connection != nullptr) == (agreed != 0));
        if (connection) {
            bool encrypted = agreed != 1;
            tarvex::fuzz::ReferenceRc4 receive(kKey.data(), kKey.size());
            tarvex::fuzz::ReferenceRc4 send(kKey.data(), kKey.size());
            Bytes data(script.bytes.begin() + 1, script.bytes.end());
            FUZZ_CHECK(ReceiveExactly(connection, data.size()) ==
                       Keystreamed(data, encrypted ? &receive : nullptr));
            FUZZ_CHECK(connection->Send(reply.data(), static_cast<int32_t>(reply.size())) ==
                       static_cast<int32_t>(reply.size()));
            connection->Close();
            FUZZ_CHECK(peer.Read() == Keystreamed(reply, encrypted ? &send : nullptr));
        }
    }
    if (connection) {
        connection->Close();
        connection->Release();
    }
    server->Close();
    server->Release();
}

void ClientSide(FuzzedDataProvider& input) {
    int mode = input.ConsumeIntegralInRange(1, 3);
    Bytes ping = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
    // Mostly an offer of a mode and the right identifier, then data; otherwise any bytes.
    Bytes bytes;
    if (input.ConsumeBool()) {
        uint8_t offer = static_cast<uint8_t>(input.ConsumeIntegralInRange(0, 3));
        bytes.push_back(offer);
        uint32_t id = input.ConsumeBool() ? Crc32(kKey) : input.ConsumeIntegral<uint32_t>();
        if (offer & 2) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<uint8_t>(id >> shift));
            }
        }
    }
    Bytes rest = input.ConsumeRemainingBytes<uint8_t>();
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    Script script = MakeScript(input, bytes);

    PeerSocket listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    FUZZ_CHECK(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(listener.fd(), 1) == 0);
    FUZZ_CHECK(::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0);

    // The peer plays its part, then reads what the client sent until the client closes.
    std::promise<Bytes> answered;
    std::thread peerThread([&] {
        pollfd entry{listener.fd(), POLLIN, 0};
        if (::poll(&entry, 1, kPeerWaitMs) <= 0) {
            answered.set_value({});
            return;
        }
        PeerSocket peer(::accept(listener.fd(), nullptr, nullptr));
        peer.Play(script);
        answered.set_value(peer.Read());
    });

    auto* client = static_cast<CTransportClient*>(ThePlugin().Object(kPluginObjectTransportClient));
    FUZZ_CHECK(client && client->Create());
    std::string config = "127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + ModeOption(mode);
    int32_t opened = client->Open(config.c_str());
    int32_t error = opened ? 0 : client->GetError();

    // The rules: an offer B leaves mode AND B; with bit value 2 the identifier must follow and be
    // the client's own.
    const bool haveOffer = !script.bytes.empty();
    const int offer = haveOffer ? script.bytes[0] : 0;
    int agreed = mode & offer;
    size_t dataStart = haveOffer ? 1 : 0;
    bool waitedOut = false; // the peer neither sent enough nor closed: Open ran out of time
    bool idMatches = false;
    if (haveOffer && (offer & 2)) {
        if (script.bytes.size() >= 5) {
            uint32_t id = 0;
            for (int n = 0; n < 4; ++n) {
                id |= static_cast<uint32_t>(script.bytes[1 + n]) << (8 * n);
            }
            idMatches = id == Crc32(kKey);
            dataStart = 5;
        } else {
            agreed &= 1;
            dataStart = script.bytes.size();
            waitedOut = !script.shutDown;
        }
    }
    if (!haveOffer) {
        waitedOut = !script.shutDown;
    }
    int expectedAnswer = 0; // none
    bool expectOpen = false;
    bool encrypted = false;
    if (!haveOffer) {
        expectOpen = mode != 2;
    } else if (agreed == 1) {
        expectOpen = true;
        expectedAnswer = 1;
    } else if (agreed >= 2 && idMatches) {
        expectOpen = true;
        expectedAnswer = 2;
        encrypted = true;
    } else if (agreed == 3) {
        expectOpen = true;
        expectedAnswer = 1;
    }
    FUZZ_TRACE("mode %d, offer %d, agreed %d, id %d, opened %d, error %d, expected %d\n", mode,
               offer, agreed, idMatches, opened, error, expectOpen);

    Bytes sent;
    if (!script.urgent && !waitedOut) {
        FUZZ_CHECK((opened != 0) == expectOpen);
        if (!opened) {
            FUZZ_CHECK(error == 10013);
        }
    }
    if (opened) {
        if (!script.urgent && !waitedOut) {
            tarvex::fuzz::ReferenceRc4 receive(kKey.data(), kKey.size());
            Bytes data(script.bytes.begin() + static_cast<std::ptrdiff_t>(dataStart),
                       script.bytes.end());
            FUZZ_CHECK(ReceiveExactly(client, data.size()) ==
                       Keystreamed(data, encrypted ? &receive : nullptr));
        }
        client->Send(ping.data(), static_cast<int32_t>(ping.size()));
    }
    client->Close();
    peerThread.join();
    Bytes received = answered.get_future().get();
    if (!script.urgent && !waitedOut) {
        tarvex::fuzz::ReferenceRc4 send(kKey.data(), kKey.size());
        Bytes expected;
        if (expectedAnswer) {
            expected.push_back(static_cast<uint8_t>(expectedAnswer));
        }
        // After the answer (none where the offer never came), what the client sent.
        if (expectOpen) {
            Bytes data = Keystreamed(ping, encrypted ? &send : nullptr);
            expected.insert(expected.end(), data.begin(), data.end());
        }
        FUZZ_CHECK(received == expected);
    }
    client->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        ServerSide(input);
    } else {
        ClientSide(input);
    }
    return 0;
}
