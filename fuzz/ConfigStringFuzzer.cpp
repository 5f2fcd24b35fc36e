// The configuration-string readers of the transports and the pages on any text: each answer must
// be what the strings' rules give, computed here again with the C library (strtol for the leading
// number, plain searches for the rest).
#include "FuzzCheck.h"
#include "ConfigString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tarvex::velnet;

namespace {

// Clamps to the 32-bit range, so where long is 64 bits "4294967296" gives INT32_MAX instead of
// wrapping to 0. Text without a leading number gives 0, since strtol converts nothing.
int32_t LeadingInt(const char* text) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Keeps the low 16 bits rather than clamping: 65537 becomes 1 and -1 becomes 65535.
uint16_t Low16(int32_t value) {
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The strings are C strings: the text ends at the first zero byte.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));
    // Points into text's own buffer, so text must stay unmodified from here on; the page check
    // below cuts a copy.
    const char* config = text.c_str();

    FUZZ_CHECK(ReadLeadingInt(config) == LeadingInt(config));
    FUZZ_CHECK(ParseServerPort(config) == Low16(LeadingInt(config)));

    size_t semicolon = text.find(';');
    int32_t mode = ParseSecurityMode(config);
    int32_t expectedMode = kModePlain;
    if (semicolon != std::string::npos) {
        std::string options = text.substr(semicolon + 1);
        // secureavail is looked for first and wins in either order: "1;secureonly;secureavail"
        // expects kModeSecureAvailable. The word may stand anywhere behind the first semicolon, so
        // "1;xsecureonly" counts here, but not for the page choice below, which needs the
        // semicolon directly before it.
        expectedMode = options.find("secureavail") != std::string::npos  ? kModeSecureAvailable
                       : options.find("secureonly") != std::string::npos ? kModeSecureOnly
                                                                         : kModePlain;
    }
    FUZZ_CHECK(mode == expectedMode);

    int32_t pageChoice = ParsePageSecurityChoice(config);
    FUZZ_CHECK(pageChoice == (text.find(";secureavail") != std::string::npos  ? kModeSecureAvailable
                              : text.find(";secureonly") != std::string::npos ? kModeSecureOnly
                                                                              : kModePlain));

    // Marker values that show whether a failed parse left both outputs alone.
    std::string host = "unchanged";
    uint16_t port = 7;
    // Searches the whole text, options included: "a;b:5" splits into host "a;b" and port 5.
    size_t colon = text.find(':');
    bool split = ParseClientAddress(config, host, port);
    FUZZ_CHECK(split == (colon != std::string::npos));
    if (split) {
        FUZZ_CHECK(host == text.substr(0, colon));
        FUZZ_CHECK(port == Low16(LeadingInt(config + colon + 1)));
    } else {
        FUZZ_CHECK(host == "unchanged" && port == 7);
    }

    // The default stands in for empty text only; "abc" gives 0, and the port is not cut to 16
    // bits.
    FUZZ_CHECK(ParseServerPagePort(config, 4242) == (text.empty() ? 4242 : LeadingInt(config)));

    ClientPageAddress page = ParseClientPageAddress(config, "default-host", 4343);
    std::string address = text;
    // A semicolon in first place cuts nothing, so ";a:5" gives host ";a" and port 5.
    if (semicolon != std::string::npos && semicolon != 0) {
        address.resize(semicolon);
    }
    size_t pageColon = address.find(':');
    std::string pageHost = address.substr(0, pageColon);
    FUZZ_CHECK(page.host == (pageHost.empty() ? std::string("default-host") : pageHost));
    // A colon with no number behind it gives port 0, not the default.
    FUZZ_CHECK(
        page.port ==
        (pageColon == std::string::npos ? 4343 : LeadingInt(address.c_str() + pageColon + 1)));

    std::string serverText = ServerAddressText(config, 3081);
    FUZZ_CHECK(serverText == std::to_string(ParseServerPagePort(config, 3081)));
    std::string clientText = ClientAddressText(config, "default-host", 4343);
    // A port equal to the default is left out even when written: "a:4343" gives "a".
    FUZZ_CHECK(clientText ==
               (page.port == 4343 ? page.host : page.host + ":" + std::to_string(page.port)));
    return 0;
}
