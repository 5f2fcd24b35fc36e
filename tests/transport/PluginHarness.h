#pragma once
// Loads a copy of the built Velnet plug-in from a directory of its own, with the cipher library
// (real, fake, incomplete fake or none), a key file and a settings file as a test asks, so that two
// copies with different keys can run in one process as two modules.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/Socket.h"

namespace velnet_test {

enum class CipherKind { kReal, kNone, kFake, kFakeIncomplete };

struct CopyOptions {
    CipherKind cipher = CipherKind::kReal;
    std::vector<uint8_t> key; // written as kestrel.key when not empty
    std::string ini;          // written as Velnet.ini when not empty
};

// The directory of the running test binary, with a trailing separator.
std::string BinDirectory();
// A new empty directory under the system's temporary directory.
std::string MakeTempDirectory(const std::string& tag);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> RandomKey(size_t length);
uint32_t Crc32(const std::vector<uint8_t>& bytes);

class PluginCopy {
public:
    explicit PluginCopy(const CopyOptions& options);
    ~PluginCopy();
    PluginCopy(const PluginCopy&) = delete;
    PluginCopy& operator=(const PluginCopy&) = delete;

    bool ok() const { return m_initialized; }
    const std::string& directory() const { return m_directory; }
    const PluginInfo* Info() const { return m_info(); }
    void* Object(int32_t kind) const { return m_object(kind); }
    // An export of the plug-in by name, or null.
    void* Export(const char* name) const { return m_library.FindExport(name); }
    CTransportServer* NewServer() const;
    CTransportClient* NewClient() const;
    CPluginString* NewString() const;
    // An export of the cipher library that this copy loaded (the same module: same path).
    void* CipherExport(const char* name) const;

private:
    std::string m_directory;
    tarvex::platform::DynamicLibrary m_library;
    tarvex::platform::DynamicLibrary m_cipher;
    PFN_FinalizePlugin m_finalize = nullptr;
    PFN_QueryPluginInfo m_info = nullptr;
    PFN_QueryPluginObject m_object = nullptr;
    bool m_initialized = false;
};

// Text of a plug-in text object, or "" (and releases nothing).
std::string TextOf(CPluginString* text);

// A server transport of the copy, created and opened on a free port with these options
// (";secureavail" and the like) and this listen backlog; port 0 when Open failed.
struct OpenServer {
    CTransportServer* server = nullptr;
    uint16_t port = 0;
    int32_t openResult = 0;
    int32_t error = 0;
};
OpenServer StartServer(const PluginCopy& copy, const std::string& options, int32_t backlog = 5);

// Reads exactly length bytes; false when the connection ended or failed first.
bool ReceiveExactly(CTransportClient* client, void* buffer, int32_t length);

// A raw client socket connected to 127.0.0.1:port (for peers that misbehave on purpose), from the
// local address fromIpv4 when it is not 0 (another loopback address, such as 127.0.0.2).
std::unique_ptr<tarvex::platform::Socket> ConnectRaw(uint16_t port, uint32_t fromIpv4 = 0);

// The same from a given local IPv4 address (another address of 127.0.0.0/8 stands for another
// host).
std::unique_ptr<tarvex::platform::Socket> ConnectRawFrom(uint32_t localIpv4, uint16_t port);

// The text config of a client transport to 127.0.0.1.
std::string LoopbackConfig(uint16_t port, const std::string& options);

// Waits on the server until a connection is finished (or timeoutMs), then Accepts it.
CTransportClient* WaitAndAccept(CTransportServer* server, int32_t timeoutMs);
// Wait woke within timeoutMs for a finished connection, and Accept then gave null: the server
// turned a connection away (a Wait that merely timed out does not count).
::testing::AssertionResult WokeAndGaveNull(CTransportServer* server, int32_t timeoutMs);

} // namespace velnet_test
