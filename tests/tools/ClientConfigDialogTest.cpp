// TarvexQuery --configure's dialog logic on the in-memory kit: the real Velnet's client page hosted
// in the host dialog (where the page can live in the kit's windows: Linux; under Wine the real
// Win32 dialog is driven by the Wine dialog suite), OK and its message, Cancel, and a plug-in
// without a client page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "ClientConfigDialog.h"
#include "ClientConfigTemplate.h"
#include "PluginModule.h"
#include "ScratchDirectory.h"
#include "dialogkit/MemoryDialog.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace {

namespace fs = std::filesystem;
using dialogkit::CHeadlessDesktop;
using dialogkit::CMemoryDialog;

constexpr int32_t kHost = 1003;
constexpr int32_t kPort = 1004;

std::string Ext() {
    return tarvex::platform::DynamicLibrary::FileExtension();
}

std::string BinPath(const std::string& relative) {
    return (fs::path(tarvex::platform::ProgramFilePath()).parent_path() / relative).string();
}

// The page can be hosted by the in-memory kit where a page's parent is the kit's window interface.
bool PagesLiveInTheKit() {
    return std::is_same_v<NativeParentWindow, CDialogWindow*>;
}

class ClientConfigDialogTest : public ::testing::Test {
protected:
    // Binds a copy of a built plug-in (without a cipher library beside it: plain connections only).
    void Bind(const std::string& built) {
        std::string copy = (m_scratch.Path() / ("plugin" + Ext())).string();
        fs::copy_file(BinPath(built), copy);
        ASSERT_EQ(m_plugin.Bind(copy), CPluginModule::BindResult::Bound) << built;
    }
    CMemoryDialog& Open(const std::string& initial) {
        m_dialog = std::make_unique<CClientConfigDialog>(m_plugin, initial);
        m_window = m_desktop.Open(kClientConfigTemplate, m_dialog.get());
        m_desktop.RunPosted();
        return *m_window;
    }
    void TearDown() override {
        if (m_window) {
            m_window->Finish(); // the page goes before the plug-in is finalised
        }
        m_window.reset();
        m_dialog.reset();
        m_plugin.Finalize();
    }

    tarvex::platform::testing::ScratchDirectory m_scratch;
    CPluginModule m_plugin;
    CHeadlessDesktop m_desktop;
    std::unique_ptr<CClientConfigDialog> m_dialog;
    std::unique_ptr<CMemoryDialog> m_window;
};

struct OkCase {
    const char* name;
    const char* initial;
    const char* printed;
};

class ClientConfigOk : public ClientConfigDialogTest,
                       public ::testing::WithParamInterface<OkCase> {};

TEST_P(ClientConfigOk, OkTakesThePagesString) {
    if (!PagesLiveInTheKit()) {
        GTEST_SKIP() << "Velnet's page needs a Win32 parent here; the Wine dialog suite drives it";
    }
    Bind("Network/Velnet" + Ext());
    CMemoryDialog& window = Open(GetParam().initial);
    ASSERT_EQ(window.Children().size(), 1u) << "the client page is hosted";
    window.PressEnter();
    EXPECT_TRUE(window.HasEnded());
    EXPECT_EQ(window.Result(), kIdOk);
    EXPECT_EQ(m_dialog->Config(), GetParam().printed);
    EXPECT_TRUE(m_desktop.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Strings, ClientConfigOk,
    ::testing::Values(OkCase{"NoStringGivesTheDefaults", "", "localhost:3081"},
                      OkCase{"HostAndPort", "myhost:4000", "myhost:4000"},
                      OkCase{"HostAlone", "myhost", "myhost:3081"},
                      // Without the cipher library only the plain form can come out.
                      OkCase{"SecureWithoutCipher", "myhost:4000;secureavail", "myhost:4000"}),
    [](const ::testing::TestParamInfo<OkCase>& info) { return info.param.name; });

TEST_F(ClientConfigDialogTest, EmptyHostIsSaidOncePerOkAndCancelTakesNothing) {
    if (!PagesLiveInTheKit()) {
        GTEST_SKIP() << "Velnet's page needs a Win32 parent here; the Wine dialog suite drives it";
    }
    Bind("Network/Velnet" + Ext());
    CMemoryDialog& window = Open("myhost:4000");
    CMemoryDialog* page = window.Child(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Text(kHost), "myhost");
    EXPECT_EQ(page->Text(kPort), "4000");
    ASSERT_TRUE(page->TypeText(kHost, ""));
    window.PressEnter();
    window.PressEnter();
    EXPECT_FALSE(window.HasEnded());
    ASSERT_EQ(m_desktop.messages.size(), 2u);
    EXPECT_EQ(m_desktop.messages[0].text, "You did not fill requered parameters of connection");
    window.PressEscape();
    EXPECT_TRUE(window.HasEnded());
    EXPECT_EQ(window.Result(), kIdCancel);
    EXPECT_EQ(m_dialog->Config(), "");
}

TEST_F(ClientConfigDialogTest, PluginWithoutClientPageEndsAtOnce) {
    Bind("fakes/fake_ui_plugin" + Ext());
    CMemoryDialog& window = Open("");
    EXPECT_TRUE(window.HasEnded());
    EXPECT_TRUE(window.Children().empty());
    EXPECT_EQ(m_dialog->Config(), "");
}

} // namespace
