#pragma once
// The bounds that keep peers from holding a server transport, as a plug-in reads them from the
// [Server] section of its settings file (the keys named below; VelnetSettings reads them for
// every plug-in that shares its settings code).
#include <cstdint>

#include "../AllowList.h"

namespace tarvex::transport {

struct ServerBounds {
    static constexpr int32_t kDefaultNegotiationTimeoutMs = 10000;
    static constexpr int32_t kDefaultRequestTimeoutMs = 30000;
    static constexpr int32_t kDefaultMaxPendingPerHost = 256;
    // Far above what a monitoring host fires at once (benchmarks burst 1,000 queries from one
    // address), yet a bound on the threads and descriptors that peers can make the server hold.
    static constexpr int32_t kDefaultMaxConnections = 4096;
    static constexpr int32_t kDefaultMaxConnectionsPerHost = 1024;
    static constexpr int32_t kDefaultSendTimeoutMs = 30000;

    // NoDelay: nonzero sets TCP no-delay on the listening and every accepted socket.
    int32_t noDelay = 1;
    // NegotiationTimeout: ms from accept until the handshake must have finished.
    int32_t negotiationTimeoutMs = kDefaultNegotiationTimeoutMs;
    // RequestTimeout: ms from accept after which Receive on the connection fails.
    int32_t requestTimeoutMs = kDefaultRequestTimeoutMs;
    // SendTimeout: ms that one Send on an accepted connection may take.
    int32_t sendTimeoutMs = kDefaultSendTimeoutMs;
    // MaxPendingPerHost: handshakes one peer address may have under way; a newcomer beyond it
    // ends that address's oldest one.
    int32_t maxPendingPerHost = kDefaultMaxPendingPerHost;
    // MaxConnections, MaxConnectionsPerHost: connections in negotiation or handed out and still
    // open, overall and per peer address; a newcomer beyond either is closed before any byte.
    int32_t maxConnections = kDefaultMaxConnections;
    int32_t maxConnectionsPerHost = kDefaultMaxConnectionsPerHost;
    // AllowedHosts: empty lets every peer in.
    velnet::AllowList allowedHosts;
};

} // namespace tarvex::transport
