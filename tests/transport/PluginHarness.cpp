/*
 * Gives the transport tests their own copies of the plug-in and the helpers to drive them.
 * PluginCopy lays out a temporary directory with the plug-in and, as asked, a cipher library, a
 * key and an ini file, then loads and initialises it from there; its destructor undoes this in
 * order. StartServer, WaitAndAccept and ReceiveExactly wrap the usual call sequences on objects
 * made by a copy. Those objects run code inside the copy's module, so they must be released before
 * the copy is destroyed.
 */
#include "PluginHarness.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/ModulePath.h"

namespace fs = std::filesystem;
using tarvex::platform::DynamicLibrary;

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's scan of thread-local storage trips over the thread-local blocks of the plug-in
// copies that the tests load and unload, and crashes at exit; the leak check itself still runs
// without that scan (the end-to-end suites run the server the same way).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "use_tls=0";
}
// Without that scan, the C library's message buffer of dlerror, which only thread-local storage
// points to, would read as a leak.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:_dlerror_run\n";
}
#endif

namespace velnet_test {

// The result keeps its closing separator, so callers append names directly. With no separator in
// the path, npos + 1 wraps to 0 and the result is empty.
std::string BinDirectory() {
    std::string program = tarvex::platform::ProgramFilePath();
    return program.substr(0, program.find_last_of(tarvex::platform::PathSeparator()) + 1);
}

// The counter keeps names apart within one process and the random number between processes. The
// returned path ends in a separator.
std::string MakeTempDirectory(const std::string& tag) {
    static std::atomic<int> counter{0};
    std::random_device random;
    for (;;) {
        fs::path path =
            fs::temp_directory_path() /
            ("velnet-" + tag + "-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::error_code error;
        // create_directory gives true only if it made the directory itself, so a name that is
        // already taken leads to another try rather than a shared directory.
        if (fs::create_directory(path, error)) {
            return path.string() + tarvex::platform::PathSeparator();
        }
    }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> RandomKey(size_t length) {
    std::random_device random;
    std::vector<uint8_t> key(length);
    for (uint8_t& byte : key) {
        byte = static_cast<uint8_t>(random());
    }
    return key;
}

// Computes the usual reflected CRC-32 bit by bit; the negotiation tests use it to predict the key
// identifier in the offer. Empty input gives 0.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Copying the module to a path of its own gives each object a separate module with separate global
// state, so two copies can act as two independent ends in one process. The files are put in place
// before the plug-in is loaded, and if loading or finding an export fails, the constructor returns
// with initialisation not done.
PluginCopy::PluginCopy(const CopyOptions& options) : m_directory(MakeTempDirectory("plugin")) {
    std::string ext = DynamicLibrary::FileExtension();
    std::string network = BinDirectory() + "Network" + tarvex::platform::PathSeparator();
    std::string fakes = BinDirectory() + "velnet-fakes" + tarvex::platform::PathSeparator();
    fs::copy_file(network + "Velnet" + ext, m_directory + "Velnet" + ext);
    std::string cipherSource;
    switch (options.cipher) {
    case CipherKind::kReal:
        cipherSource = network + "kestrel" + ext;
        break;
    case CipherKind::kFake:
        cipherSource = fakes + "velnet_fake_kestrel" + ext;
        break;
    case CipherKind::kFakeIncomplete:
        cipherSource = fakes + "velnet_fake_kestrel_incomplete" + ext;
        break;
    // No library is placed beside the plug-in, which is how the tests make the cipher absent.
    case CipherKind::kNone:
        break;
    }
    if (!cipherSource.empty()) {
        fs::copy_file(cipherSource, m_directory + "kestrel" + ext);
    }
    if (!options.key.empty()) {
        WriteFile(m_directory + "kestrel.key", options.key);
    }
    if (!options.ini.empty()) {
        WriteFile(m_directory + "Velnet.ini",
                  std::vector<uint8_t>(options.ini.begin(), options.ini.end()));
    }
    m_library = DynamicLibrary::LoadFromPath(m_directory + "Velnet" + ext);
    if (!m_library.IsLoaded()) {
        return;
    }
    auto initialize =
        reinterpret_cast<PFN_InitializePlugin>(m_library.FindExport("InitializePlugin"));
    m_finalize = reinterpret_cast<PFN_FinalizePlugin>(m_library.FindExport("FinalizePlugin"));
    m_info = reinterpret_cast<PFN_QueryPluginInfo>(m_library.FindExport("QueryPluginInfo"));
    m_object = reinterpret_cast<PFN_QueryPluginObject>(m_library.FindExport("QueryPluginObject"));
    // All four exports are required before initialize is called, so the destructor can rely on
    // m_finalize whenever m_initialized is set.
    if (!initialize || !m_finalize || !m_info || !m_object) {
        return;
    }
    m_initialized = initialize((m_directory + "Velnet" + ext).c_str()) != 0;
    // Taken after initialize, so that it is the plug-in's own search that first loads the library,
    // not this call.
    if (!cipherSource.empty()) {
        // The very module that the plug-in loaded: the same path gives the same module.
        m_cipher = DynamicLibrary::LoadFromPath(m_directory + "kestrel" + ext);
    }
}

// Drops this object's hold on the cipher first, then finalises while the plug-in is still loaded,
// and unloads it last. The directory goes after that, because Windows does not delete a module
// file that is still loaded.
PluginCopy::~PluginCopy() {
    m_cipher.Unload();
    if (m_initialized) {
        m_finalize();
    }
    m_library.Unload();
    std::error_code error;
    // The error_code form does not throw, so a directory that cannot be removed does not end the
    // program from a destructor.
    fs::remove_all(m_directory, error);
}

// The caller owns the object and gives it up with Release, as with the other two makers below.
CTransportServer* PluginCopy::NewServer() const {
    return static_cast<CTransportServer*>(m_object(kPluginObjectTransportServer));
}
CTransportClient* PluginCopy::NewClient() const {
    return static_cast<CTransportClient*>(m_object(kPluginObjectTransportClient));
}
CPluginString* PluginCopy::NewString() const {
    return static_cast<CPluginString*>(m_object(kPluginObjectString));
}
// The tests reach the fake library's extra log functions through this; the caller casts the result
// to the function's type.
void* PluginCopy::CipherExport(const char* name) const {
    return m_cipher.FindExport(name);
}

// A null object or null text gives an empty string. The object is not released here.
std::string TextOf(CPluginString* text) {
    const char* value = text ? text->GetText() : nullptr;
    return value ? value : "";
}

// Opens on port 0, so the system picks a free port, and reads the real one back from the server's
// info text. The caller releases the server, even when openResult is 0.
OpenServer StartServer(const PluginCopy& copy, const std::string& options, int32_t backlog) {
    OpenServer result;
    result.server = copy.NewServer();
    if (!result.server || !result.server->Create()) {
        return result;
    }
    // With ";secureonly" this becomes "0;secureonly".
    std::string config = "0" + options;
    result.openResult = result.server->Open(config.c_str(), backlog);
    result.error = result.server->GetError();
    if (result.openResult) {
        CPluginString* info = copy.NewString();
        if (result.server->GetInfo(info)) {
            std::string text = TextOf(info);
            size_t at = text.find("port: ");
            if (at != std::string::npos) {
                // "port: " is 6 characters long, and stoi stops at the first character that is not
                // a digit.
                result.port = static_cast<uint16_t>(std::stoi(text.substr(at + 6)));
            }
        }
        info->Release();
    }
    return result;
}

// A single Receive may give fewer bytes than asked: for 14 bytes, pieces of 5 and 9 take two
// rounds. On false, the connection closed or failed and the buffer may be partly filled.
bool ReceiveExactly(CTransportClient* client, void* buffer, int32_t length) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t got = 0;
    while (got < length) {
        int32_t result = client->Receive(bytes + got, length - got);
        if (result <= 0) {
            return false;
        }
        got += result;
    }
    return true;
}

std::unique_ptr<tarvex::platform::Socket> ConnectRaw(uint16_t port, uint32_t fromIpv4) {
    auto socket = std::make_unique<tarvex::platform::Socket>();
    // A fromIpv4 of 0 leaves the local address to the system; otherwise the bind must come before
    // Connect, with local port 0 for any free port. 0x7F000001 is 127.0.0.1.
    if (!socket->Create() || (fromIpv4 != 0 && !socket->BindTo({fromIpv4, 0})) ||
        !socket->Connect({0x7F000001u, port}, 5000)) {
        return nullptr;
    }
    return socket;
}

// Unlike ConnectRaw, this binds in every case, so the server sees the given address, such as
// 0x7F000002 for 127.0.0.2.
std::unique_ptr<tarvex::platform::Socket> ConnectRawFrom(uint32_t localIpv4, uint16_t port) {
    auto socket = std::make_unique<tarvex::platform::Socket>();
    if (!socket->Create() || !socket->BindTo({localIpv4, 0}) ||
        !socket->Connect({0x7F000001u, port}, 5000)) {
        return nullptr;
    }
    return socket;
}

std::string LoopbackConfig(uint16_t port, const std::string& options) {
    return "127.0.0.1:" + std::to_string(port) + options;
}

CTransportClient* WaitAndAccept(CTransportServer* server, int32_t timeoutMs) {
    // A timeout and a failed Wait both give null, as does an Accept with nothing to hand out;
    // WokeAndGaveNull tells these apart.
    if (server->Wait(timeoutMs) <= 0) {
        return nullptr;
    }
    return server->Accept();
}

::testing::AssertionResult WokeAndGaveNull(CTransportServer* server, int32_t timeoutMs) {
    // Passes only if Wait woke and Accept then gave null; a plain timeout fails, since it would
    // not show that a connection attempt was dealt with.
    int32_t waited = server->Wait(timeoutMs);
    if (waited <= 0) {
        return ::testing::AssertionFailure()
               << "Wait gave " << waited << " (error " << server->GetError() << "), not a wake";
    }
    if (CTransportClient* accepted = server->Accept()) {
        // Released even though the check fails, so the unwanted connection does not outlive the
        // plug-in copy.
        accepted->Release();
        return ::testing::AssertionFailure() << "Accept handed out a connection";
    }
    return ::testing::AssertionSuccess();
}

} // namespace velnet_test
