#pragma once
// The configuration strings of the transports and the configuration pages:
//   server: "<port>[;<option>]"            e.g. 3081;secureonly
//   client: "<host>:<port>[;<option>]"     e.g. localhost:3081;secureavail
// with the option words "secureavail" (mode 3) and "secureonly" (mode 2); no word is mode 1.
// The transports' Open reads them strictly; the pages fill in the settings' defaults instead.
#include <cstdint>
#include <string>

namespace tarvex::velnet {

// Security modes: bit value 1 = a plain connection is acceptable, 2 = an encrypted one is.
enum SecurityMode : int32_t {
    kModePlain = 1,
    kModeSecureOnly = 2,
    kModeSecureAvailable = 3,
};

// The leading decimal number as atoi reads it (white space, a sign, digits up to the first other
// character; none gives 0), saturated at the 32-bit range instead of overflowing.
int32_t ReadLeadingInt(const char* text);

// --- What the transports' Open reads --------------------------------------------------------
// The mode: the text behind the first ";" is searched, case-sensitively and anywhere, for
// "secureavail" (3) and then "secureonly" (2); otherwise, and without ";", 1.
int32_t ParseSecurityMode(const char* config);
// The server's port: the number at the start of the string, its low 16 bits.
uint16_t ParseServerPort(const char* config);
// The client's host and port: split at the first ":" anywhere; the port is the number behind it
// (low 16 bits). False when the string holds no ":".
bool ParseClientAddress(const char* config, std::string& host, uint16_t& port);

// --- What the configuration pages read --------------------------------------------------------
// The server page's port: the number at the start, or the default for a missing or empty string.
int32_t ParseServerPagePort(const char* config, int32_t defaultPort);

struct ClientPageAddress {
    std::string host;
    int32_t port = 0;
};
// The client page's host and port. The address part is the text before the first ";" (the whole
// string when it holds none or begins with one), split at its first ":"; the port is the number
// behind the ":" or the default when there is no ":"; the host is the text before it, or the
// default host when that is empty or the string is missing or empty.
ClientPageAddress ParseClientPageAddress(const char* config, const std::string& defaultHost,
                                         int32_t defaultPort);

// The pages' security choice: the whole string is searched for ";secureavail" (3), then
// ";secureonly" (2); neither gives 1.
int32_t ParsePageSecurityChoice(const char* config);

// The short address texts of the pages: the server page's port as a signed decimal number; the
// client page's host, with ":" and the port only when the port differs from the client port setting.
std::string ServerAddressText(const char* config, int32_t serverPortSetting);
std::string ClientAddressText(const char* config, const std::string& clientHostSetting,
                              int32_t clientPortSetting);

} // namespace tarvex::velnet
