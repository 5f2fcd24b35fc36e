/*
 * Adapts the plug-in's server interface to the shared server core. Open turns a configuration
 * string into a security mode and a port and sets the core listening. While the host then calls
 * Wait or Accept, the core calls back NewConnection and NewHandshake for the connections it takes
 * in, and those handshakes start from the mode that Open stored. Where a failure has a reason to
 * report, it is left in the last socket error.
 */
#include "VelnetTransportServer.h"

#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "ConfigString.h"
#include "ErrorTexts.h"
#include "ServerNegotiation.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "VelnetTransportClient.h"
#include "platform/ProfileFile.h"
#include "platform/SocketErrorCodes.h"
#include "platform/SocketLayer.h"
#include "platform/SystemLog.h"

namespace tarvex::velnet {

namespace se = platform::socket_error;

CVelnetTransportServer* CVelnetTransportServer::New() {
    return new (std::nothrow) CVelnetTransportServer();
}

void CVelnetTransportServer::Release() {
    // Closing can change the last socket error, so the caller's value is kept and put back.
    int32_t savedError = platform::GetLastSocketError();
    if (m_core.IsInUse()) {
        Close();
    }
    platform::SetLastSocketError(savedError);
    delete this;
}

int32_t CVelnetTransportServer::GetError() {
    return platform::GetLastSocketError();
}

CPluginString* CVelnetTransportServer::GetErrorText(int32_t code) {
    return CVelnetPluginString::NewWithText(SocketErrorText(code));
}

int32_t CVelnetTransportServer::Create() {
    m_mode = kModePlain;
    return m_core.Create();
}

int32_t CVelnetTransportServer::Close() {
    int32_t result = m_core.Close();
    m_mode = kModePlain;
    return result;
}

int32_t CVelnetTransportServer::Open(const char* config, int32_t backlog) {
    if (!config || !*config) {
        return 0;
    }
    const VelnetModule& module = VelnetModule::Instance();
    int32_t mode = ParseSecurityMode(config);
    // The bit test also catches modes that combine the secure bit with others. Without a cipher
    // library, exactly kModeSecureOnly refuses to open, while a combined mode goes on as plain.
    if ((mode & kModeSecureOnly) && !module.Cipher().IsAvailable()) {
        if (mode == kModeSecureOnly) {
            platform::SetLastSocketError(se::kAccessDenied);
            return 0;
        }
        mode = kModePlain;
    }
    // Stored before listening, so that a handshake made by a later Wait already reads it.
    m_mode = mode;
    if (!m_core.Listen(ParseServerPort(config), backlog, module.Settings().ServerBounds())) {
        return 0;
    }
    // A cut allow-list serves closed; the administrator learns why some peers are turned away.
    const std::string& cutEntry = module.Settings().serverAllowedHosts.CutEntry();
    // Only a warning: the server is already listening, and Open still succeeds.
    if (!cutEntry.empty()) {
        std::string text = "Velnet: the [Server] AllowedHosts list fills the " +
                           std::to_string(platform::kProfileValueBufferSize - 1) +
                           " characters that are read and may have been cut: its last entry \"" +
                           cutEntry +
                           "\" matches nothing. Shorten the list (ranges such as "
                           "10.0.0.0/8 cover many addresses).";
        platform::WriteSystemLogEvent("Velnet", platform::kSystemLogWarning, 0x80000001u, nullptr,
                                      0, text.c_str());
    }
    return 1;
}

int32_t CVelnetTransportServer::Wait(int32_t timeoutMs) {
    return m_core.Wait(timeoutMs);
}

CTransportClient* CVelnetTransportServer::Accept() {
    return m_core.Accept();
}

// A null result makes the core rest the listening socket for a while before it tries again.
transport::AcceptedConnection* CVelnetTransportServer::NewConnection() {
    return CVelnetTransportClient::New();
}

std::unique_ptr<transport::ServerHandshake>
CVelnetTransportServer::NewHandshake(const platform::SocketAddress& /*peer*/) {
    const CipherLibrary& cipher = VelnetModule::Instance().Cipher();
    // The mode is read once here, so a later Close does not change what this handshake was given.
    // If memory runs out the pointer is null, and the core discards the connection.
    return std::unique_ptr<transport::ServerHandshake>(new (std::nothrow) ServerNegotiation(
        m_mode.load(), cipher.IsAvailable() ? &cipher.Functions() : nullptr));
}

int32_t CVelnetTransportServer::GetInfo(CPluginString* out) {
    platform::Socket& socket = m_core.ListeningSocket();
    platform::SocketAddress address;
    if (!socket.LocalAddress(address)) {
        return 0;
    }
    char text[256];
    // Eight digits are a minimum for the address: 0x12AB prints as 0x000012AB, and longer values
    // print in full.
    std::snprintf(text, sizeof text,
                  "Info on CVelnetTransportServer object 0x%08" PRIXPTR ":\nsocket: 0x%08" PRIX64
                  "\nport: %d\nsecure: %s",
                  reinterpret_cast<uintptr_t>(static_cast<CTransportServer*>(this)),
                  socket.DisplayId(), static_cast<int>(address.port),
                  (m_mode.load() & kModeSecureOnly) ? "yes, rc4" : "no");
    return WriteText(out, text) ? 1 : 0;
}

} // namespace tarvex::velnet
