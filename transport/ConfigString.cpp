/*
 * Turns configuration strings into hosts, ports and security modes, and builds the short address
 * texts of the pages. Numbers in the strings go through ReadLeadingInt, which saturates. The
 * transports' parsers then keep the low 16 bits, while the page parsers keep the full 32-bit value
 * and fall back to defaults that the caller passes in. The functions share no state and can be
 * called in any order.
 */
#include "ConfigString.h"

#include <climits>
#include <cstring>

namespace tarvex::velnet {

int32_t ReadLeadingInt(const char* text) {
    if (!text) {
        return 0;
    }
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once the value is above 2147483648, so the 64-bit total cannot
        // overflow however long the text is. The limit lies one above INT32_MAX so that
        // -2147483648 is still read exactly.
        if (value <= static_cast<int64_t>(INT32_MAX) + 1) {
            value = value * 10 + (*p - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

int32_t ParseSecurityMode(const char* config) {
    if (!config) {
        return kModePlain;
    }
    const char* options = std::strchr(config, ';');
    if (!options) {
        return kModePlain;
    }
    ++options;
    if (std::strstr(options, "secureavail")) {
        return kModeSecureAvailable;
    }
    if (std::strstr(options, "secureonly")) {
        return kModeSecureOnly;
    }
    return kModePlain;
}

uint16_t ParseServerPort(const char* config) {
    // The low 16 bits make larger numbers wrap: 70000 gives port 4464 and -1 gives 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(ReadLeadingInt(config)) & 0xFFFFu);
}

// When the result is false, host and port keep the values they had.
bool ParseClientAddress(const char* config, std::string& host, uint16_t& port) {
    if (!config) {
        return false;
    }
    const char* colon = std::strchr(config, ':');
    if (!colon) {
        return false;
    }
    host.assign(config, static_cast<size_t>(colon - config));
    port = static_cast<uint16_t>(static_cast<uint32_t>(ReadLeadingInt(colon + 1)) & 0xFFFFu);
    return true;
}

int32_t ParseServerPagePort(const char* config, int32_t defaultPort) {
    if (!config || !*config) {
        return defaultPort;
    }
    return ReadLeadingInt(config);
}

ClientPageAddress ParseClientPageAddress(const char* config, const std::string& defaultHost,
                                         int32_t defaultPort) {
    ClientPageAddress result{defaultHost, defaultPort};
    if (!config || !*config) {
        return result;
    }
    std::string address(config);
    size_t semicolon = address.find(';');
    if (semicolon != std::string::npos && semicolon != 0) {
        address.resize(semicolon);
    }
    size_t colon = address.find(':');
    // Without a colon the position is npos, and substr then takes the whole address as the host.
    std::string host = address.substr(0, colon);
    if (colon != std::string::npos) {
        result.port = ReadLeadingInt(address.c_str() + colon + 1);
    }
    if (!host.empty()) {
        result.host = host;
    }
    return result;
}

int32_t ParsePageSecurityChoice(const char* config) {
    if (!config) {
        return kModePlain;
    }
    // The semicolon must stand directly before the word here: "3081; secureonly" gives mode 1,
    // while ParseSecurityMode reads mode 2 from it.
    if (std::strstr(config, ";secureavail")) {
        return kModeSecureAvailable;
    }
    if (std::strstr(config, ";secureonly")) {
        return kModeSecureOnly;
    }
    return kModePlain;
}

std::string ServerAddressText(const char* config, int32_t serverPortSetting) {
    return std::to_string(ParseServerPagePort(config, serverPortSetting));
}

std::string ClientAddressText(const char* config, const std::string& clientHostSetting,
                              int32_t clientPortSetting) {
    ClientPageAddress address = ParseClientPageAddress(config, clientHostSetting, clientPortSetting);
    if (address.port == clientPortSetting) {
        return address.host;
    }
    return address.host + ":" + std::to_string(address.port);
}

} // namespace tarvex::velnet
