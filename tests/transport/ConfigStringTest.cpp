// The configuration strings: what the transports' Open reads, and what the pages read with the
// settings' defaults, including the short address texts.
#include <gtest/gtest.h>

#include <string>

#include "ConfigString.h"

namespace tarvex::velnet {
namespace {

// The modes as the rows use them: 1 without a recognised option, 2 for secureonly, 3 for
// secureavail.
struct ModeCase {
    const char* config;
    int32_t mode;
};
class SecurityModeTable : public ::testing::TestWithParam<ModeCase> {};
// The words are found anywhere behind the first semicolon, even inside "xxsecureonlyxx" or behind
// a second semicolon, but only in lower case. With both words present secureavail wins, whatever
// their order. A null string counts as having no option.
TEST_P(SecurityModeTable, OptionWordBehindFirstSemicolon) {
    EXPECT_EQ(ParseSecurityMode(GetParam().config), GetParam().mode) << GetParam().config;
}
INSTANTIATE_TEST_SUITE_P(
    Strings, SecurityModeTable,
    ::testing::Values(ModeCase{"3081", 1}, ModeCase{"3081;secureavail", 3},
                      ModeCase{"3081;secureonly", 2}, ModeCase{"myhost:4000;secureonly secureavail", 3},
                      ModeCase{"myhost:4000;SECUREONLY", 1}, ModeCase{"myhost:4000;xxsecureonlyxx", 2},
                      ModeCase{"secureonly", 1}, ModeCase{"host;a:1;secureavail", 3},
                      ModeCase{"3081;", 1}, ModeCase{nullptr, 1}));

struct PortCase {
    const char* config;
    uint16_t port;
};
class ServerPortTable : public ::testing::TestWithParam<PortCase> {};
// Leading blanks and a sign are accepted, and reading stops at the first other character. 70000
// becomes 70000 - 65536 = 4464, and -1 becomes 65535. The last row shows that an overflowing
// number is clamped before the cut: merely keeping its low 16 bits would give 16383, while the
// clamped maximum ends in sixteen one bits, 65535.
TEST_P(ServerPortTable, NumberAtTheStartLow16Bits) {
    EXPECT_EQ(ParseServerPort(GetParam().config), GetParam().port) << GetParam().config;
}
INSTANTIATE_TEST_SUITE_P(Strings, ServerPortTable,
                         ::testing::Values(PortCase{"3081", 3081}, PortCase{"3081;secureonly", 3081},
                                           PortCase{"abc", 0}, PortCase{"  42x", 42},
                                           PortCase{"+7", 7}, PortCase{"65536", 0},
                                           PortCase{"70000", 4464}, PortCase{"-1", 65535},
                                           PortCase{"99999999999999", 65535}));

// The colon is required, but digits behind it are not: "h:x" succeeds with port 0, which replaces
// the 12 left by the call before. A semicolon ahead of the colon stays part of the host.
TEST(ClientAddress, SplitsAtFirstColonAnywhere) {
    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(ParseClientAddress("localhost:3081;secureavail", host, port));
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(port, 3081);
    ASSERT_TRUE(ParseClientAddress("a;b:12", host, port));
    EXPECT_EQ(host, "a;b");
    EXPECT_EQ(port, 12);
    ASSERT_TRUE(ParseClientAddress("h:x", host, port));
    EXPECT_EQ(port, 0);
    EXPECT_FALSE(ParseClientAddress("myhost", host, port));
    EXPECT_FALSE(ParseClientAddress(nullptr, host, port));
}

// 300 characters would not fit a 256-byte buffer, so a host cut to such a size would show.
TEST(ClientAddress, LongHostIsKeptWhole) {
    std::string longHost(300, 'h');
    std::string host;
    uint16_t port = 0;
    ASSERT_TRUE(ParseClientAddress((longHost + ":1").c_str(), host, port));
    EXPECT_EQ(host, longHost);
}

// Each string is read both as a client's and as a server's, so one row may make sense for only one
// of them: "4000;secureonly" is port 4000 to the server and a host named "4000" to the client.
struct PageCase {
    const char* config;
    const char* host;
    int32_t port;
    int32_t choice;
    const char* clientText;
    const char* serverText;
};
class PageTable : public ::testing::TestWithParam<PageCase> {};
// More lenient than ParseClientAddress: a missing colon gives the default port and an empty host
// the default host, so ":4000;secureonly" becomes "defhost:4000". The server's default port stands
// in only for a null or empty string; text without a leading number gives "0". With nothing ahead
// of the semicolon and no colon, the whole ";secureonly" is taken as the host, though the option
// still counts.
TEST_P(PageTable, DefaultsFromSettings) {
    const PageCase& c = GetParam();
    ClientPageAddress address = ParseClientPageAddress(c.config, "defhost", 3081);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(ParsePageSecurityChoice(c.config), c.choice);
    EXPECT_EQ(ClientAddressText(c.config, "defhost", 3081), c.clientText);
    EXPECT_EQ(ServerAddressText(c.config, 3081), c.serverText);
}
INSTANTIATE_TEST_SUITE_P(
    Strings, PageTable,
    ::testing::Values(PageCase{nullptr, "defhost", 3081, 1, "defhost", "3081"},
                      PageCase{"", "defhost", 3081, 1, "defhost", "3081"},
                      PageCase{"myhost:3081", "myhost", 3081, 1, "myhost", "0"},
                      PageCase{"myhost:4000", "myhost", 4000, 1, "myhost:4000", "0"},
                      PageCase{"myhost", "myhost", 3081, 1, "myhost", "0"},
                      PageCase{":4000;secureonly", "defhost", 4000, 2, "defhost:4000", "0"},
                      PageCase{"4000;secureonly", "4000", 3081, 2, "4000", "4000"},
                      PageCase{"h:1;secureonly;secureavail", "h", 1, 3, "h:1", "0"},
                      PageCase{"h:1;SECUREAVAIL", "h", 1, 1, "h:1", "0"},
                      PageCase{"h:1 secureavail", "h", 1, 1, "h:1", "0"},
                      PageCase{";secureonly", ";secureonly", 3081, 2, ";secureonly", "0"},
                      PageCase{"-5", "-5", 3081, 1, "-5", "-5"}));

} // namespace
} // namespace tarvex::velnet
