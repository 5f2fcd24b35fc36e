// The settings file beside the plug-in: its name, the keys and their defaults, and the bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PluginHarness.h"
#include "VelnetSettings.h"

namespace tarvex::velnet {
namespace {

using velnet_test::MakeTempDirectory;
using velnet_test::WriteFile;

// Turns ini text into settings fields and compares them with expected values. ReadFrom writes the
// text to a temporary directory, lets a new VelnetSettings read it and returns that object by
// value, so the tests look at fields after the directory is gone. Calls share no state, since each
// makes its own directory and object. The file name rule is tested on strings alone, without
// touching the disk.
VelnetSettings ReadFrom(const std::string& content) {
    std::string dir = MakeTempDirectory("settings");
    std::string path = dir + "Velnet.ini";
    // Empty content writes nothing, so Read is handed a path where this helper has put no file.
    // The defaults test depends on this.
    if (!content.empty()) {
        WriteFile(path, std::vector<uint8_t>(content.begin(), content.end()));
    }
    VelnetSettings settings;
    settings.Read(path);
    std::filesystem::remove_all(dir);
    return settings;
}

TEST(VelnetSettings, FileNameReplacesTheExtension) {
    EXPECT_EQ(VelnetSettings::FilePathFor("/opt/x/Network/Velnet.so"), "/opt/x/Network/Velnet.ini");
    // Only the last extension is replaced: the ".1" stays and ".so" becomes ".ini". A name without
    // a dot, as in the next case, gets ".ini" appended.
    EXPECT_EQ(VelnetSettings::FilePathFor("/opt/x/Network/Velnet.1.so"),
              "/opt/x/Network/Velnet.1.ini");
    EXPECT_EQ(VelnetSettings::FilePathFor("Velnet"), "Velnet.ini");
}

TEST(VelnetSettings, NoFileGivesTheDefaults) {
    VelnetSettings settings = ReadFrom("");
    EXPECT_EQ(settings.serverPort, 3081);
    EXPECT_EQ(settings.serverNoDelay, 1);
    EXPECT_EQ(settings.clientPort, 3081);
    EXPECT_EQ(settings.clientNoDelay, 1);
    EXPECT_EQ(settings.clientHost, "localhost");
    EXPECT_EQ(settings.serverNegotiationTimeoutMs, 10000);
    EXPECT_EQ(settings.serverRequestTimeoutMs, 30000);
    EXPECT_EQ(settings.serverMaxPendingPerHost, 256);
    // A burst of 1,000 queries from one monitoring host fits under both caps.
    EXPECT_EQ(settings.serverMaxConnections, 4096);
    EXPECT_EQ(settings.serverMaxConnectionsPerHost, 1024);
    EXPECT_EQ(settings.serverSendTimeoutMs, 30000);
    EXPECT_EQ(settings.clientOpenTimeoutMs, 10000);
    EXPECT_FALSE(settings.serverAllowedHosts.IsRestricted());
}

TEST(VelnetSettings, KeysReadWithoutRegardToCase) {
    VelnetSettings settings =
        ReadFrom("[server]\nPORT=4000\nnodelay=0\n[CLIENT]\nHost=example\nport=4001\n");
    EXPECT_EQ(settings.serverPort, 4000);
    EXPECT_EQ(settings.serverNoDelay, 0);
    EXPECT_EQ(settings.clientHost, "example");
    EXPECT_EQ(settings.clientPort, 4001);
    // NoDelay=0 stands in the server section only, so the client keeps its default of 1: equal key
    // names do not cross sections.
    EXPECT_EQ(settings.clientNoDelay, 1);
}

TEST(VelnetSettings, NonNumbersReadAsZeroAndLongHostIsCut) {
    std::string host(300, 'x');
    VelnetSettings settings =
        ReadFrom("[Server]\nNoDelay=abc\nPort=12abc\n[Client]\nHost=" + host + "\n");
    // The default is 1, so a 0 here shows that the text was converted and not ignored.
    EXPECT_EQ(settings.serverNoDelay, 0);
    // Leading digits count and the rest is dropped: "12abc" gives 12.
    EXPECT_EQ(settings.serverPort, 12);
    EXPECT_EQ(settings.clientHost, host.substr(0, 259));
}

TEST(VelnetSettings, BoundsAreReadAndCannotBeSwitchedOffByMistake) {
    VelnetSettings settings =
        ReadFrom("[Server]\nNegotiationTimeout=2500\nRequestTimeout=7000\nMaxPendingPerHost=5\n"
                 "MaxConnections=300\nMaxConnectionsPerHost=20\nSendTimeout=4000\n"
                 "AllowedHosts=10.0.0.0/8, 127.0.0.1\n[Client]\nOpenTimeout=1500\n");
    EXPECT_EQ(settings.serverNegotiationTimeoutMs, 2500);
    EXPECT_EQ(settings.serverRequestTimeoutMs, 7000);
    EXPECT_EQ(settings.serverMaxPendingPerHost, 5);
    EXPECT_EQ(settings.serverMaxConnections, 300);
    EXPECT_EQ(settings.serverMaxConnectionsPerHost, 20);
    EXPECT_EQ(settings.serverSendTimeoutMs, 4000);
    EXPECT_EQ(settings.clientOpenTimeoutMs, 1500);
    EXPECT_TRUE(settings.serverAllowedHosts.Allows(0x7F000001u));
    EXPECT_FALSE(settings.serverAllowedHosts.Allows(0x7F000002u));

    // For these bounds zero, negative, non-numeric and empty values all give the default, unlike
    // NoDelay, where 0 is a real setting. RequestTimeout=-5, for example, ends as 30000.
    settings = ReadFrom("[Server]\nNegotiationTimeout=0\nRequestTimeout=-5\nMaxPendingPerHost=abc\n"
                        "MaxConnections=0\nMaxConnectionsPerHost=-1\nSendTimeout=x\n"
                        "[Client]\nOpenTimeout=\n");
    EXPECT_EQ(settings.serverNegotiationTimeoutMs, 10000);
    EXPECT_EQ(settings.serverRequestTimeoutMs, 30000);
    EXPECT_EQ(settings.serverMaxPendingPerHost, 256);
    EXPECT_EQ(settings.serverMaxConnections, 4096);
    EXPECT_EQ(settings.serverMaxConnectionsPerHost, 1024);
    EXPECT_EQ(settings.serverSendTimeoutMs, 30000);
    EXPECT_EQ(settings.clientOpenTimeoutMs, 10000);
}

} // namespace
} // namespace tarvex::velnet
