/*
 * Fits the shared server core to sealed connections. The host's Create, Open, Wait, Accept and
 * Close calls go on to the core, which calls back into NewConnection and NewHandshake for the
 * objects it works with. Handshakes are given m_failures to record why they failed, and Accept
 * takes a reason from there when it has no connection to return.
 */
#include "SealnetTransportServer.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "ConfigString.h"
#include "SealErrors.h"
#include "SealServerHandshake.h"
#include "SealnetModule.h"
#include "SealnetTransportClient.h"
#include "VelnetPluginString.h"
#include "platform/SocketLayer.h"

namespace tarvex::sealnet {

CSealnetTransportServer* CSealnetTransportServer::New() {
    return new (std::nothrow) CSealnetTransportServer();
}

void CSealnetTransportServer::Release() {
    int32_t savedError = platform::GetLastSocketError();
    if (m_core.IsInUse()) {
        Close();
    }
    platform::SetLastSocketError(savedError);
    delete this;
}

int32_t CSealnetTransportServer::GetError() {
    return platform::GetLastSocketError();
}

CPluginString* CSealnetTransportServer::GetErrorText(int32_t code) {
    return velnet::CVelnetPluginString::NewWithText(SealnetErrorText(code));
}

int32_t CSealnetTransportServer::Create() {
    // Reasons left from an earlier use must not surface in a later Accept.
    m_failures.Clear();
    return m_core.Create();
}

int32_t CSealnetTransportServer::Close() {
    return m_core.Close();
}

int32_t CSealnetTransportServer::Open(const char* config, int32_t backlog) {
    if (!config || !*config) {
        return 0;
    }
    // The port as Velnet's strings give it; an option word behind ";" changes nothing, since
    // every connection is sealed. Without a key no connection could ever be made: refuse at once.
    const SealnetModule& module = SealnetModule::Instance();
    if (!module.Key().present) {
        platform::SetLastSocketError(kSealNoKey);
        return 0;
    }
    return m_core.Listen(velnet::ParseServerPort(config), backlog, module.Settings().ServerBounds())
               ? 1
               : 0;
}

int32_t CSealnetTransportServer::Wait(int32_t timeoutMs) {
    return m_core.Wait(timeoutMs);
}

CTransportClient* CSealnetTransportServer::Accept() {
    CTransportClient* connection = m_core.Accept();
    if (!connection) {
        // A handshake that failed says why; a peer turned away by the bounds keeps the core's
        // error.
        if (int32_t reason = m_failures.Take()) {
            // Reached only with a nonzero reason; 0 means that none was recorded.
            platform::SetLastSocketError(reason);
        }
    }
    return connection;
}

transport::AcceptedConnection* CSealnetTransportServer::NewConnection() {
    return CSealnetTransportClient::New();
}

std::unique_ptr<transport::ServerHandshake>
CSealnetTransportServer::NewHandshake(const platform::SocketAddress& /*peer*/) {
    // The pointer is empty when memory runs out, since the allocation does not throw.
    return std::unique_ptr<transport::ServerHandshake>(
        new (std::nothrow) SealServerHandshake(SealnetModule::Instance().Key(), m_failures));
}

int32_t CSealnetTransportServer::GetInfo(CPluginString* out) {
    platform::Socket& socket = m_core.ListeningSocket();
    platform::SocketAddress address;
    // The port is read back from the listening socket, not from the configuration; without a local
    // address nothing is written.
    if (!socket.LocalAddress(address)) {
        return 0;
    }
    char text[256];
    // The cast prints the address of the CTransportServer part, the one the host holds; with two
    // base classes it need not equal this.
    std::snprintf(text, sizeof text,
                  "Info on CSealnetTransportServer object 0x%08" PRIXPTR ":\nsocket: 0x%08" PRIX64
                  "\nport: %d\nsecure: yes, ecdhe-p256 aes-256-gcm",
                  reinterpret_cast<uintptr_t>(static_cast<CTransportServer*>(this)),
                  socket.DisplayId(), static_cast<int>(address.port));
    return velnet::WriteText(out, text) ? 1 : 0;
}

} // namespace tarvex::sealnet
