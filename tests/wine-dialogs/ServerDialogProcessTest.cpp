// TarvexServer.exe started without arguments under Wine, as a user starts it from the desktop: the
// real configuration dialog from the program's resources with Velnet's page from the plug-in's,
// driven from this test by messages to the controls, the way a user's clicks and keys reach them.
// Each test runs its own install tree; the suite runs in a Wine prefix of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <windows.h>

#include "DialogProcess.h"
#include "InstallTree.h"

namespace {

constexpr int kInstall = 1000;
constexpr int kUninstall = 1001;
constexpr int kStatus = 1004;
constexpr int kList = 1005;
constexpr int kKeyField = 1000;
constexpr int kPort = 1001;
constexpr int kGenerate = 1005;
constexpr int kPlain = 1007;
constexpr int kSecureAvail = 1008;
constexpr int kSecureOnly = 1009;
constexpr char kTitle[] = "Tarvex Server 1.0.0";
constexpr char kNoKeyMessage[] =
    "There is no key currenly generated.\nTo perform generation press (re)Generate button.";

// Looks again until the condition holds: the program handles what the test sent in its own time.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

std::string Setting(const std::string& tree, const char* key) {
    char value[1024] = {};
    GetPrivateProfileStringA("General", key, "<none>", value, sizeof value,
                             (tree + "\\TarvexServer.ini").c_str());
    return value;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return in ? bytes.str() : std::string("<no file>");
}

class ServerDialogProcess : public ::testing::Test {
protected:
    ServerDialogProcess() = default;
    // A tree of these built files in place of the default one.
    explicit ServerDialogProcess(std::initializer_list<const char*> files) : m_tree(files) {}

    void SetUp() override {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
            GTEST_SKIP() << "no X display: set DISPLAY (e.g. start Xvfb) to run the dialog tests";
        }
        ASSERT_TRUE(m_tree.Complete()) << "missing " << m_tree.Missing();
    }

    std::string Program() const { return m_tree.Path("TarvexServer.exe"); }
    virtual std::string Plugin() const { return m_tree.Path("Network\\Velnet.dll"); }

    // Runs a command-line program of the build to its end; its output.
    std::string RunTool(const std::string& program, const std::string& arguments) {
        DialogProcess tool;
        EXPECT_TRUE(tool.Start(program, arguments, true)) << program;
        EXPECT_EQ(tool.WaitForExit(), 0) << program << " " << arguments;
        return tool.Output();
    }
    void StoreSettings(const std::string& config) {
        RunTool(Program(), "--set-transport \"" + Plugin() + "\" \"" + config + "\"");
    }
    // Makes a key beside the tree's cipher library; its identifier as the page shows it.
    std::string GenerateKey() {
        std::string output =
            RunTool(WindowsInstallTree::Built("TarvexQuery.exe"),
                    "--generate-key --cipher \"" + m_tree.Path("Network\\kestrel.dll") + "\"");
        size_t at = output.find("0x");
        return at == std::string::npos ? std::string("<no key>") : output.substr(at, 10);
    }
    // The dialog once it shows, that is once its initialisation is done.
    HWND StartDialog() {
        EXPECT_TRUE(m_program.Start(Program()));
        HWND dialog = m_program.WaitForDialog(kTitle);
        EXPECT_NE(dialog, nullptr) << "no dialog titled \"" << kTitle << "\"";
        if (dialog && !WaitUntil([&] { return IsWindowVisible(dialog) != FALSE; })) {
            ADD_FAILURE() << "the dialog does not show";
            return nullptr;
        }
        return dialog;
    }
    // The page once its posted radio click has been carried out (one radio button is checked).
    HWND WaitForPage(HWND dialog) {
        HWND page = nullptr;
        WaitUntil([&] {
            page = ChildDialog(dialog);
            return page && (ItemChecked(page, kPlain) || ItemChecked(page, kSecureAvail) ||
                            ItemChecked(page, kSecureOnly));
        });
        return page;
    }
    // A message box of the program (a second dialog with the caption).
    HWND WaitForMessageBox(const std::string& caption) {
        return m_program.WaitForDialog(caption, 20000);
    }

    WindowsInstallTree m_tree;
    DialogProcess m_program;
};

TEST_F(ServerDialogProcess, OkStoresThePluginPathAndThePagesConfiguration) {
    std::string keyId = GenerateKey();
    HWND dialog = StartDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(dialog), kTitle);

    // Nothing stored yet: the one plug-in is listed and selected, its page shows the defaults.
    EXPECT_EQ(ListEntries(dialog, kList), (std::vector<std::string>{"TCP/IP module ver.1.0.3"}));
    EXPECT_EQ(ListSelection(dialog, kList), 0);
    HWND page = WaitForPage(dialog);
    ASSERT_NE(page, nullptr) << "no hosted page";
    EXPECT_EQ(GetParent(page), dialog);
    EXPECT_TRUE(GetWindowLongA(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_EQ(ItemText(page, kPort), "3081");
    EXPECT_TRUE(ItemChecked(page, kPlain));
    EXPECT_FALSE(ItemEnabled(page, kKeyField));
    EXPECT_FALSE(ItemEnabled(page, kGenerate));

    // The user picks the secure mode (the key is there, so no message) and another port.
    Click(page, kSecureAvail);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kKeyField) == keyId; }))
        << "key field: \"" << ItemText(page, kKeyField) << "\", key " << keyId;
    EXPECT_TRUE(ItemEnabled(page, kKeyField));
    EXPECT_TRUE(ItemEnabled(page, kGenerate));
    TypeText(page, kPort, "4000");

    Click(dialog, IDOK);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(Setting(m_tree.Path(), "Transport DLL path"), Plugin());
    EXPECT_EQ(Setting(m_tree.Path(), "Transport config string"), "4000;secureavail");
}

TEST_F(ServerDialogProcess, SecureChoiceWithoutKeyShowsThePagesMessageAndCancelStoresNothing) {
    StoreSettings("3081;secureonly");
    std::string before = FileBytes(m_tree.Path("TarvexServer.ini"));
    ASSERT_TRUE(m_program.Start(Program()));

    // The stored string selects "secure only" by a posted click, and no key is installed: the
    // message comes while the dialog's first messages are handled, before the dialog shows.
    HWND box = WaitForMessageBox("Security");
    ASSERT_NE(box, nullptr) << "no message from the page";
    HWND dialog = m_program.WaitForDialog(kTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(MessageBoxText(box), kNoKeyMessage);
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
    EXPECT_FALSE(IsWindowEnabled(dialog)) << "the message is modal to the dialog";
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog); }));

    HWND page = ChildDialog(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(ItemChecked(page, kSecureOnly));
    EXPECT_TRUE(ItemEnabled(page, kKeyField));
    EXPECT_EQ(ItemText(page, kKeyField), "");

    Click(dialog, IDCANCEL);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(FileBytes(m_tree.Path("TarvexServer.ini")), before);
}

TEST_F(ServerDialogProcess, IncompletePageSaysSoOnceAndKeepsTheDialogOpen) {
    HWND dialog = StartDialog();
    ASSERT_NE(dialog, nullptr);
    HWND page = WaitForPage(dialog);
    ASSERT_NE(page, nullptr);
    TypeText(page, kPort, "");

    Click(dialog, IDOK);
    HWND box = WaitForMessageBox("TarvexServer");
    ASSERT_NE(box, nullptr) << "no message for the empty port";
    EXPECT_EQ(MessageBoxText(box), "You did not fill requered parameters of connection");
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog); }));
    // The box re-enables its owner before it is destroyed: only once it is gone can a second
    // message be told from the first.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    EXPECT_EQ(m_program.WaitForDialog("TarvexServer", 500), nullptr) << "one message per OK";
    EXPECT_TRUE(m_program.Running());
    EXPECT_EQ(m_program.Dialogs().size(), 1u);
    EXPECT_EQ(FileBytes(m_tree.Path("TarvexServer.ini")), "<no file>");

    // The system menu's close is Cancel: the program ends and stores nothing.
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(FileBytes(m_tree.Path("TarvexServer.ini")), "<no file>");
}

TEST_F(ServerDialogProcess, SystemMenuCommandOpensTheAboutBox) {
    HWND dialog = StartDialog();
    ASSERT_NE(dialog, nullptr);
    // (The system menu's entry and the icons are checked in this process by the renderer's test:
    // Wine hands neither another process's menus nor its window icons out.)
    // Any command from 0x10 to 0x1F is the about entry.
    PostMessageA(dialog, WM_SYSCOMMAND, 0x1F, 0);
    HWND about = m_program.WaitForDialog("About Tarvex Server");
    ASSERT_NE(about, nullptr);
    bool versionLine = false;
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        versionLine = versionLine || WindowText(child) == "Tarvex Server Version 1.0";
    }
    EXPECT_TRUE(versionLine);
    Click(about, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return m_program.Dialogs().size() == 1; }));

    // Minimised, the dialog paints itself (its icon) and keeps running.
    ShowWindow(dialog, SW_MINIMIZE);
    UpdateWindow(dialog);
    EXPECT_TRUE(IsIconic(dialog));
    EXPECT_TRUE(m_program.Running());
    Click(dialog, IDCANCEL);
    EXPECT_EQ(m_program.WaitForExit(), 0);
}

TEST_F(ServerDialogProcess, InstallAndUninstallButtonsFollowTheService) {
    HWND dialog = StartDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ItemText(dialog, kStatus), "Not installed");
    EXPECT_TRUE(ItemEnabled(dialog, kInstall));
    EXPECT_FALSE(ItemEnabled(dialog, kUninstall));

    Click(dialog, kInstall);
    bool installed = WaitUntil([&] { return ItemText(dialog, kStatus) == "Installed, stopped"; });
    EXPECT_TRUE(installed) << ItemText(dialog, kStatus);
    if (installed) {
        EXPECT_FALSE(ItemEnabled(dialog, kInstall));
        EXPECT_TRUE(ItemEnabled(dialog, kUninstall));
        Click(dialog, kUninstall);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, kStatus) == "Not installed"; }))
            << ItemText(dialog, kStatus);
        EXPECT_TRUE(ItemEnabled(dialog, kInstall));
        EXPECT_FALSE(ItemEnabled(dialog, kUninstall));
    }
    bool removed = ItemText(dialog, kStatus) == "Not installed";
    Click(dialog, IDCANCEL);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    if (!removed) {
        RunTool(Program(), "--uninstall"); // leave the prefix as it was
    }
}

} // namespace

namespace {

// TarvexQuery.exe --configure: Velnet's client page in the tool's host dialog.
class ClientConfigureProcess : public ServerDialogProcess {
protected:
    void SetUp() override {
        ServerDialogProcess::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(
            CopyFileA(WindowsInstallTree::Built("TarvexQuery.exe").c_str(), Tool().c_str(), TRUE));
    }
    std::string Tool() const { return m_tree.Path("TarvexQuery.exe"); }
    HWND StartConfigure(const std::string& arguments) {
        EXPECT_TRUE(m_program.Start(Tool(), "--configure " + arguments, true));
        HWND dialog = m_program.WaitForDialog("Client connection");
        EXPECT_NE(dialog, nullptr) << "no host dialog";
        return dialog;
    }
};

TEST_F(ClientConfigureProcess, OkPrintsThePagesConfigurationString) {
    std::string keyId = GenerateKey();
    HWND dialog = StartConfigure("\"myhost:4000;secureavail\"");
    ASSERT_NE(dialog, nullptr);
    HWND page = WaitForPage(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ItemText(page, 1003), "myhost");
    EXPECT_EQ(ItemText(page, 1004), "4000");
    EXPECT_TRUE(ItemChecked(page, kSecureAvail));
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kKeyField) == keyId; }))
        << ItemText(page, kKeyField);
    Click(page, kSecureOnly);
    ASSERT_TRUE(WaitUntil([&] { return ItemChecked(page, kSecureOnly); }));
    Click(dialog, IDOK);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(m_program.Output(), "myhost:4000;secureonly\r\n");
}

TEST_F(ClientConfigureProcess, EmptyHostIsRefusedAndCancelPrintsNothing) {
    HWND dialog = StartConfigure("");
    ASSERT_NE(dialog, nullptr);
    HWND page = WaitForPage(dialog);
    ASSERT_NE(page, nullptr);
    // Without a string the page shows the client defaults.
    EXPECT_EQ(ItemText(page, 1003), "localhost");
    EXPECT_EQ(ItemText(page, 1004), "3081");
    EXPECT_TRUE(ItemChecked(page, kPlain));
    TypeText(page, 1003, "");
    Click(dialog, IDOK);
    HWND box = WaitForMessageBox("TarvexQuery");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "You did not fill requered parameters of connection");
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }));
    EXPECT_TRUE(m_program.Running());
    Click(dialog, IDCANCEL);
    EXPECT_EQ(m_program.WaitForExit(), 1);
    EXPECT_EQ(m_program.Output(), "TarvexQuery: cancelled, no configuration string.\r\n");
}

} // namespace

namespace {

// The sealed plug-in alone in the tree's Network folder: its server page in TarvexServer.exe's
// dialog and its client page in TarvexQuery.exe's, from Sealnet.dll's own resources.
class SealnetDialogProcess : public ServerDialogProcess {
protected:
    SealnetDialogProcess() : ServerDialogProcess({"TarvexServer.exe", "Network\\Sealnet.dll"}) {}
    std::string Plugin() const override { return m_tree.Path("Network\\Sealnet.dll"); }
    // TarvexQuery's key command on the tree's plug-in; the identifier it prints.
    std::string KeyCommand(const char* command) {
        std::string output = RunTool(WindowsInstallTree::Built("TarvexQuery.exe"),
                                     "--plugin \"" + Plugin() + "\" " + command);
        size_t at = output.find("0x");
        return at == std::string::npos ? std::string("<no key>") : output.substr(at, 10);
    }
};

constexpr char kSealnetServerNoKey[] =
    "There is no key currently generated.\nTo perform generation press (re)Generate button,\n"
    "then copy sealnet.key from beside this plug-in to every client.";

TEST_F(SealnetDialogProcess, ServerPageSaysThereIsNoKeyGeneratesOneAndOkStoresThePort) {
    StoreSettings("3081;secureonly");
    ASSERT_TRUE(m_program.Start(Program()));

    // No key beside the plug-in: the page says so once it is made, before the dialog shows.
    HWND box = WaitForMessageBox("Security");
    ASSERT_NE(box, nullptr) << "no message from the page";
    HWND dialog = m_program.WaitForDialog(kTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(MessageBoxText(box), kSealnetServerNoKey);
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog) != FALSE; }));

    EXPECT_EQ(ListEntries(dialog, kList),
              (std::vector<std::string>{"Sealed TCP module ver.1.0.0"}));
    HWND page = ChildDialog(dialog);
    ASSERT_NE(page, nullptr) << "no hosted page";
    EXPECT_EQ(GetParent(page), dialog);
    EXPECT_EQ(ItemText(page, kPort), "3081");
    EXPECT_EQ(ItemText(page, kKeyField), "");
    EXPECT_TRUE(ItemEnabled(page, kGenerate));
    for (int radio : {kPlain, kSecureAvail, kSecureOnly}) {
        EXPECT_EQ(GetDlgItem(page, radio), nullptr) << "no security choice: " << radio;
    }

    Click(page, kGenerate);
    ASSERT_TRUE(WaitUntil([&] { return !ItemText(page, kKeyField).empty(); }))
        << "no identifier after (re)Generate";
    std::string shown = ItemText(page, kKeyField);
    TypeText(page, kPort, "4000");
    Click(dialog, IDOK);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(Setting(m_tree.Path(), "Transport DLL path"), Plugin());
    EXPECT_EQ(Setting(m_tree.Path(), "Transport config string"), "4000");
    // The key file beside the plug-in holds the key whose identifier the page showed.
    EXPECT_EQ(FileBytes(m_tree.Path("Network\\sealnet.key")).size(), 32u);
    EXPECT_EQ(KeyCommand("--key-id"), shown);
}

TEST_F(SealnetDialogProcess, ClientPageShowsTheKeyAndOkPrintsTheStringWithoutOption) {
    std::string keyId = KeyCommand("--generate-key");
    ASSERT_NE(keyId, "<no key>");
    ASSERT_TRUE(m_program.Start(
        WindowsInstallTree::Built("TarvexQuery.exe"),
        "--plugin \"" + Plugin() + "\" --configure \"myhost:4000;secureonly\"", true));
    HWND dialog = m_program.WaitForDialog("Client connection");
    ASSERT_NE(dialog, nullptr) << "no host dialog";
    HWND page = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (page = ChildDialog(dialog)) != nullptr; }));
    EXPECT_EQ(ItemText(page, 1003), "myhost");
    EXPECT_EQ(ItemText(page, 1004), "4000");
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kKeyField) == keyId; }))
        << ItemText(page, kKeyField) << ", key " << keyId;
    EXPECT_EQ(GetDlgItem(page, kGenerate), nullptr) << "the client makes no key";
    Click(dialog, IDOK);
    EXPECT_EQ(m_program.WaitForExit(), 0);
    EXPECT_EQ(m_program.Output(), "myhost:4000\r\n");
}

} // namespace
