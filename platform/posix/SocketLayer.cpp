/*
 * Keeps a per-thread socket error in Winsock numbering, prints IPv4 addresses and turns host names
 * into addresses. System failures pass through one of two translations, from errno or from a
 * getaddrinfo result, before they are stored. ResolveIPv4 leaves its failure code in that store,
 * so the caller has to read it on the same thread, before another failing socket call replaces it.
 */
#include "platform/SocketLayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "SocketErrno.h"
#include "platform/SocketErrorCodes.h"

namespace tarvex::platform {

namespace {
// The socket layer's own last error, kept apart from errno so that unrelated library calls cannot
// change what a failed socket operation reported.
thread_local int32_t t_lastSocketError = 0;
} // namespace

// POSIX sockets need no process-wide setup, so starting succeeds and stopping returns 0 without
// doing any work.
bool StartSocketLayer() { return true; }
int32_t StopSocketLayer() { return 0; }

// Success does not clear the stored code, so it is meaningful only right after a call that
// reported failure.
int32_t GetLastSocketError() { return t_lastSocketError; }
void SetLastSocketError(int32_t code) { t_lastSocketError = code; }

int32_t WinsockErrorFromErrno(int error) {
    using namespace socket_error;
    // Several errno values may share one Winsock number, as EMFILE and ENFILE do, so the mapping
    // cannot be reversed. EAGAIN also covers EWOULDBLOCK, which has the same value on Linux; a
    // second case label for it would not compile there.
    switch (error) {
    case EINTR: return kInterrupted;
    case EACCES:
    case EPERM: return kAccessDenied;
    case EFAULT: return kBadAddress;
    case EINVAL: return kInvalidArgument;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EAGAIN: return kWouldBlock;
    case EINPROGRESS: return kInProgress;
    case EALREADY: return kAlready;
    case ENOTSOCK:
    case EBADF: return kNotSocket;
    case EDESTADDRREQ: return kDestinationRequired;
    case EMSGSIZE: return kMessageSize;
    case EPROTOTYPE: return kProtocolType;
    case ENOPROTOOPT: return kNoProtocolOption;
    case EPROTONOSUPPORT: return kProtocolNotSupported;
    case ESOCKTNOSUPPORT: return kSocketTypeNotSupported;
    case EOPNOTSUPP: return kOperationNotSupported;
    case EPFNOSUPPORT: return kProtocolFamilyNotSupported;
    case EAFNOSUPPORT: return kAddressFamilyNotSupported;
    case EADDRINUSE: return kAddressInUse;
    case EADDRNOTAVAIL: return kAddressNotAvailable;
    case ENETDOWN: return kNetworkDown;
    case ENETUNREACH: return kNetworkUnreachable;
    case ENETRESET: return kNetworkReset;
    case ECONNABORTED: return kConnectionAborted;
    case ECONNRESET: return kConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kNoBufferSpace;
    case EISCONN: return kIsConnected;
    case ENOTCONN: return kNotConnected;
    case EPIPE:
    case ESHUTDOWN: return kShutDown;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return kConnectionRefused;
    case EHOSTDOWN: return kHostDown;
    case EHOSTUNREACH: return kHostUnreachable;
    default: return error;
    }
}

int32_t WinsockErrorFromResolver(int result, int savedErrno) {
    using namespace socket_error;
    // The two guarded cases are extensions that some C libraries leave out. Results not listed
    // become kNoRecovery instead of being passed on, because EAI numbers are a separate set from
    // errno and would be misread as socket errors.
    switch (result) {
    case EAI_NONAME: return kHostNotFound;
    case EAI_AGAIN: return kTryAgain;
    case EAI_FAIL: return kNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA: return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return kNoData;
#endif
    case EAI_FAMILY: return kAddressFamilyNotSupported;
    case EAI_SOCKTYPE: return kSocketTypeNotSupported;
    case EAI_MEMORY: return kNoBufferSpace;
    case EAI_BADFLAGS:
    case EAI_SERVICE: return kInvalidArgument;
    // EAI_SYSTEM says only that errno holds the reason, hence the saved value.
    case EAI_SYSTEM: return WinsockErrorFromErrno(savedErrno);
    default: return kNoRecovery;
    }
}

void SetLastSocketErrorFromErrno() { SetLastSocketError(WinsockErrorFromErrno(errno)); }

std::string FormatSocketAddress(const SocketAddress& address) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (address.ipv4 >> 24) & 0xFF,
                  (address.ipv4 >> 16) & 0xFF, (address.ipv4 >> 8) & 0xFF, address.ipv4 & 0xFF,
                  static_cast<unsigned>(address.port));
    return text;
}

bool ResolveIPv4(const std::string& host, uint32_t& ipv4) {
    in_addr dotted{};
    // Numeric addresses are settled here without asking the resolver. inet_aton also takes short
    // forms: "127.1" becomes 127.0.0.1.
    if (!host.empty() && inet_aton(host.c_str(), &dotted)) {
        ipv4 = ntohl(dotted.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    int result = getaddrinfo(host.c_str(), nullptr, &hints, &answer);
    if (result != 0) {
        // errno is read straight after getaddrinfo, before another library call can change it.
        SetLastSocketError(WinsockErrorFromResolver(result, errno));
        return false;
    }
    // The first IPv4 entry wins. Its address is copied out before the list is freed, since the
    // entry lives in that list; on failure ipv4 keeps its old value.
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr) {
            ipv4 = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            freeaddrinfo(answer);
            return true;
        }
    }
    freeaddrinfo(answer);
    SetLastSocketError(socket_error::kNoData);
    return false;
}

} // namespace tarvex::platform
