// The configuration dialog's logic on the in-memory kit: service status and buttons, the about
// box, the plug-in list (search, load, initialise, read, finalise, sort, select), the hosted page
// and its tear-down, the data exchange on OK and what is stored; bad input in Network/.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/ScratchDirectory.h"
#include "FakeServiceSystem.h"
#include "ProductVersion.h"
#include "ServerApp.h"
#include "ServerDialog.h"
#include "SealnetKeyApi.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/MemoryDialog.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace {

namespace fs = std::filesystem;
using dialogkit::CHeadlessDesktop;
using dialogkit::CMemoryDialog;

// Drives the real CServerDialog through an in-memory window, with a fake service and a scratch
// Network directory in place of the system's. A test first places plug-in copies and stored
// settings, then calls Open, which builds the list and hosts a page, so later changes to the
// directory do not belong to that first pass. It then clicks, types or selects through the window
// and checks four places: the window's items, the desktop's messages, the stored settings and the
// events.log that the plug-in copies share. The last test hosts the real Velnet module instead of
// the fake one.
constexpr char kIncomplete[] = "You did not fill requered parameters of connection";

std::string Ext() {
    return tarvex::platform::DynamicLibrary::FileExtension();
}

// Resolved against the test program's own directory, not the working directory, so the tests can
// be started from anywhere.
std::string BinPath(const std::string& relative) {
    return (fs::path(tarvex::platform::ProgramFilePath()).parent_path() / relative).string();
}

// Binary mode keeps the bytes as they are for exact comparisons. A file that does not exist gives
// an empty string, so "no log" and "no settings" read as empty.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Stands in for the system's service control: tests set the flags directly and the dialog reads
// them through the interface. The counters count attempts, failed ones included.
struct FakeService final : CServiceOperations {
    bool installed = false;
    bool running = false;
    bool installWorks = true;
    int installs = 0;
    int uninstalls = 0;
    bool IsInstalled() override { return installed; }
    bool IsRunning() override { return running; }
    bool Install() override {
        ++installs;
        // A failed install leaves an existing installation in place: installed stays true if it
        // was, and stays false if it was not.
        installed = installed || installWorks;
        return installWorks;
    }
    bool Uninstall() override {
        ++uninstalls;
        // A running service refuses to be uninstalled; the attempt has already been counted.
        if (running) {
            return false;
        }
        installed = false;
        return true;
    }
};

// Holds what one test needs. Members are destroyed in reverse order of declaration: the window
// goes before the dialog that handles it, the dialog before the app and service it was given, and
// the scratch directory last.
class ServerDialogTest : public ::testing::Test {
protected:
    ServerDialogTest() : network(scratch.File("Network")), app(system, scratch.Path().string()) {
        fs::create_directories(network);
    }
    ~ServerDialogTest() override {
        // Finishing runs the dialog's tear-down while the dialog object still exists. The pointer
        // is null when a test opened nothing or has already reset it.
        if (window) {
            window->Finish();
        }
    }

    // A copy of the fake plug-in named file (extension added) with its identity beside it.
    std::string AddPlugin(const std::string& file, const std::string& name, uint32_t version,
                          int initResult = 1, int pageMode = 1) {
        std::string path = (fs::path(network) / (file + Ext())).string();
        fs::copy_file(BinPath("fakes/fake_ui_plugin" + Ext()), path);
        std::ofstream identity(path + ".txt");
        // The order and number bases are what the fake's InitializePlugin parses: name,
        // hexadecimal version, then two decimal numbers. std::hex is sticky, so std::dec must
        // follow it. Version 0x01020304 is written as 1020304 and read back with base 16.
        identity << name << "\n"
                 << std::hex << version << "\n"
                 << std::dec << initResult << "\n"
                 << pageMode << "\n";
        return path;
    }
    // Call it before Open: the dialog picks its entry and fills the first page from these two
    // values.
    void Store(const std::string& path, const std::string& config) {
        app.SetTransportPath(path);
        app.SetTransportConfig(config);
    }
    // Call it once per test, after the directory, service and settings are prepared. The window is
    // opened with a plain pointer to the dialog, which the fixture keeps alive.
    CMemoryDialog& Open() {
        dialog = std::make_unique<CServerDialog>(app, &service, network);
        window = desktop.Open(kServerDialogTemplate, dialog.get());
        return *window;
    }
    // Lines come in the order the calls happened, mixed across the copies because they append to
    // one log; each starts with the copy's file name.
    std::vector<std::string> Events() {
        std::vector<std::string> lines;
        std::istringstream text(ReadAll((fs::path(network) / "events.log").string()));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> texts;
        for (auto& entry : window->Find(IDC_PLUGIN_LIST)->entries) {
            texts.push_back(entry.text);
        }
        return texts;
    }
    // The hosted page is the window's first child, or null without one. Fetch it again after a
    // selection change, since the old page's window is destroyed then.
    CMemoryDialog* Page() { return window->Child(0); }
    std::string SettingsText() { return ReadAll(app.SettingsFile()); }

    // Declared first because network and app are built from its path in the constructor.
    tarvex::platform::testing::ScratchDirectory scratch;
    std::string network;
    FakeServiceSystem system;
    CServerApp app;
    FakeService service;
    CHeadlessDesktop desktop;
    std::unique_ptr<CServerDialog> dialog;
    std::unique_ptr<CMemoryDialog> window;
};

// --- Service status --------------------------------------------------------------------------

struct StatusCase {
    const char* name;
    bool installed;
    bool running;
    const char* text;
    // Install is offered while nothing is installed, uninstall while the service is installed but
    // stopped; a running service therefore disables both.
    bool installEnabled;
    bool uninstallEnabled;
};

class ServiceStatus : public ServerDialogTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ServiceStatus, TextAndButtonsFollowTheService) {
    const StatusCase& c = GetParam();
    // The state must be set before Open, as the dialog shows the status it finds while opening.
    service.installed = c.installed;
    service.running = c.running;
    CMemoryDialog& w = Open();
    EXPECT_EQ(w.Text(IDC_SERVICE_STATUS), c.text);
    EXPECT_EQ(w.IsItemEnabled(IDC_INSTALL), c.installEnabled ? 1 : 0);
    EXPECT_EQ(w.IsItemEnabled(IDC_UNINSTALL), c.uninstallEnabled ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, ServiceStatus,
    ::testing::Values(StatusCase{"NotInstalled", false, false, "Not installed", true, false},
                      StatusCase{"Stopped", true, false, "Installed, stopped", false, true},
                      StatusCase{"Running", true, true, "Installed, running", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerDialogTest, EnterOnTheFocusedInstallButtonInstallsAsInAWindowsDialog) {
    CMemoryDialog& w = Open();
    EXPECT_EQ(desktop.FocusId(), IDC_INSTALL) << "the first tab stop takes the focus";
    w.PressEnter();
    EXPECT_EQ(service.installs, 1);
    // Still open, so Enter went to the focused button and not to OK, the default button.
    EXPECT_FALSE(w.HasEnded());
}

TEST_F(ServerDialogTest, InstallAndUninstallRefreshTheStatusAlsoWhenTheyFail) {
    CMemoryDialog& w = Open();
    // Fails first, then succeeds in the same window, so the status has to be read anew after each
    // click rather than kept from opening.
    service.installWorks = false;
    ASSERT_TRUE(w.Click(IDC_INSTALL));
    EXPECT_EQ(service.installs, 1);
    EXPECT_EQ(w.Text(IDC_SERVICE_STATUS), "Not installed");
    EXPECT_TRUE(desktop.messages.empty()) << "a failure shows in the status only";
    service.installWorks = true;
    w.Click(IDC_INSTALL);
    EXPECT_EQ(w.Text(IDC_SERVICE_STATUS), "Installed, stopped");
    EXPECT_EQ(w.IsItemEnabled(IDC_UNINSTALL), 1);
    w.Click(IDC_UNINSTALL);
    EXPECT_EQ(w.Text(IDC_SERVICE_STATUS), "Not installed");
    EXPECT_EQ(w.IsItemEnabled(IDC_INSTALL), 1);
}

TEST_F(ServerDialogTest, TitleIconAndSystemMenuEntry) {
    CMemoryDialog& w = Open();
    ProductVersion version = ReadProductVersion();
    EXPECT_EQ(w.Title(), "Tarvex Server " + std::to_string(version.major) + "." +
                             std::to_string(version.minor) + "." + std::to_string(version.release));
    EXPECT_EQ(w.IconResource(), IDR_MAINFRAME);
    ASSERT_EQ(w.SystemMenu().size(), 1u);
    // 16 is 0x10, the lowest command that opens the about box in the tests below.
    EXPECT_EQ(w.SystemMenu()[0].first, 16);
    EXPECT_EQ(w.SystemMenu()[0].second, "&About Tarvex Server...");
}

// --- The about box ---------------------------------------------------------------------------

class AboutCommand : public ServerDialogTest, public ::testing::WithParamInterface<int32_t> {};

// The low four bits of a system command are reserved for the system's use, so 0x10 to 0x1F count
// as one command.
TEST_P(AboutCommand, CommandsSixteenToThirtyOneOpenTheAboutBox) {
    CMemoryDialog& w = Open();
    w.SysCommand(GetParam());
    ASSERT_EQ(desktop.modalRuns.size(), 1u);
    EXPECT_EQ(desktop.modalRuns[0].templateId, IDD_ABOUTBOX);
    EXPECT_EQ(desktop.modalRuns[0].title, "About Tarvex Server");
    EXPECT_EQ(desktop.modalRuns[0].texts[1], "Tarvex Server Version 1.0");
    EXPECT_FALSE(w.HasEnded());
}

// Both ends of the range and two values inside it; the next test takes 0x0F and 0x20, the
// neighbours just outside.
INSTANTIATE_TEST_SUITE_P(Dialog, AboutCommand, ::testing::Values(0x10, 0x11, 0x18, 0x1F));

TEST_F(ServerDialogTest, OtherSystemCommandsAreNotTheAboutBoxAndCloseIsCancel) {
    std::string path = AddPlugin("alpha", "Alpha", 0x01000000);
    CMemoryDialog& w = Open();
    w.SysCommand(0x20);
    w.SysCommand(0x0F);
    EXPECT_TRUE(desktop.modalRuns.empty());
    w.SysCommand(kSysCommandClose);
    EXPECT_TRUE(w.HasEnded());
    EXPECT_EQ(w.Result(), kIdCancel);
    // Nothing was stored beforehand, so a settings file could exist here only if Cancel had
    // written one.
    EXPECT_FALSE(fs::exists(app.SettingsFile())) << "Cancel stores nothing";
}

// --- The plug-in list ------------------------------------------------------------------------

TEST_F(ServerDialogTest, EntriesAreSortedAndTheStoredPathIsSelectedWhateverTheSearchOrder) {
    // "zeta" is found before or after "alpha"; its entry sorts first, the other's second.
    std::string zeta = AddPlugin("zeta", "Alpha transport", 0x01020304);
    // The file names sort opposite to the display names, so an order taken from the files would
    // fail below. Of version 0x0A0B0C0D the entry shows three bytes, 10.11.12, and leaves out the
    // last, 0x0D.
    std::string alpha = AddPlugin("alpha", "Beta transport", 0x0A0B0C0D);
    Store(alpha, "4000;stored");
    CMemoryDialog& w = Open();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Alpha transport ver.1.2.3",
                                                   "Beta transport ver.10.11.12"}));
    // The selection follows the stored path to its place after sorting: alpha's file is the second
    // entry, index 1.
    EXPECT_EQ(w.ListGetCurSel(IDC_PLUGIN_LIST), 1);
    EXPECT_EQ(dialog->PluginPath(), alpha);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Text(500), "4000;stored") << "the stored string goes to its plug-in's page";
    EXPECT_EQ(dialog->Config(), "") << "the page holds the configuration now";
}

TEST_F(ServerDialogTest, EveryPluginIsLoadedOnceForTheListThenTheChosenOneForItsPage) {
    AddPlugin("one", "One", 0x01000000);
    AddPlugin("two", "Two", 0x01000000);
    Open();
    std::vector<std::string> events = Events();
    // The length is asserted first because the fixed indices below would otherwise read past the
    // end.
    ASSERT_GE(events.size(), 6u);
    // The list's pass: each initialised and finalised once, in the search's order.
    EXPECT_EQ(events[0].substr(events[0].find(' ')), " Initialize");
    // The directory search has no fixed order, so the file name is cut off at the first blank and
    // just the event is compared.
    EXPECT_EQ(events[1].substr(events[1].find(' ')), " Finalize");
    EXPECT_EQ(events[2].substr(events[2].find(' ')), " Initialize");
    EXPECT_EQ(events[3].substr(events[3].find(' ')), " Finalize");
    // Nothing stored: the first entry, with an empty string and the page area in cells.
    EXPECT_EQ(events[4], "one" + Ext() + " Initialize");
    // CreatePage logs the string in brackets, then left, top, right and bottom.
    EXPECT_EQ(events[5], "one" + Ext() + " CreatePage [] 47,12,80,24");
    // No further event: the chosen plug-in stays initialised as long as its page is hosted.
    EXPECT_EQ(events.size(), 6u);
}

TEST_F(ServerDialogTest, AStoredPathMatchingNoEntrySelectsTheFirstAndDropsTheString) {
    AddPlugin("b", "Bravo", 0x01000000);
    AddPlugin("a", "Alpha", 0x01000000);
    // The path lies in the right directory, but no such file exists there, so the comparison with
    // the entries finds nothing.
    Store((fs::path(network) / ("gone" + Ext())).string(), "3081;secureonly");
    CMemoryDialog& w = Open();
    EXPECT_EQ(w.ListGetCurSel(IDC_PLUGIN_LIST), 0);
    // Alpha is first by name although it was added second.
    EXPECT_EQ(dialog->PluginPath(), (fs::path(network) / ("a" + Ext())).string());
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Text(500), "") << "the string belonged to another plug-in";
}

TEST_F(ServerDialogTest, ThePathComparisonIsExactLetterCaseIncluded) {
    std::string path = AddPlugin("b", "Bravo", 0x01000000);
    AddPlugin("a", "Alpha", 0x01000000);
    std::string otherCase = path;
    // Changes one letter of the extension, for example "b.so" to "b.sO". On a file system that
    // ignores case this still names the same file, yet it must not match.
    otherCase.back() = static_cast<char>(toupper(otherCase.back()));
    Store(otherCase, "3081");
    CMemoryDialog& w = Open();
    // Bravo would be index 1, so 0 shows that the fallback was taken and not a match.
    EXPECT_EQ(w.ListGetCurSel(IDC_PLUGIN_LIST), 0) << "Alpha: no entry matches exactly";
}

TEST_F(ServerDialogTest, APluginWhoseInitialisationFailsIsNeitherListedNorFinalised) {
    AddPlugin("good", "Good", 0x01000000);
    // The 0 is what this copy's InitializePlugin returns. It still logs "Initialize", so the check
    // below looks for its "Finalize" alone.
    AddPlugin("bad", "Bad", 0x01000000, 0);
    Open();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Good ver.1.0.0"});
    for (const std::string& event : Events()) {
        EXPECT_NE(event, "bad" + Ext() + " Finalize");
    }
}

TEST_F(ServerDialogTest, BadFilesInTheNetworkDirectoryAreLeftOutAndNothingFalseIsSaid) {
    std::string good = AddPlugin("good", "Good", 0x01000000);
    std::ofstream(fs::path(network) / ("empty" + Ext())).close();             // zero bytes
    fs::create_directories(fs::path(network) / ("folder" + Ext()));           // a directory
    std::ofstream(fs::path(network) / ("text" + Ext())) << "not a library\n"; // no library
    std::string locked = (fs::path(network) / ("locked" + Ext())).string();
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the E of ELF would become part of \x7f.
    std::ofstream(locked) << "\x7f"
                             "ELF garbage";
    fs::permissions(locked, fs::perms::none); // unreadable
    for (const char* variant : {"no_info", "no_object", "no_initialize", "no_finalize"}) {
        fs::copy_file(BinPath(std::string("fakes/fake_plugin_") + variant + Ext()),
                      fs::path(network) / (std::string(variant) + Ext())); // lacks an export
    }
    CMemoryDialog& w = Open();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Good ver.1.0.0"});
    EXPECT_EQ(w.ListGetCurSel(IDC_PLUGIN_LIST), 0);
    // Skipped files must not raise a message box; the good plug-in is still listed, selected and
    // given its page.
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_NE(Page(), nullptr);
    // Access is given back before the scratch directory is cleaned up.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(ServerDialogTest, ADamagedSettingsFileOpensTheDialogAndCancelLeavesItAlone) {
    AddPlugin("good", "Good", 0x01000000);
    const char head[] = "\xff\xfe[Gen\0eral\nTransport DLL path";
    // The explicit length keeps the zero byte inside "Gen\0eral"; a plain conversion from the
    // array would stop there. The subtracted 1 drops the terminator alone. A 5000-character line
    // and stray brackets follow.
    std::string damaged = std::string(head, sizeof head - 1) + std::string(5000, 'x') + "\n[[[=\n";
    std::ofstream(app.SettingsFile(), std::ios::binary) << damaged;
    CMemoryDialog& w = Open();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Good ver.1.0.0"});
    EXPECT_TRUE(desktop.messages.empty());
    w.PressEscape();
    EXPECT_TRUE(w.HasEnded());
    // The damaged bytes must come back unchanged, which is why the file was written and is read in
    // binary mode.
    EXPECT_EQ(SettingsText(), damaged);
}

TEST_F(ServerDialogTest, NoNetworkDirectoryLeavesTheListEmptyAndOkFailsSilently) {
    // Undoes what the fixture's constructor created, so the search has no directory to look in.
    fs::remove_all(network);
    CMemoryDialog& w = Open();
    EXPECT_TRUE(Entries().empty());
    // -1 is the list's answer for no selection.
    EXPECT_EQ(w.ListGetCurSel(IDC_PLUGIN_LIST), -1);
    EXPECT_FALSE(dialog->HasPlugin());
    w.Click(kIdOk);
    EXPECT_FALSE(w.HasEnded());
    EXPECT_TRUE(desktop.messages.empty());
    // A refused OK puts the focus on the plug-in list of the dialog itself, so the window is
    // compared as well as the item id.
    EXPECT_EQ(desktop.FocusWindow(), &w);
    EXPECT_EQ(desktop.FocusId(), IDC_PLUGIN_LIST);
}

// --- Selection change and tear-down ------------------------------------------------------------

TEST_F(ServerDialogTest, ReselectingTheHostedEntryDropsThePagesEdits) {
    std::string path = AddPlugin("alpha", "Alpha", 0x01000000);
    Store(path, "3081;stored");
    CMemoryDialog& w = Open();
    ASSERT_NE(Page(), nullptr);
    Page()->TypeText(500, "edited");
    // Index 0 is already selected; choosing it again still has to rebuild the page.
    ASSERT_TRUE(w.SelectListEntry(IDC_PLUGIN_LIST, 0));
    ASSERT_NE(Page(), nullptr);
    // Neither the typed text nor "3081;stored" comes back: the stored string was handed to the
    // first page and is gone from the dialog.
    EXPECT_EQ(Page()->Text(500), "") << "the new page shows its defaults";
    std::vector<std::string> events = Events();
    // Counted from the end, since the list's pass and the first page have logged before. The old
    // page is destroyed and released before its plug-in is finalised, and the plug-in is
    // initialised again before the new page is created.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[events.size() - 5], "alpha" + Ext() + " DestroyPage");
    EXPECT_EQ(events[events.size() - 4], "alpha" + Ext() + " PageRelease");
    EXPECT_EQ(events[events.size() - 3], "alpha" + Ext() + " Finalize");
    EXPECT_EQ(events[events.size() - 2], "alpha" + Ext() + " Initialize");
    EXPECT_EQ(events[events.size() - 1], "alpha" + Ext() + " CreatePage [] 47,12,80,24");
}

TEST_F(ServerDialogTest, ChangingThePluginEmptiesTheStringAndCancelStoresNothing) {
    std::string a = AddPlugin("a", "Alpha", 0x01000000);
    std::string b = AddPlugin("b", "Bravo", 0x01000000);
    Store(a, "3081;secureavail");
    // Taken after Store and before Open, so any write by the dialog would show as a difference at
    // the end.
    std::string before = SettingsText();
    CMemoryDialog& w = Open();
    w.SelectListEntry(IDC_PLUGIN_LIST, 1);
    EXPECT_EQ(dialog->PluginPath(), b);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Text(500), "");
    // Gives the page a complete string, so that what keeps it out of the settings is Cancel and
    // not an empty field.
    Page()->TypeText(500, "9999");
    w.Click(kIdCancel);
    EXPECT_TRUE(w.HasEnded());
    EXPECT_EQ(w.Result(), kIdCancel);
    EXPECT_EQ(SettingsText(), before);
}

TEST_F(ServerDialogTest, TheDialogsEndTearsThePageAndPluginDown) {
    AddPlugin("alpha", "Alpha", 0x01000000);
    Open();
    window->Finish();
    // Leaves the pointer null, so the fixture's destructor does not finish the window a second
    // time.
    window.reset();
    std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 3u);
    // The page's code lives in the plug-in, so the page must be destroyed and released before
    // Finalize.
    EXPECT_EQ(events[events.size() - 3], "alpha" + Ext() + " DestroyPage");
    EXPECT_EQ(events[events.size() - 2], "alpha" + Ext() + " PageRelease");
    EXPECT_EQ(events[events.size() - 1], "alpha" + Ext() + " Finalize");
    // The dialog object outlives its window and can still be asked; it must have let go of the
    // plug-in by now.
    EXPECT_FALSE(dialog->HasPlugin());
}

// --- OK --------------------------------------------------------------------------------------

TEST_F(ServerDialogTest, OkStoresThePathAndThePagesString) {
    std::string path = AddPlugin("alpha", "Alpha", 0x01000000);
    CMemoryDialog& w = Open();
    // The fake page returns its field's text as the configuration string, so this exact text must
    // reach the settings.
    Page()->TypeText(500, "3081;secureavail");
    // Enter in the page's field presses the dialog's default button.
    Page()->SetItemFocus(500);
    w.PressEnter();
    EXPECT_TRUE(w.HasEnded());
    EXPECT_EQ(w.Result(), kIdOk);
    // Read back through the app, which shows that path and string were stored together for the
    // same plug-in.
    EXPECT_EQ(app.GetTransportPath(), path);
    EXPECT_EQ(app.GetTransportConfig(), "3081;secureavail");
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(ServerDialogTest, AnIncompletePageGetsTheMessageOncePerOkAndNothingIsStored) {
    AddPlugin("alpha", "Alpha", 0x01000000);
    CMemoryDialog& w = Open();
    // The field was never filled, so the page's GetConfigString returns 0 and OK has no string to
    // store. The second click shows that the first refusal left the dialog usable.
    w.Click(kIdOk);
    w.Click(kIdOk);
    EXPECT_FALSE(w.HasEnded());
    ASSERT_EQ(desktop.messages.size(), 2u);
    EXPECT_EQ(desktop.messages[0].text, kIncomplete);
    EXPECT_EQ(desktop.messages[0].type, kMessageOk);
    EXPECT_EQ(desktop.FocusId(), IDC_PLUGIN_LIST);
    EXPECT_FALSE(fs::exists(app.SettingsFile()));
}

struct NoPageCase {
    const char* name;
    int pageMode; // 0: the plug-in gives no page; 2: CreatePage fails
    // Whether the settings name this plug-in and hold a string for it before the dialog opens.
    bool storedForIt;
    bool stored; // OK stores (the held string) or fails without a message
};

class WithoutPage : public ServerDialogTest, public ::testing::WithParamInterface<NoPageCase> {};

// Without a page to ask, the dialog keeps the string it read from the settings. OK saves that
// string if there was one, and otherwise stays open without a message.
TEST_P(WithoutPage, OkStoresTheHeldStringOnlyWhenTheSettingsHadOneForThisPlugin) {
    const NoPageCase& c = GetParam();
    std::string path = AddPlugin("alpha", "Alpha", 0x01000000, 1, c.pageMode);
    if (c.storedForIt) {
        Store(path, "3081;kept");
    }
    CMemoryDialog& w = Open();
    // Both modes must look alike from here: a plug-in whose CreatePage fails stays selected but
    // counts as having no page.
    EXPECT_FALSE(dialog->HasPage());
    EXPECT_TRUE(dialog->HasPlugin());
    w.Click(kIdOk);
    // Path and string already have these values in the stored cases, so the dialog's ending is
    // what tells acceptance from refusal.
    EXPECT_EQ(w.HasEnded(), c.stored);
    EXPECT_TRUE(desktop.messages.empty());
    if (c.stored) {
        EXPECT_EQ(app.GetTransportConfig(), "3081;kept");
        EXPECT_EQ(app.GetTransportPath(), path);
    } else {
        EXPECT_FALSE(fs::exists(app.SettingsFile()));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialog, WithoutPage,
                         ::testing::Values(NoPageCase{"NoPageStored", 0, true, true},
                                           NoPageCase{"NoPageNothingStored", 0, false, false},
                                           NoPageCase{"CreateFailsStored", 2, true, true},
                                           NoPageCase{"CreateFailsNothingStored", 2, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerDialogTest, SettingsThatCannotBeWrittenKeepTheDialogOpenAndSaySo) {
    AddPlugin("alpha", "Alpha", 0x01000000);
    CMemoryDialog& w = Open();
    Page()->TypeText(500, "3081");
    // A directory where the settings file should be: no write can succeed.
    fs::create_directories(app.SettingsFile());
    // The directory was put there after Open, so reading the settings was not disturbed and the
    // failure comes from the write alone.
    w.Click(kIdOk);
    EXPECT_FALSE(w.HasEnded());
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text,
              "The settings could not be written to " + app.SettingsFile() + ".");
    // The error icon sets this apart from the message for an incomplete page, which has the plain
    // OK type.
    EXPECT_EQ(desktop.messages[0].type, kMessageOk | kMessageIconError);
}

} // namespace

namespace {

// The real plug-in and cipher library in the Network directory: its page hosted in the dialog.
TEST_F(ServerDialogTest, VelnetsOwnPageStoresPortAndSecurityChoice) {
    // The extension serves as the platform test: .dll means a Windows build.
    if (Ext() == std::string(".dll")) {
        GTEST_SKIP()
            << "Velnet's page is a Win32 child dialog there; the Wine dialog suite runs it";
    }
    std::string velnet = (fs::path(network) / ("Velnet" + Ext())).string();
    fs::copy_file(BinPath("Network/Velnet" + Ext()), velnet);
    // The cipher library is copied beside the plug-in but must not appear as an entry: the list
    // below holds Velnet alone.
    fs::copy_file(BinPath("Network/kestrel" + Ext()), fs::path(network) / ("kestrel" + Ext()));
    CMemoryDialog& w = Open();
    EXPECT_EQ(Entries(), std::vector<std::string>{"TCP/IP module ver.1.0.3"});
    ASSERT_NE(Page(), nullptr);
    // Nothing is stored in this test, so these are the page's own defaults: port 3081, and choice
    // 1007 checked.
    EXPECT_EQ(Page()->Text(1001), "3081");
    EXPECT_EQ(Page()->IsItemChecked(1007), 1);
    // This choice needs a key, so clicking it brings a message box from the plug-in's page.
    ASSERT_TRUE(Page()->Click(1008));
    ASSERT_EQ(desktop.messages.size(), 1u) << "no key in this Network directory";
    EXPECT_EQ(desktop.messages[0].caption, "Security");
    w.Click(kIdOk);
    EXPECT_TRUE(w.HasEnded());
    EXPECT_EQ(app.GetTransportPath(), velnet);
    // The page joins the port and the security option with a semicolon. The refused choice leaves
    // no trace in the string.
    EXPECT_EQ(app.GetTransportConfig(), "3081;secureavail");
}

// The sealed plug-in alone in the Network directory: its page hosted in the dialog, its key made
// beside it by "(re)Generate", and the string it gives without a security option.
TEST_F(ServerDialogTest, SealnetsOwnPageMakesTheKeyBesideThePluginAndStoresThePort) {
    if (Ext() == std::string(".dll")) {
        GTEST_SKIP()
            << "Sealnet's page is a Win32 child dialog there; the Wine dialog suite runs it";
    }
    std::string sealnet = (fs::path(network) / ("Sealnet" + Ext())).string();
    fs::copy_file(BinPath("Network/Sealnet" + Ext()), sealnet);
    Store(sealnet, "3081;secureonly");
    CMemoryDialog& w = Open();
    EXPECT_EQ(Entries(), std::vector<std::string>{"Sealed TCP module ver.1.0.0"});
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->Text(1001), "3081");
    ASSERT_EQ(desktop.messages.size(), 1u) << "no key in this Network directory";
    EXPECT_EQ(desktop.messages[0].caption, "Security");
    EXPECT_EQ(Page()->Text(1000), "");

    ASSERT_TRUE(Page()->Click(1005));
    std::string keyFile = (fs::path(network) / "sealnet.key").string();
    EXPECT_EQ(ReadAll(keyFile).size(), 32u);
    std::string shown = Page()->Text(1000);
    EXPECT_EQ(desktop.messages.size(), 1u) << desktop.messages.back().text;
    ASSERT_TRUE(Page()->TypeText(1001, "4000"));
    w.Click(kIdOk);
    EXPECT_TRUE(w.HasEnded());
    EXPECT_EQ(app.GetTransportPath(), sealnet);
    EXPECT_EQ(app.GetTransportConfig(), "4000");

    // The identifier shown is the one the plug-in's key export reads from the file.
    auto plugin = tarvex::platform::DynamicLibrary::LoadFromPath(sealnet);
    auto getId =
        reinterpret_cast<PFN_SealnetGetKeyID>(plugin.FindExport(SEALNET_EXPORT_GET_KEY_ID));
    ASSERT_NE(getId, nullptr);
    uint32_t id = 0;
    ASSERT_EQ(getId(&id), 1);
    char expected[16];
    snprintf(expected, sizeof expected, "0x%08X", static_cast<unsigned>(id));
    EXPECT_EQ(shown, expected);
}

} // namespace
