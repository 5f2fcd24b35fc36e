/*
 * Fills the plug-in's settings from a profile file and hands the server's share on to the
 * transport core. Read takes ports, no-delay flags and the client host as they stand, but passes
 * timeouts and connection limits through ReadBound, which accepts positive values only.
 * ServerBounds copies the current members, so it has to follow Read to carry the file's values.
 */
#include "VelnetSettings.h"

#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"

namespace tarvex::velnet {

namespace {
// A bound of 0, a negative one or a value that is not a number gives the default: a typo in the
// settings file must not switch a bound off.
int32_t ReadBound(const std::string& file, const char* section, const char* key,
                  int32_t defaultValue) {
    int32_t value = platform::ReadProfileInt(file, section, key, defaultValue);
    return value > 0 ? value : defaultValue;
}
} // namespace

std::string VelnetSettings::FilePathFor(const std::string& modulePath) {
    size_t separator = modulePath.find_last_of(platform::PathSeparator());
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // A dot in a directory name must not count. With "/" as separator, "plug.d/Velnet" has
    // nameStart 7 and dot 4, so ".ini" is appended, while "plug.d/Velnet.dll" becomes
    // "plug.d/Velnet.ini".
    size_t dot = modulePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        return modulePath + ".ini";
    }
    return modulePath.substr(0, dot) + ".ini";
}

void VelnetSettings::Read(const std::string& file) {
    serverPort = platform::ReadProfileInt(file, "Server", "Port", kDefaultPort);
    // A 0 has to get through here to turn the option off; ReadBound would change it back to 1.
    serverNoDelay = platform::ReadProfileInt(file, "Server", "NoDelay", 1);
    clientPort = platform::ReadProfileInt(file, "Client", "Port", kDefaultPort);
    clientNoDelay = platform::ReadProfileInt(file, "Client", "NoDelay", 1);
    clientHost = platform::ReadProfileString(file, "Client", "Host", "localhost");

    serverNegotiationTimeoutMs =
        ReadBound(file, "Server", "NegotiationTimeout", kDefaultNegotiationTimeoutMs);
    serverRequestTimeoutMs = ReadBound(file, "Server", "RequestTimeout", kDefaultRequestTimeoutMs);
    serverMaxPendingPerHost =
        ReadBound(file, "Server", "MaxPendingPerHost", kDefaultMaxPendingPerHost);
    serverMaxConnections = ReadBound(file, "Server", "MaxConnections", kDefaultMaxConnections);
    serverMaxConnectionsPerHost =
        ReadBound(file, "Server", "MaxConnectionsPerHost", kDefaultMaxConnectionsPerHost);
    serverSendTimeoutMs = ReadBound(file, "Server", "SendTimeout", kDefaultSendTimeoutMs);
    std::string allowedHosts = platform::ReadProfileString(file, "Server", "AllowedHosts", "");
    // Parse is also told when the value may have been cut while it was read, since a cut list can
    // end in the middle of an entry.
    serverAllowedHosts.Parse(allowedHosts, platform::ProfileValueMayBeCut(allowedHosts));
    clientOpenTimeoutMs = ReadBound(file, "Client", "OpenTimeout", kDefaultOpenTimeoutMs);
}

transport::ServerBounds VelnetSettings::ServerBounds() const {
    transport::ServerBounds bounds;
    bounds.noDelay = serverNoDelay;
    bounds.negotiationTimeoutMs = serverNegotiationTimeoutMs;
    bounds.requestTimeoutMs = serverRequestTimeoutMs;
    bounds.sendTimeoutMs = serverSendTimeoutMs;
    bounds.maxPendingPerHost = serverMaxPendingPerHost;
    bounds.maxConnections = serverMaxConnections;
    bounds.maxConnectionsPerHost = serverMaxConnectionsPerHost;
    bounds.allowedHosts = serverAllowedHosts;
    return bounds;
}

} // namespace tarvex::velnet
