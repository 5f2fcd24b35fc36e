// TarvexServer started without arguments in a real terminal (tmux) of an install tree: the
// configuration dialog drawn by the terminal renderer, driven with the keys of a Windows dialog,
// and what OK and Cancel leave in the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "InstallTree.h"
#include "TerminalSession.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class TerminalDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) {
            GTEST_SKIP() << "tmux is not installed (scripts/setup-deps.sh installs it)";
        }
        ASSERT_TRUE(tree.Complete()) << "missing " << tree.Missing();
    }
    // Starts the program in the tree, in a terminal of the given size.
    void Start(int columns = 100, int rows = 36) {
        ASSERT_TRUE(session.Start(
            "cd " + tree.Path() + " && ASAN_OPTIONS=detect_leaks=0 ./TarvexServer", columns, rows));
    }
    // The dialog is up with the plug-in's page in it.
    void WaitForDialog() {
        ASSERT_TRUE(session.WaitFor("Do not permit secure connection")) << session.lastScreen;
        ASSERT_TRUE(session.WaitFor("TCP/IP module ver.1.0.3")) << session.lastScreen;
    }
    // Types keys that move the focus, and waits until it has moved.
    void Move(const std::string& keys) {
        std::string from = session.Cursor();
        session.Keys(keys);
        ASSERT_TRUE(session.WaitForCursorMove(from)) << keys << "\n" << session.Screen();
    }
    std::string Settings() { return ReadFile(tree.Path("TarvexServer.ini")); }

    InstallTree tree{"terminal-dialog"};
    TerminalSession session;
};

TEST_F(TerminalDialog, ShowsTheTemplatesTextsAndTheServiceState) {
    Start();
    WaitForDialog();
    const std::string& screen = session.lastScreen;
    EXPECT_NE(screen.find("Tarvex Server 1.0.0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Service status"), std::string::npos);
    EXPECT_NE(screen.find("Network protocol configuration"), std::string::npos);
    EXPECT_NE(screen.find("Install service"), std::string::npos);
    EXPECT_NE(screen.find("Use secure connection if available"), std::string::npos);
    EXPECT_NE(screen.find("3081"), std::string::npos) << "the port's default";
    EXPECT_NE(screen.find("(*) Do not permit secure connection"), std::string::npos);
}

TEST_F(TerminalDialog, OkStoresThePluginPathAndTheSecureChoice) {
    Start();
    WaitForDialog();
    Move("M-s"); // the Security group's checked radio button
    session.Keys("Down");
    ASSERT_TRUE(session.WaitFor("There is no key currenly generated.")) << session.lastScreen;
    session.Keys("Enter"); // the message's OK
    ASSERT_TRUE(session.WaitFor("There is no key currenly generated.", false));
    ASSERT_TRUE(session.WaitFor("(*) Use secure connection if available")) << session.lastScreen;
    session.Keys("Enter"); // the focus is on a radio button: the default button, OK
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
    std::string settings = Settings();
    EXPECT_NE(settings.find("Transport DLL path=" + tree.Path("Network/Velnet.so")),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("Transport config string=3081;secureavail"), std::string::npos)
        << settings;
}

TEST_F(TerminalDialog, EscapeCancelsAndStoresNothing) {
    Start();
    WaitForDialog();
    Move("M-p"); // the port field
    session.Keys("BSpace BSpace BSpace BSpace");
    session.Text("4000");
    ASSERT_TRUE(session.WaitFor("4000")) << session.lastScreen;
    session.Keys("Escape");
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
    EXPECT_FALSE(fs::exists(tree.Path("TarvexServer.ini")));
}

TEST_F(TerminalDialog, ShiftTabFromThePageReachesTheHostsCancelButton) {
    Start();
    WaitForDialog();
    Move("M-p");
    session.Keys("BSpace BSpace BSpace BSpace");
    session.Text("4000");
    ASSERT_TRUE(session.WaitFor("4000")) << session.lastScreen;
    Move("BTab"); // one ring: before the page's first control comes the host's last, Cancel
    session.Keys("Enter");
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
    EXPECT_FALSE(fs::exists(tree.Path("TarvexServer.ini"))) << "Cancel, not OK, was pressed";
}

TEST_F(TerminalDialog, EnterInThePortFieldStoresTheTypedPort) {
    Start();
    WaitForDialog();
    Move("M-p");
    session.Keys("BSpace BSpace BSpace BSpace");
    session.Text("4x0y00"); // the field takes digits only
    ASSERT_TRUE(session.WaitFor("4000")) << session.lastScreen;
    session.Keys("Enter");
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
    EXPECT_NE(Settings().find("Transport config string=4000\n"), std::string::npos) << Settings();
}

TEST_F(TerminalDialog, F1ShowsTheAboutBox) {
    Start();
    WaitForDialog();
    session.Keys("F1");
    ASSERT_TRUE(session.WaitFor("Tarvex Server Version 1.0")) << session.lastScreen;
    EXPECT_NE(session.lastScreen.find("About Tarvex Server"), std::string::npos);
    session.Keys("Enter");
    ASSERT_TRUE(session.WaitFor("Tarvex Server Version 1.0", false)) << session.lastScreen;
    session.Keys("Escape");
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
}

TEST_F(TerminalDialog, ATooSmallTerminalGetsAClearMessageAndExitCodeOne) {
    Start(80, 24);
    EXPECT_EQ(session.ExitCode(), 1) << session.lastScreen;
    EXPECT_NE(session.lastScreen.find("the terminal is 80 x 24 characters"), std::string::npos)
        << session.lastScreen;
    EXPECT_NE(session.lastScreen.find("needs at least 89 x 33"), std::string::npos)
        << session.lastScreen;
    EXPECT_FALSE(fs::exists(tree.Path("TarvexServer.ini")));
}

} // namespace

namespace {

// TarvexQuery --configure: Velnet's client page in the tool's small host dialog, and the string
// chosen with OK on standard output.
TEST_F(TerminalDialog, TheQueryToolsClientPagePrintsTheChosenString) {
    ASSERT_TRUE(session.Start(
        "cd " + tree.Path() + " && ASAN_OPTIONS=detect_leaks=0 ./TarvexQuery --configure", 60, 30));
    ASSERT_TRUE(session.WaitFor("Use non-secure connection")) << session.lastScreen;
    EXPECT_NE(session.lastScreen.find("localhost"), std::string::npos) << "the settings' host";
    Move("M-h");
    session.Keys("BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace");
    session.Text("example.org");
    ASSERT_TRUE(session.WaitFor("example.org")) << session.lastScreen;
    session.Keys("Enter");
    EXPECT_EQ(session.ExitCode(), 0) << session.lastScreen;
    EXPECT_NE(session.lastScreen.find("example.org:3081\n"), std::string::npos)
        << session.lastScreen;
}

TEST_F(TerminalDialog, TheQueryToolsCancelPrintsNothingAndEndsWithOne) {
    ASSERT_TRUE(session.Start("cd " + tree.Path() +
                                  " && ASAN_OPTIONS=detect_leaks=0 ./TarvexQuery --configure "
                                  "'myhost:4000'",
                              60, 30));
    ASSERT_TRUE(session.WaitFor("myhost")) << session.lastScreen;
    session.Keys("Escape");
    EXPECT_EQ(session.ExitCode(), 1) << session.lastScreen;
    EXPECT_EQ(session.lastScreen.find("myhost:4000\n"), std::string::npos) << session.lastScreen;
}

} // namespace
