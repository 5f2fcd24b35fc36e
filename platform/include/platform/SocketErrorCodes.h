#pragma once
// Socket error numbers in the Winsock numbering, the one numbering the socket layer reports on
// every platform (the POSIX backend maps errno and resolver errors onto these).
#include <cstdint>

namespace tarvex::platform::socket_error {

constexpr int32_t kInterrupted = 10004;          // WSAEINTR
constexpr int32_t kAccessDenied = 10013;         // WSAEACCES
constexpr int32_t kBadAddress = 10014;           // WSAEFAULT
constexpr int32_t kInvalidArgument = 10022;      // WSAEINVAL
constexpr int32_t kTooManyOpenFiles = 10024;     // WSAEMFILE
constexpr int32_t kWouldBlock = 10035;           // WSAEWOULDBLOCK
constexpr int32_t kInProgress = 10036;           // WSAEINPROGRESS
constexpr int32_t kAlready = 10037;              // WSAEALREADY
constexpr int32_t kNotSocket = 10038;            // WSAENOTSOCK
constexpr int32_t kDestinationRequired = 10039;  // WSAEDESTADDRREQ
constexpr int32_t kMessageSize = 10040;          // WSAEMSGSIZE
constexpr int32_t kProtocolType = 10041;         // WSAEPROTOTYPE
constexpr int32_t kNoProtocolOption = 10042;     // WSAENOPROTOOPT
constexpr int32_t kProtocolNotSupported = 10043; // WSAEPROTONOSUPPORT
constexpr int32_t kSocketTypeNotSupported = 10044; // WSAESOCKTNOSUPPORT
constexpr int32_t kOperationNotSupported = 10045;  // WSAEOPNOTSUPP
constexpr int32_t kProtocolFamilyNotSupported = 10046; // WSAEPFNOSUPPORT
constexpr int32_t kAddressFamilyNotSupported = 10047;  // WSAEAFNOSUPPORT
constexpr int32_t kAddressInUse = 10048;         // WSAEADDRINUSE
constexpr int32_t kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
constexpr int32_t kNetworkDown = 10050;          // WSAENETDOWN
constexpr int32_t kNetworkUnreachable = 10051;   // WSAENETUNREACH
constexpr int32_t kNetworkReset = 10052;         // WSAENETRESET
constexpr int32_t kConnectionAborted = 10053;    // WSAECONNABORTED
constexpr int32_t kConnectionReset = 10054;      // WSAECONNRESET
constexpr int32_t kNoBufferSpace = 10055;        // WSAENOBUFS
constexpr int32_t kIsConnected = 10056;          // WSAEISCONN
constexpr int32_t kNotConnected = 10057;         // WSAENOTCONN
constexpr int32_t kShutDown = 10058;             // WSAESHUTDOWN
constexpr int32_t kTimedOut = 10060;             // WSAETIMEDOUT
constexpr int32_t kConnectionRefused = 10061;    // WSAECONNREFUSED
constexpr int32_t kHostDown = 10064;             // WSAEHOSTDOWN
constexpr int32_t kHostUnreachable = 10065;      // WSAEHOSTUNREACH
constexpr int32_t kTooManyProcesses = 10067;     // WSAEPROCLIM
constexpr int32_t kSystemNotReady = 10091;       // WSASYSNOTREADY
constexpr int32_t kVersionNotSupported = 10092;  // WSAVERNOTSUPPORTED
constexpr int32_t kNotInitialised = 10093;       // WSANOTINITIALISED
constexpr int32_t kDisconnecting = 10101;        // WSAEDISCON
constexpr int32_t kHostNotFound = 11001;         // WSAHOST_NOT_FOUND
constexpr int32_t kTryAgain = 11002;             // WSATRY_AGAIN
constexpr int32_t kNoRecovery = 11003;           // WSANO_RECOVERY
constexpr int32_t kNoData = 11004;               // WSANO_DATA

} // namespace tarvex::platform::socket_error
