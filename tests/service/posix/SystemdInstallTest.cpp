/*
 * Runs a service's Install, Uninstall, IsInstalled and IsRunning against a throwaway directory
 * tree instead of the machine's real systemd. SetUp builds the tree and makes a CSystemdControl
 * pointing into it the current one; the services made in the tests then reach it without being
 * handed it. A shell script takes the place of systemctl, and because it logs its arguments, the
 * tests can check which commands were given and in what order. The later tests need no tree: they
 * look at the text SystemdUnitText returns, and the last one has systemd-analyze score it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "FakeServiceSystem.h"
#include "Service.h"
#include "SystemdControl.h"
#include "platform/ModulePath.h"

namespace {

// Gives the base class its names and the fake system. The tests install and query the service but
// do not run it, so Run and OnStop do nothing.
class IdleService : public CService {
public:
    explicit IdleService(FakeServiceSystem& system)
        : CService("Tarvex", "Tarvex Service", system) {}
    void Run(uint32_t, char**) override {}
    int32_t OnStop() override { return 0; }
};

// A file that does not exist reads as an empty string, so an empty Calls() means the script was
// not run at all.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces any earlier content. The stream closes on return, so the script or the code under test
// can read the file at once. Empty text still creates the file.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
}

// A private unit directory, a marker directory that says whether systemd runs, and a systemctl
// that logs its arguments and answers "show" from files.
class SystemdInstall : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvex-systemd-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array and
        // not a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        mkdir((m_root + "/units").c_str(), 0755);
        mkdir((m_root + "/booted").c_str(), 0755);
        // The call is logged before anything can fail, so failed commands appear in Calls() too.
        // For "show --property=LoadState" the script strips the prefix from its second argument
        // and prints the file LoadState; a file named fail-enable makes "enable" exit with 1.
        WriteFile(m_root + "/systemctl", "#!/bin/sh\n"
                                         "dir=$(dirname \"$0\")\n"
                                         "echo \"$*\" >> \"$dir/calls\"\n"
                                         "if [ \"$1\" = show ]; then\n"
                                         "  property=${2#--property=}\n"
                                         "  cat \"$dir/$property\" 2>/dev/null\n"
                                         "fi\n"
                                         "if [ -f \"$dir/fail-$1\" ]; then exit 1; fi\n"
                                         "exit 0\n");
        // A file made by ofstream has no execute bit, and the script could not be started without
        // it.
        chmod((m_root + "/systemctl").c_str(), 0755);
        m_control = std::make_unique<CSystemdControl>(m_root + "/units", m_root + "/systemctl",
                                                      m_root + "/booted");
        // Hands over a bare pointer while m_control keeps the ownership, so TearDown has to clear
        // it before the fixture is destroyed.
        CSystemdControl::SetCurrent(m_control.get());
    }
    void TearDown() override {
        CSystemdControl::SetCurrent(nullptr);
        std::string command = "rm -rf '" + m_root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string Calls() { return ReadFile(m_root + "/calls"); }
    std::string UnitFile() { return m_root + "/units/tarvex.service"; }
    // The directory is empty, so rmdir is enough. Its absence is the sign that systemd is not
    // running.
    void NoSystemd() { rmdir((m_root + "/booted").c_str()); }

    std::string m_root;
    std::unique_ptr<CSystemdControl> m_control;
    FakeServiceSystem m_system;
};

TEST_F(SystemdInstall, WritesEnablesAndLogsTheUnit) {
    IdleService service(m_system);
    ASSERT_TRUE(service.Install());
    // The one text that --print-unit shows and the packages ship, for this program.
    std::string unit = ReadFile(UnitFile());
    EXPECT_EQ(unit, SystemdUnitText("Tarvex Service", tarvex::platform::ProgramFilePath()));
    // Searching backwards from position 0 can match at the very start only, so a result of 0 means
    // the unit begins with this text.
    EXPECT_EQ(unit.rfind("[Unit]\nDescription=Tarvex Service\nAfter=network.target\n\n[Service]\n"
                         "Type=notify\nExecStart=" +
                             tarvex::platform::ProgramFilePath() + "\n",
                         0),
              0u)
        << unit;
    // The reload comes first so that systemd knows the new unit file when it is asked to enable
    // it.
    EXPECT_EQ(Calls(), "daemon-reload\nenable tarvex.service\n");
    ASSERT_EQ(m_system.events.size(), 1u);
    EXPECT_EQ(m_system.events[0].text, "Service installed");
    EXPECT_EQ(m_system.events[0].type, kEventInformation);
    EXPECT_EQ(m_system.events[0].id, 0x40000000u);
}

TEST_F(SystemdInstall, SecondInstallFailsAndChangesNothing) {
    IdleService service(m_system);
    ASSERT_TRUE(service.Install());
    // The marker text would be lost if the second Install wrote the unit again before it refused.
    WriteFile(UnitFile(), "kept");
    EXPECT_FALSE(service.Install());
    EXPECT_EQ(ReadFile(UnitFile()), "kept");
    EXPECT_EQ(m_system.events.size(), 1u);
    EXPECT_EQ(Calls(), "daemon-reload\nenable tarvex.service\n");
}

TEST_F(SystemdInstall, FailedEnableLeavesNoUnitBehind) {
    WriteFile(m_root + "/fail-enable", "");
    IdleService service(m_system);
    EXPECT_FALSE(service.Install());
    EXPECT_NE(access(UnitFile().c_str(), F_OK), 0);
    // The failed enable is followed by a second reload, which makes systemd forget the unit whose
    // file was taken away again.
    EXPECT_EQ(Calls(), "daemon-reload\nenable tarvex.service\ndaemon-reload\n");
    EXPECT_TRUE(m_system.events.empty());
}

TEST_F(SystemdInstall, UninstallDisablesAndRemoves) {
    IdleService service(m_system);
    ASSERT_TRUE(service.Install());
    ASSERT_TRUE(service.Uninstall());
    EXPECT_NE(access(UnitFile().c_str(), F_OK), 0);
    EXPECT_EQ(Calls(),
              "daemon-reload\nenable tarvex.service\ndisable tarvex.service\ndaemon-reload\n");
    // With the unit file gone there is nothing left to uninstall, and that counts as failure.
    EXPECT_FALSE(service.Uninstall());
}

TEST_F(SystemdInstall, WithoutSystemdNothingIsInstalledOrRunning) {
    NoSystemd();
    // Both answers would say yes if systemctl were asked, so the false results below can come from
    // the missing marker directory alone.
    WriteFile(m_root + "/LoadState", "loaded\n");
    WriteFile(m_root + "/ActiveState", "active\n");
    IdleService service(m_system);
    EXPECT_FALSE(service.Install());
    EXPECT_FALSE(service.Uninstall());
    EXPECT_FALSE(service.IsInstalled());
    EXPECT_FALSE(service.IsRunning());
    EXPECT_EQ(Calls(), "");
    EXPECT_NE(access(UnitFile().c_str(), F_OK), 0);
}

struct StateCase {
    const char* loadState;
    const char* activeState;
    bool installed;
    bool running;
};

// SystemdInstall is already a gtest Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SystemdStatus : public SystemdInstall, public ::testing::WithParamInterface<StateCase> {};

TEST_P(SystemdStatus, AsSystemctlShowsIt) {
    const StateCase& c = GetParam();
    WriteFile(m_root + "/LoadState", std::string(c.loadState) + "\n");
    WriteFile(m_root + "/ActiveState", std::string(c.activeState) + "\n");
    IdleService service(m_system);
    EXPECT_EQ(service.IsInstalled(), c.installed);
    EXPECT_EQ(service.IsRunning(), c.running);
    // Each question costs one call and reads one property: IsInstalled looks at LoadState,
    // IsRunning at ActiveState.
    EXPECT_EQ(Calls(), "show --property=LoadState --value tarvex.service\n"
                       "show --property=ActiveState --value tarvex.service\n");
}

// Stopping and starting count as running, as the pending states do on Windows.
INSTANTIATE_TEST_SUITE_P(States, SystemdStatus,
                         ::testing::Values(StateCase{"loaded", "active", true, true},
                                           StateCase{"loaded", "activating", true, true},
                                           StateCase{"loaded", "deactivating", true, true},
                                           StateCase{"loaded", "reloading", true, true},
                                           StateCase{"loaded", "inactive", true, false},
                                           StateCase{"loaded", "failed", true, false},
                                           StateCase{"not-found", "inactive", false, false}));

// In a unit file % starts a specifier and $ a variable, so both are doubled: 100% becomes 100%%
// and $HOME becomes $$HOME. The inner quote gets a backslash, and the blank makes the quotes
// around the whole path necessary. A plain path stays bare.
TEST(SystemdUnitText, QuotesPathsSystemdWouldSplitOrExpand) {
    std::string text = SystemdUnitText("Tarvex Service", "/opt/my dir/100%/$HOME/Tarvex\"Server");
    EXPECT_NE(text.find("\nExecStart=\"/opt/my dir/100%%/$$HOME/Tarvex\\\"Server\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(SystemdUnitText("X", "/opt/tarvex/TarvexServer")
                  .find("\nExecStart=/opt/tarvex/TarvexServer\n"),
              std::string::npos);
}

// Where the program lies decides the two protections that would hide it from itself.
struct UnitPlace {
    const char* program;
    // The expected ProtectHome value: "yes" hides /home and /root, while "read-only" leaves a
    // program that lies there visible.
    const char* protectHome;
    // False for a program below /tmp or /var/tmp, which a private mount would cover.
    bool privateTmp;
};

class SystemdUnitPlace : public ::testing::TestWithParam<UnitPlace> {};

TEST_P(SystemdUnitPlace, RunsAsRootWithOnlyCapKillAndHidesWhatTheProgramDoesNotNeed) {
    const UnitPlace& c = GetParam();
    std::string text = SystemdUnitText("Tarvex Service", c.program);
    // The line breaks on both sides make each search match a whole line, not part of a longer one.
    for (const char* line :
         {"\nUser=root\n", "\nCapabilityBoundingSet=CAP_KILL\n", "\nNoNewPrivileges=yes\n",
          "\nProtectSystem=strict\n", "\nPrivateDevices=yes\n", "\nProcSubset=pid\n",
          "\nRestrictAddressFamilies=AF_UNIX AF_INET\n", "\nSystemCallFilter=@system-service\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    // Every process must stay visible to the sampler.
    EXPECT_EQ(text.find("ProtectProc="), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nProtectHome=") + c.protectHome + "\n"), std::string::npos)
        << text;
    // Comparing presence with the flag checks both ways: the line must be there when true and
    // missing when false.
    EXPECT_EQ(text.find("\nPrivateTmp=yes\n") != std::string::npos, c.privateTmp) << text;
}

// /homestead begins with the letters of /home but lies outside it, so it must still get "yes"; a
// bare prefix comparison would fail here.
INSTANTIATE_TEST_SUITE_P(
    Places, SystemdUnitPlace,
    ::testing::Values(UnitPlace{"/opt/tarvex/TarvexServer", "yes", true},
                      UnitPlace{"/usr/lib/tarvex/TarvexServer", "yes", true},
                      UnitPlace{"/home/ops/tarvex/TarvexServer", "read-only", true},
                      UnitPlace{"/root/tarvex/TarvexServer", "read-only", true},
                      UnitPlace{"/homestead/TarvexServer", "yes", true},
                      UnitPlace{"/tmp/tarvex/TarvexServer", "yes", false},
                      UnitPlace{"/var/tmp/t/TarvexServer", "yes", false}));

// systemd's own verdict on the unit, where its analyser is installed: an exposure of 2.5 or less
// (a unit without protections scores 9.6).
TEST(SystemdUnitText, ExposureLevelIsAtMostTwoAndAHalf) {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    char directory[] = "/tmp/tarvex-unit-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    // The analyser names the unit after its file, and the marker searched for below contains that
    // name.
    std::string unit = std::string(directory) + "/tarvex.service";
    WriteFile(unit, SystemdUnitText("Tarvex Service", "/opt/tarvex/TarvexServer"));
    std::string command =
        "/usr/bin/systemd-analyze security --offline=true --no-pager " + unit + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        pclose(pipe);
    }
    // Removed before the first assertion on the output, since a failed ASSERT leaves the test at
    // once.
    unlink(unit.c_str());
    rmdir(directory);
    const std::string marker = "Overall exposure level for tarvex.service: ";
    size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    // strtod stops at the first character that is not part of the number and gives 0 when there is
    // none, which the check for more than 0.0 catches.
    double level = std::strtod(output.c_str() + at + marker.size(), nullptr);
    RecordProperty("exposure", std::to_string(level));
    EXPECT_GT(level, 0.0) << output;
    EXPECT_LE(level, 2.5) << output;
}

} // namespace
