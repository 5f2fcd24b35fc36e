// The Win32 renderer of the dialog kit on real dialogs made from the built resources, in this
// process: TarvexServer.exe's configuration dialog as a modal host and Velnet's server page as its
// child, both loaded from the built files as data. The host's logic here is a script of checks
// that runs inside the dialog's own message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include "DialogResource.h"
#include "PageTemplates.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/ModalDialog.h"
#include "platform/ModulePath.h"

using namespace dialogkit;

namespace {

std::string BuiltFile(const char* relative) {
    std::string program = tarvex::platform::ProgramFilePath();
    return program.substr(0, program.find_last_of('\\') + 1) + relative;
}

// Despite its name, GetNativeParent yields the dialog's own window, the one that hosted pages get
// as their parent. The checks use it to ask Win32 directly instead of trusting the renderer's
// answers.
HWND HandleOf(CDialogWindow* window) {
    return static_cast<HWND>(window->GetNativeParent());
}

// The zeroed buffer makes a failed read come back as an empty string; text beyond 511 characters
// is cut.
std::string WindowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Answers a message box of this process that has the given caption: records its text and its
// owner, then presses its OK button. Runs on a thread of its own while the dialog's thread is
// inside the message box's loop.
class MessageBoxAnswerer {
public:
    // Must be constructed before the message box is opened, because the call that opens the box
    // blocks its thread until somebody answers.
    explicit MessageBoxAnswerer(std::string caption)
        : m_caption(std::move(caption)), m_thread([this] { Run(); }) {}
    // The thread uses this object's members, so it has to end before they do. The stop flag is
    // seen at the next turn of the loop, after a sleep of about 10 ms at most.
    ~MessageBoxAnswerer() {
        m_stop = true;
        m_thread.join();
    }
    std::string text;
    HWND owner = nullptr;
    std::atomic<bool> answered{false};

private:
    void Run() {
        // A box that never appears ends the thread after 20 seconds.
        DWORD deadline = GetTickCount() + 20000;
        while (!m_stop && GetTickCount() < deadline) {
            // "#32770" is the system's window class for dialogs, message boxes included.
            HWND box = FindWindowA("#32770", m_caption.c_str());
            DWORD pid = 0;
            if (box) {
                GetWindowThreadProcessId(box, &pid);
            }
            // FindWindowA searches the top-level windows of all processes, so a box with the same
            // caption may belong to another program. Waiting for visibility avoids reading a box
            // that is still being set up.
            if (box && pid == GetCurrentProcessId() && IsWindowVisible(box)) {
                // A message box gives its text control the id -1, which is 0xFFFF as a WORD.
                text = WindowText(GetDlgItem(box, 0xFFFF));
                owner = GetWindow(box, GW_OWNER);
                // Set after text and owner and before the click is posted. A reader that sees the
                // flag can therefore read both plain members, and a box closed by this click
                // returns with them already filled in.
                answered = true;
                // Posted rather than sent, so this thread can finish without waiting for the box's
                // thread to handle the click.
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return;
            }
            Sleep(10);
        }
    }
    std::string m_caption;
    std::atomic<bool> m_stop{false};
    // Declared last because members are initialised in declaration order: the thread starts at
    // once and already uses the caption, the stop flag and the public results.
    std::thread m_thread;
};

// Records what the page's callbacks observe in plain fields, which the test judges once the modal
// run has returned.
struct PageLogic : CDialogHandler {
    // Borrowed; HostLogic sets it before it creates the page, so it is valid by the time a command
    // arrives.
    CDialogWindow* host = nullptr;
    std::vector<std::pair<int32_t, int32_t>> commands;
    bool keyFieldDisabledAtInit = false;
    bool availCheckedOnClick = false;
    // Starts with the opposite of the expected value, as availCheckedOnClick does, so a click that
    // never arrives fails the test.
    bool plainCheckedOnClick = true;
    int32_t messageAnswer = 0;
    std::string messageText;
    HWND messageOwner = nullptr;
    int destroyed = 0;

    int32_t OnInitDialog(CDialogWindow* window) override {
        keyFieldDisabledAtInit = window->IsItemEnabled(tarvex::velnet::IDC_KEY_ID) == 0;
        return 1;
    }
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override {
        commands.emplace_back(id, code);
        if (id == tarvex::velnet::IDC_SECURE_AVAIL && code == kNotifyClicked) {
            // The radio group has to have switched before its notification arrives: the clicked
            // button reads as checked and the other one no longer does.
            availCheckedOnClick = window->IsItemChecked(tarvex::velnet::IDC_SECURE_AVAIL) == 1;
            plainCheckedOnClick = window->IsItemChecked(tarvex::velnet::IDC_PLAIN) == 1;
            {
                // The inner block ends the answering thread before the modal loop is told to stop.
                MessageBoxAnswerer answerer("Security");
                messageAnswer = window->ShowMessage("There is no key currenly generated.",
                                                    "Security", kMessageIconInformation);
                while (!answerer.answered && messageAnswer == 0) {
                    Sleep(10);
                }
                messageText = answerer.text;
                messageOwner = answerer.owner;
            }
            // The value 77 only has to be recognisable: RunModalDialog returns it, which shows
            // that the run ended through this click and not through Cancel or a failure.
            host->EndModal(77);
        }
        return 1;
    }
    int32_t OnSysCommand(CDialogWindow*, int32_t) override { return 0; }
    void OnDestroy(CDialogWindow*) override { ++destroyed; }
};

// The run goes from OnInitDialog, which makes the checks and posts a click to the page, through
// PageLogic::OnCommand, which ends the modal loop, to OnDestroy, which takes the page down.
struct HostLogic : CDialogHandler {
    HMODULE plugin = nullptr;
    PageLogic page;
    CDialogWindow* pageWindow = nullptr;
    std::vector<std::string> failures;
    DialogRect pageRect{};
    bool pageDestroyedBeforeHostGone = false;

    // Collects failures instead of stopping, so that one run reports all failed checks and the
    // dialog still reaches its normal end.
    void Check(bool condition, const std::string& what) {
        if (!condition) {
            failures.push_back(what);
        }
    }

    int32_t OnInitDialog(CDialogWindow* window) override {
        HWND dialog = HandleOf(window);
        page.host = window;

        Check(window->SetTitle("Tarvex Server 1.0.0") == 1, "SetTitle");
        Check(WindowText(dialog) == "Tarvex Server 1.0.0", "title text");

        Check(window->AppendSystemMenuItem(IDM_ABOUTBOX, "&About Tarvex Server...") == 1,
              "AppendSystemMenuItem");
        char entry[64] = {};
        // FALSE asks for the window's own copy of the system menu; TRUE would reset it to the
        // default and drop the entry just appended.
        GetMenuStringA(GetSystemMenu(dialog, FALSE), IDM_ABOUTBOX, entry, sizeof entry,
                       MF_BYCOMMAND);
        Check(std::string(entry) == "&About Tarvex Server...", "system menu entry");

        Check(window->SetIconResource(IDR_MAINFRAME) == 1, "SetIconResource");
        LRESULT big = SendMessageA(dialog, WM_GETICON, ICON_BIG, 0);
        Check(big != 0, "big icon");
        Check(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0) != 0, "small icon");
        Check(SendMessageA(dialog, WM_QUERYDRAGICON, 0, 0) == big, "drag icon is the big icon");

        // The sorted list with attached data, as the plug-in list uses it.
        Check(window->ListAddString(IDC_PLUGIN_LIST, "b entry") == 0, "add b");
        // The return value is the sorted position: "a entry" takes 0 and pushes "b entry" to 1, so
        // the data set at index 1 below belongs to "b entry".
        Check(window->ListAddString(IDC_PLUGIN_LIST, "a entry") == 0, "add a sorts first");
        Check(window->ListAddString(IDC_PLUGIN_LIST, "c entry") == 2, "add c sorts last");
        Check(window->ListSetItemData(IDC_PLUGIN_LIST, 1, 4242) == 0, "set data");
        Check(window->ListGetItemData(IDC_PLUGIN_LIST, 1) == 4242, "get data");
        Check(window->ListGetItemData(IDC_PLUGIN_LIST, 9) == -1, "data of no entry");
        Check(window->ListGetCount(IDC_PLUGIN_LIST) == 3, "count");
        // 4711 serves throughout as an id that no control of this dialog has.
        Check(window->ListGetCount(4711) == -1, "count of no list");
        char text[64];
        Check(window->ListGetText(IDC_PLUGIN_LIST, 1, text, sizeof text) == 7 &&
                  std::string(text) == "b entry",
              "entry text");
        // Three bytes hold two characters and the terminator. The result is the copied length, 2,
        // and not the entry's full length, 7.
        Check(window->ListGetText(IDC_PLUGIN_LIST, 0, text, 3) == 2 && std::string(text) == "a ",
              "entry text cut to the buffer");
        Check(window->ListGetText(IDC_PLUGIN_LIST, 5, text, sizeof text) == -1, "no entry 5");
        Check(window->ListGetCurSel(IDC_PLUGIN_LIST) == -1, "nothing selected");
        Check(window->ListSetCurSel(IDC_PLUGIN_LIST, 2) == 2, "select");
        Check(window->ListGetCurSel(IDC_PLUGIN_LIST) == 2, "selected");

        Check(window->SetItemText(IDC_SERVICE_STATUS, "Not installed") == 1, "SetItemText");
        Check(window->GetItemText(IDC_SERVICE_STATUS, text, sizeof text) == 13 &&
                  std::string(text) == "Not installed",
              "GetItemText");
        // The buffer still holds "Not installed" from the call before, so an empty string here
        // proves that the failed read cleared it.
        Check(window->GetItemText(4711, text, sizeof text) == 0 && text[0] == '\0',
              "text of no item");
        Check(window->EnableItem(IDC_UNINSTALL, 0) == 1, "EnableItem");
        Check(window->IsItemEnabled(IDC_UNINSTALL) == 0, "disabled");
        Check(window->IsItemEnabled(IDC_INSTALL) == 1, "enabled");
        Check(window->EnableItem(4711, 1) == 0, "enable no item");

        // The page area in pixels, then the page there.
        pageRect = kServerPageArea;
        Check(window->MapDialogUnits(&pageRect) == 1, "MapDialogUnits");
        RECT expected = {kServerPageArea.left, kServerPageArea.top, kServerPageArea.right,
                         kServerPageArea.bottom};
        // The system's own conversion supplies the expected pixels, since they depend on the
        // dialog's font and cannot be written down as constants.
        MapDialogRect(dialog, &expected);
        Check(pageRect.left == expected.left && pageRect.bottom == expected.bottom, "mapped");
        pageWindow = CreatePageDialog(window->GetNativeParent(), plugin,
                                      tarvex::velnet::kServerPageTemplate, &pageRect, page);
        Check(pageWindow != nullptr, "CreatePageDialog");
        if (!pageWindow) {
            // Without a page no click would ever come to end the modal loop. The value -2 stays
            // distinct from the -1 of a dialog that could not be shown.
            window->EndModal(-2);
            return 1;
        }
        HWND pageHandle = HandleOf(pageWindow);
        Check(GetParent(pageHandle) == dialog, "page is the dialog's child");
        // Shown (the host itself becomes visible only after its initialisation).
        Check((GetWindowLongA(pageHandle, GWL_STYLE) & WS_VISIBLE) != 0, "page shown");
        LONG style = GetWindowLongA(pageHandle, GWL_STYLE);
        LONG exStyle = GetWindowLongA(pageHandle, GWL_EXSTYLE);
        Check((style & WS_CHILD) && !(style & (WS_CAPTION | WS_BORDER)), "borderless child");
        Check((exStyle & WS_EX_CONTROLPARENT) != 0, "control parent");
        RECT placed;
        GetWindowRect(pageHandle, &placed);
        // GetWindowRect answers in screen coordinates while pageRect is relative to the host's
        // client area. The rectangle is converted as two points, its corners.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
        Check(placed.left == pageRect.left && placed.top == pageRect.top &&
                  placed.right == pageRect.right && placed.bottom == pageRect.bottom,
              "page placed at the rectangle");
        // Tab goes from the host's last control into the page.
        HWND afterCancel = GetNextDlgTabItem(dialog, GetDlgItem(dialog, IDCANCEL), FALSE);
        Check(afterCancel == GetDlgItem(pageHandle, tarvex::velnet::IDC_SERVER_PORT),
              "tab from Cancel reaches the page's port field");

        // The radio choice is a posted click: carried out after this message.
        Check(pageWindow->PostClick(tarvex::velnet::IDC_SECURE_AVAIL) == 1, "PostClick");
        Check(pageWindow->IsItemChecked(tarvex::velnet::IDC_SECURE_AVAIL) == 0, "not clicked yet");
        return 1;
    }
    int32_t OnCommand(CDialogWindow*, int32_t, int32_t) override { return 0; }
    int32_t OnSysCommand(CDialogWindow*, int32_t) override { return 0; }
    void OnDestroy(CDialogWindow*) override {
        if (pageWindow) {
            // Destroy has to call the page's OnDestroy before it returns, exactly once, while the
            // host window still exists; the next line reads the counter for that.
            Check(pageWindow->Destroy() == 1, "page Destroy");
            pageDestroyedBeforeHostGone = page.destroyed == 1;
            // Cleared so that the pointer to the destroyed page is not used again.
            pageWindow = nullptr;
        }
    }
};

class Win32Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        // Windows under Wine need an X display (the test command starts Xvfb when there is none).
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
            // Skipping in SetUp also keeps the test body from running. The two modules below are
            // members and are loaded before this point in either case.
            GTEST_SKIP() << "no X display: set DISPLAY (e.g. start Xvfb) to run the dialog tests";
        }
    }
    // Loaded anew for each test and released after its body, so the module outlives the dialogs
    // made from it.
    DataModule m_program{BuiltFile("TarvexServer.exe")};
    DataModule m_plugin{BuiltFile("Network\\Velnet.dll")};
};

TEST_F(Win32Renderer, HostDialogAndHostedPageFromTheBuiltResources) {
    ASSERT_NE(m_program.Get(), nullptr);
    ASSERT_NE(m_plugin.Get(), nullptr);
    HostLogic host;
    host.plugin = m_plugin.Get();
    int32_t result = RunModalDialog(m_program.Get(), kServerDialogTemplate, host);
    EXPECT_EQ(result, 77) << DialogFailureText();
    for (const std::string& failure : host.failures) {
        ADD_FAILURE() << failure;
    }
    EXPECT_TRUE(host.page.keyFieldDisabledAtInit);
    ASSERT_FALSE(host.page.commands.empty());
    // Only the first command is compared, since further notifications may follow it.
    EXPECT_EQ(host.page.commands.front(),
              std::make_pair(int32_t(tarvex::velnet::IDC_SECURE_AVAIL), int32_t(kNotifyClicked)));
    EXPECT_TRUE(host.page.availCheckedOnClick);
    EXPECT_FALSE(host.page.plainCheckedOnClick);
    EXPECT_EQ(host.page.messageAnswer, kAnswerOk);
    EXPECT_EQ(host.page.messageText, "There is no key currenly generated.");
    EXPECT_NE(host.page.messageOwner, nullptr);
    EXPECT_TRUE(host.pageDestroyedBeforeHostGone);
}

// System menu commands reach the logic unchanged; an unhandled close becomes Cancel.
struct SysCommandLogic : CDialogHandler {
    std::vector<int32_t> sysCommands;
    std::vector<int32_t> commands;
    int32_t OnInitDialog(CDialogWindow* window) override {
        // Posted messages wait for the dialog's loop, so both are handled after initialisation and
        // in this order.
        PostMessageA(HandleOf(window), WM_SYSCOMMAND, 0x13, 0);
        PostMessageA(HandleOf(window), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 1;
    }
    int32_t OnCommand(CDialogWindow*, int32_t id, int32_t) override {
        commands.push_back(id);
        return 0;
    }
    int32_t OnSysCommand(CDialogWindow*, int32_t command) override {
        sysCommands.push_back(command);
        // Windows uses the low four bits of a system command internally, so they are masked for
        // the comparison: 0x13 becomes 0x10. The list above keeps the unmasked value.
        return (command & 0xFFF0) == IDM_ABOUTBOX ? 1 : 0;
    }
    void OnDestroy(CDialogWindow*) override {}
};

TEST_F(Win32Renderer, SystemCloseIsCancelAndOtherSystemCommandsReachTheLogic) {
    SysCommandLogic logic;
    // The logic returns 0 for the close and again for the Cancel command that follows from it, so
    // the renderer's default ends the dialog.
    EXPECT_EQ(RunModalDialog(m_program.Get(), kAboutDialogTemplate, logic), kIdCancel);
    EXPECT_EQ(logic.sysCommands, (std::vector<int32_t>{0x13, kSysCommandClose}));
    EXPECT_EQ(logic.commands, (std::vector<int32_t>{kIdCancel}));
}

TEST_F(Win32Renderer, MissingResourceIsReportedNotShown) {
    SysCommandLogic logic;
    // Works on a copy, so the shared template keeps its real id for the other tests.
    DialogTemplate missing = kAboutDialogTemplate;
    missing.id = 4242;
    EXPECT_EQ(RunModalDialog(m_program.Get(), missing, logic), -1);
    EXPECT_NE(DialogFailureText().find("4242"), std::string::npos) << DialogFailureText();
    // OnInitDialog would have posted two system commands, so an empty list fits a dialog that
    // never started.
    EXPECT_TRUE(logic.sysCommands.empty());
}

TEST_F(Win32Renderer, PageWithoutParentIsNotMade) {
    PageLogic logic;
    EXPECT_EQ(CreatePageDialog(nullptr, m_plugin.Get(), tarvex::velnet::kServerPageTemplate,
                               nullptr, logic),
              nullptr);
}

} // namespace
