/*
 * Checks the text that SocketErrorText gives for socket error codes, in two ways. A parameterised
 * test compares the exact message for each listed code, including some codes that must give the
 * fallback. A plain test then walks a whole range of codes and checks only how each text ends,
 * which also covers codes that the list leaves out. The tests share no state and can run in either
 * order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ErrorTexts.h"

namespace tarvex::velnet {
namespace {

// The expected text includes the closing space, since the comparison is exact.
struct TextCase {
    int32_t code;
    const char* text;
};
class ErrorTextTable : public ::testing::TestWithParam<TextCase> {};
// EXPECT_STREQ compares characters, not pointers, so "Bad address." without its last space would
// fail against "Bad address. ".
TEST_P(ErrorTextTable, CodeGivesItsMessage) {
    EXPECT_STREQ(SocketErrorText(GetParam().code), GetParam().text);
}
// With no name generator, gtest numbers the cases by position from 0, so a case added in the
// middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(
    EveryCode, ErrorTextTable,
    ::testing::Values(
        TextCase{10004, "Interrupted function call. "}, TextCase{10013, "Permission denied. "},
        TextCase{10014, "Bad address. "}, TextCase{10022, "Invalid argument. "},
        TextCase{10024, "Too many open files. "},
        TextCase{10035, "Resource temporarily unavailable. "},
        TextCase{10036, "Operation now in progress. "},
        TextCase{10037, "Operation already in progress. "},
        TextCase{10038, "Socket operation on non-socket. "},
        TextCase{10039, "Destination address required. "}, TextCase{10040, "Message too long. "},
        TextCase{10041, "Protocol wrong type for socket. "},
        TextCase{10042, "Bad protocol option. "}, TextCase{10043, "Protocol not supported. "},
        TextCase{10044, "Socket type not supported. "},
        TextCase{10045, "Operation not supported. "},
        TextCase{10046, "Protocol family not supported. "},
        TextCase{10047, "Address family not supported by protocol family. "},
        TextCase{10048, "Address already in use. "},
        TextCase{10049, "Cannot assign requested address. "},
        TextCase{10050, "Network is down. "}, TextCase{10051, "Network is unreachable. "},
        TextCase{10052, "Network dropped connection on reset. "},
        TextCase{10053, "Software caused connection abort. "},
        TextCase{10054, "Connection reset by peer. "},
        TextCase{10055, "No buffer space available. "},
        TextCase{10056, "Socket is already connected. "},
        TextCase{10057, "Socket is not connected. "},
        TextCase{10058, "Cannot send after socket shutdown. "},
        TextCase{10060, "Connection timed out. "}, TextCase{10061, "Connection refused. "},
        TextCase{10064, "Host is down. "}, TextCase{10065, "No route to host. "},
        TextCase{10067, "Too many processes. "},
        TextCase{10091, "Network subsystem is unavailable. "},
        TextCase{10092, "WINSOCK.DLL version out of range. "},
        TextCase{10093, "Successful WSAStartup not yet performed. "},
        TextCase{10101, "Graceful shutdown in progress. "}, TextCase{11001, "Host not found. "},
        TextCase{11002, "Non-authoritative host not found. "},
        TextCase{11003, "This is a non-recoverable error. "},
        TextCase{11004, "Valid name, no data record of requested type. "},
        // Codes without an entry, the Winsock gaps among them, give the fallback.
        TextCase{0, "Unknown Error. "}, TextCase{-1, "Unknown Error. "},
        TextCase{10059, "Unknown Error. "}, TextCase{10068, "Unknown Error. "},
        TextCase{10090, "Unknown Error. "}, TextCase{11005, "Unknown Error. "},
        TextCase{5, "Unknown Error. "}));

TEST(ErrorTexts, EveryMessageEndsInFullStopAndOneSpace) {
    // The range runs past both ends of the listed 10004 to 11004, so the fallback text must keep
    // the same ending too.
    for (int32_t code = 10000; code <= 11010; ++code) {
        std::string text = SocketErrorText(code);
        // The checks below count back from the end; on a shorter text, size() - 3 would wrap round
        // to a huge unsigned index.
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 2), ". ") << code;
        // For "Bad address. ", 13 characters long, this looks at index 10, the last 's', just
        // before the stop.
        EXPECT_NE(text[text.size() - 3], ' ') << code;
    }
}

} // namespace
} // namespace tarvex::velnet
