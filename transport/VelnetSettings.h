#pragma once
// The plug-in's settings, read from the settings file beside the plug-in ("Velnet.ini": the
// module's path with its extension replaced by ".ini") at every InitializePlugin.
#include <cstdint>
#include <string>

#include "AllowList.h"
#include "ServerBounds.h"

namespace tarvex::velnet {

struct VelnetSettings {
    static constexpr int32_t kDefaultPort = 3081;
    static constexpr int32_t kDefaultNegotiationTimeoutMs =
        transport::ServerBounds::kDefaultNegotiationTimeoutMs;
    static constexpr int32_t kDefaultRequestTimeoutMs =
        transport::ServerBounds::kDefaultRequestTimeoutMs;
    static constexpr int32_t kDefaultMaxPendingPerHost =
        transport::ServerBounds::kDefaultMaxPendingPerHost;
    static constexpr int32_t kDefaultOpenTimeoutMs = 10000;
    static constexpr int32_t kDefaultMaxConnections =
        transport::ServerBounds::kDefaultMaxConnections;
    static constexpr int32_t kDefaultMaxConnectionsPerHost =
        transport::ServerBounds::kDefaultMaxConnectionsPerHost;
    static constexpr int32_t kDefaultSendTimeoutMs = transport::ServerBounds::kDefaultSendTimeoutMs;

    // [Server] Port, NoDelay; [Client] Port, NoDelay, Host. 0 and empty until first read.
    int32_t serverPort = 0;
    int32_t serverNoDelay = 0;
    int32_t clientPort = 0;
    int32_t clientNoDelay = 0;
    std::string clientHost;

    // The bounds that keep silent or slow peers from holding the server or the client.
    // [Server] NegotiationTimeout: ms from accept until the negotiation must have finished.
    int32_t serverNegotiationTimeoutMs = kDefaultNegotiationTimeoutMs;
    // [Server] RequestTimeout: ms from accept after which Receive on the connection fails.
    int32_t serverRequestTimeoutMs = kDefaultRequestTimeoutMs;
    // [Server] MaxPendingPerHost: negotiations one peer address may have under way at once.
    int32_t serverMaxPendingPerHost = kDefaultMaxPendingPerHost;
    // [Server] MaxConnections, MaxConnectionsPerHost: connections in negotiation or handed out
    // and still open, overall and per peer address; a connection beyond either is closed before
    // its offer.
    int32_t serverMaxConnections = kDefaultMaxConnections;
    int32_t serverMaxConnectionsPerHost = kDefaultMaxConnectionsPerHost;
    // [Server] SendTimeout: ms that one Send on an accepted connection may take.
    int32_t serverSendTimeoutMs = kDefaultSendTimeoutMs;
    // [Server] AllowedHosts: empty lets every peer in.
    AllowList serverAllowedHosts;
    // [Client] OpenTimeout: ms that Open may spend connecting and negotiating.
    int32_t clientOpenTimeoutMs = kDefaultOpenTimeoutMs;

    // The settings file's path for a module path: everything from the last "." of the file name
    // replaced by ".ini" (".ini" appended when the file name has no ".").
    static std::string FilePathFor(const std::string& modulePath);
    // Reads every key from the file; missing keys give the defaults.
    void Read(const std::string& filePath);
    // The [Server] bounds as the transport core takes them.
    transport::ServerBounds ServerBounds() const;
};

} // namespace tarvex::velnet
