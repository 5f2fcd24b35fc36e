// Sealnet's configuration pages (kinds 3 and 4) on the in-memory dialog kit, against a key file in
// a directory of the test's own: initialisation from the configuration string and the settings,
// the key identifier, "Reload" and the no-key messages, "(re)Generate", GetConfigString (never an
// option word) and GetAddressText.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../platform/ScratchDirectory.h"
#include "SealKey.h"
#include "SealTestSupport.h"
#include "SealnetClientPage.h"
#include "SealnetPageTemplates.h"
#include "SealnetServerPage.h"
#include "VelnetPluginString.h"
#include "dialogkit/MemoryDialog.h"
#include "platform/LastError.h"
#include "platform/SystemErrorText.h"

namespace tarvex::sealnet {
namespace {

namespace fs = std::filesystem;
using dialogkit::CHeadlessDesktop;
using dialogkit::CMemoryDialog;

constexpr char kServerNoKey[] =
    "There is no key currently generated.\nTo perform generation press (re)Generate button,\n"
    "then copy sealnet.key from beside this plug-in to every client.";
constexpr char kClientNoKey[] =
    "There is no key currently installed.\nTo perform install press (re)Generate button on "
    "server side,\ncopy sealnet.key from server side beside this plug-in\nand press Reload.";
// MakeKey(0)'s identifier, as SealKeyTest derives it independently.
constexpr char kKeyZeroId[] = "0x89DE5033";

std::string IdText(uint32_t id) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
    return text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The key file "sealnet.key" of a scratch directory, as the module keeps the one beside the
// plug-in: the same file functions, another place.
class KeyFileIn : public SealnetKeyStore {
public:
    explicit KeyFileIn(std::string path) : m_path(std::move(path)) {}
    virtual ~KeyFileIn() = default;
    bool GenerateKey() override {
        SealKey key;
        bool ok = GenerateKeyFile(m_path, key);
        key.Clear();
        return ok;
    }
    bool StoredKeyId(uint32_t& id) const override {
        SealKey key;
        bool ok = LoadKeyFile(m_path, key);
        id = key.id;
        key.Clear();
        return ok;
    }
    void Store(const test::TestKey& key) const {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(key.bytes), sizeof key.bytes);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A key file whose generation fails as a failing disk would, with the system's error code 5.
class KeyFileThatCannotBeWritten final : public KeyFileIn {
public:
    using KeyFileIn::KeyFileIn;
    bool GenerateKey() override {
        platform::SetLastSystemError(5);
        return false;
    }
};

velnet::VelnetSettings DefaultSettings() {
    velnet::VelnetSettings settings;
    settings.serverPort = 3081;
    settings.clientPort = 3081;
    settings.clientHost = "localhost";
    return settings;
}

// A page made inside a host window of its own, with the clicks it posted run.
struct PageHost {
    explicit PageHost(bool server, bool generateFails = false)
        : keys(generateFails
                   ? std::unique_ptr<KeyFileIn>(
                         std::make_unique<KeyFileThatCannotBeWritten>(scratch.File(kKeyFileName)))
                   : std::make_unique<KeyFileIn>(scratch.File(kKeyFileName))) {
        page = server ? static_cast<CSealnetPage*>(CSealnetServerPage::New(settings, *keys))
                      : static_cast<CSealnetPage*>(CSealnetClientPage::New(settings, *keys));
    }
    CMemoryDialog* Create(const char* config) {
        host = desktop.Open(kSealnetServerPageTemplate, nullptr);
        DialogRect rect{10, 2, 43, 14};
        EXPECT_EQ(page->CreateInKitWindow(*host, &rect, config), 1);
        desktop.RunPosted();
        return host->Child(0);
    }
    std::string ConfigString() {
        velnet::CVelnetPluginString* text = velnet::CVelnetPluginString::New();
        text->SetText("untouched");
        int32_t result = page->GetConfigString(text);
        std::string value = result ? text->GetText() : "(0) " + std::string(text->GetText());
        text->Release();
        return value;
    }
    ~PageHost() {
        if (page) {
            page->DestroyPage();
            page->Release();
        }
    }

    platform::testing::ScratchDirectory scratch;
    velnet::VelnetSettings settings = DefaultSettings();
    std::unique_ptr<KeyFileIn> keys;
    CHeadlessDesktop desktop;
    std::unique_ptr<CMemoryDialog> host;
    CSealnetPage* page = nullptr;
};

// --- Initialisation, and the string that comes back untouched ---------------------------------

struct InitCase {
    const char* name;
    bool server;
    const char* config;
    bool key;         // the key file holds MakeKey(0)
    const char* host; // client page
    const char* port;
    const char* message; // null: none
    const char* back;    // what GetConfigString gives without an edit
};

class SealnetPageInitialisation : public ::testing::TestWithParam<InitCase> {};

TEST_P(SealnetPageInitialisation, FillsTheFieldsShowsTheKeyAndGivesTheStringBackWithoutOption) {
    const InitCase& c = GetParam();
    PageHost host(c.server);
    if (c.key) {
        host.keys->Store(test::MakeKey(0));
    }
    CMemoryDialog* page = host.Create(c.config);
    ASSERT_NE(page, nullptr);
    if (c.server) {
        EXPECT_EQ(page->Text(IDC_SEALNET_SERVER_PORT), c.port);
        EXPECT_EQ(page->IsItemEnabled(IDC_SEALNET_GENERATE), 1);
    } else {
        EXPECT_EQ(page->Text(IDC_SEALNET_CLIENT_HOST), c.host);
        EXPECT_EQ(page->Text(IDC_SEALNET_CLIENT_PORT), c.port);
        EXPECT_EQ(page->Find(IDC_SEALNET_GENERATE), nullptr);
    }
    // Every connection is sealed: no choice to make, and the key field is always in use.
    for (const auto& control : page->Controls()) {
        EXPECT_NE(control.Kind(), kDialogRadioButton) << control.text;
    }
    EXPECT_EQ(page->IsItemEnabled(IDC_SEALNET_KEY_ID), 1);
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), c.key ? kKeyZeroId : "");
    if (c.message) {
        ASSERT_EQ(host.desktop.messages.size(), 1u);
        EXPECT_EQ(host.desktop.messages[0].text, c.message);
        EXPECT_EQ(host.desktop.messages[0].caption, "Security");
        EXPECT_EQ(host.desktop.messages[0].type, kMessageOk | kMessageIconInformation);
    } else {
        EXPECT_TRUE(host.desktop.messages.empty());
    }
    EXPECT_EQ(host.ConfigString(), c.back);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SealnetPageInitialisation,
    ::testing::Values(
        InitCase{"ServerNullString", true, nullptr, true, "", "3081", nullptr, "3081"},
        InitCase{"ServerEmptyString", true, "", true, "", "3081", nullptr, "3081"},
        InitCase{"ServerOptionWordDropped", true, "4000;secureonly", true, "", "4000", nullptr,
                 "4000"},
        InitCase{"ServerWithoutKey", true, "4000", false, "", "4000", kServerNoKey, "4000"},
        InitCase{"ServerNegativeNumberAsUnsigned", true, "-1", true, "", "4294967295", nullptr,
                 "4294967295"},
        InitCase{"ClientNullString", false, nullptr, true, "localhost", "3081", nullptr,
                 "localhost:3081"},
        InitCase{"ClientOptionWordDropped", false, "myhost:4000;secureavail", true, "myhost",
                 "4000", nullptr, "myhost:4000"},
        InitCase{"ClientHostOnlyWithoutKey", false, "10.0.0.5", false, "10.0.0.5", "3081",
                 kClientNoKey, "10.0.0.5:3081"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- GetConfigString after edits -------------------------------------------------------------

struct StringCase {
    const char* name;
    bool server;
    const char* host;
    const char* port;
    const char* expected; // "(0) untouched": 0 and nothing written
};

class SealnetPageConfigString : public ::testing::TestWithParam<StringCase> {};

TEST_P(SealnetPageConfigString, BuildsTheStringFromTheFields) {
    const StringCase& c = GetParam();
    PageHost host(c.server);
    host.keys->Store(test::MakeKey(0));
    CMemoryDialog* page = host.Create(c.server ? "3081;secureonly" : "h:1;secureonly");
    ASSERT_NE(page, nullptr);
    if (c.server) {
        ASSERT_TRUE(page->TypeText(IDC_SEALNET_SERVER_PORT, c.port));
    } else {
        ASSERT_TRUE(page->TypeText(IDC_SEALNET_CLIENT_HOST, c.host));
        ASSERT_TRUE(page->TypeText(IDC_SEALNET_CLIENT_PORT, c.port));
    }
    EXPECT_EQ(host.ConfigString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SealnetPageConfigString,
    ::testing::Values(StringCase{"ServerPort", true, "", "4000", "4000"},
                      StringCase{"ServerEmptyPort", true, "", "", "(0) untouched"},
                      StringCase{"ServerPortBeyond32Bits", true, "", "99999999999", "0"},
                      StringCase{"ClientFull", false, "myhost", "4000", "myhost:4000"},
                      StringCase{"ClientEmptyHost", false, "", "4000", "(0) untouched"},
                      StringCase{"ClientEmptyPort", false, "myhost", "", "(0) untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The key: generate, reload ---------------------------------------------------------------

TEST(SealnetPage, GenerateWritesANewKeyFileAndShowsItsIdentifier) {
    PageHost host(true);
    CMemoryDialog* page = host.Create("3081");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(host.desktop.messages.size(), 1u) << "no key yet";

    ASSERT_TRUE(page->Click(IDC_SEALNET_GENERATE));
    std::vector<uint8_t> key = ReadFile(host.keys->Path());
    ASSERT_EQ(key.size(), 32u);
    uint32_t id = 0;
    ASSERT_TRUE(KeyIdentifier(key.data(), id));
    std::string first = page->Text(IDC_SEALNET_KEY_ID);
    EXPECT_EQ(first, IdText(id));
    EXPECT_EQ(host.desktop.messages.size(), 1u) << "no message when generation works";

    // Again: another key, and the field follows it.
    ASSERT_TRUE(page->Click(IDC_SEALNET_GENERATE));
    key = ReadFile(host.keys->Path());
    ASSERT_EQ(key.size(), 32u);
    ASSERT_TRUE(KeyIdentifier(key.data(), id));
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), IdText(id));
    EXPECT_NE(page->Text(IDC_SEALNET_KEY_ID), first);
    EXPECT_EQ(host.ConfigString(), "3081");
}

TEST(SealnetPage, FailedGenerationSaysWhyAndKeepsTheStoredKeysIdentifier) {
    PageHost host(true, true);
    host.keys->Store(test::MakeKey(0));
    CMemoryDialog* page = host.Create("3081");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Click(IDC_SEALNET_GENERATE));
    ASSERT_EQ(host.desktop.messages.size(), 1u);
    std::string reason = platform::GetSystemErrorText(5);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
        reason.pop_back();
    }
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(host.desktop.messages[0].text, "Error while generating the key:\n" + reason);
    EXPECT_EQ(host.desktop.messages[0].caption, "Security");
    EXPECT_EQ(host.desktop.messages[0].type, kMessageOk | kMessageIconError);
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), kKeyZeroId) << "the key file is unchanged";
}

TEST(SealnetPage, ReloadFollowsTheKeyFileCopiedInAndRemoved) {
    PageHost host(false);
    CMemoryDialog* page = host.Create("myhost:4000");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(host.desktop.messages.size(), 1u);
    EXPECT_EQ(host.desktop.messages[0].text, kClientNoKey);

    // The user copies the server's key in and presses Reload.
    host.keys->Store(test::MakeKey(0));
    ASSERT_TRUE(page->Click(IDC_SEALNET_RELOAD));
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), kKeyZeroId);
    EXPECT_EQ(host.desktop.messages.size(), 1u);

    // A file that is no key of this transport (Velnet's 16-byte key, say) is no key.
    std::ofstream(host.keys->Path(), std::ios::binary | std::ios::trunc) << "sixteen bytes...";
    ASSERT_TRUE(page->Click(IDC_SEALNET_RELOAD));
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), "") << "the old identifier is not left standing";
    ASSERT_EQ(host.desktop.messages.size(), 2u);
    EXPECT_EQ(host.desktop.messages[1].text, kClientNoKey);
    EXPECT_EQ(host.ConfigString(), "myhost:4000");
}

TEST(SealnetPage, TheClientPageHasNoGenerateCommand) {
    PageHost host(false);
    host.keys->Store(test::MakeKey(0));
    CMemoryDialog* page = host.Create("h:1");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(host.page->OnCommand(page, IDC_SEALNET_GENERATE, kNotifyClicked), 0);
    EXPECT_EQ(page->Text(IDC_SEALNET_KEY_ID), kKeyZeroId) << "the key file is unchanged";
    EXPECT_TRUE(host.desktop.messages.empty());
}

// --- GetAddressText --------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    bool server;
    const char* config;
    const char* expected;
};

class SealnetPageAddressText : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SealnetPageAddressText, WritesTheShortFormWithTheSettingsAsDefaults) {
    const AddressCase& c = GetParam();
    PageHost host(c.server);
    host.settings.serverPort = 3090;
    velnet::CVelnetPluginString* text = velnet::CVelnetPluginString::New();
    EXPECT_EQ(host.page->GetAddressText(c.config, text), 1);
    EXPECT_STREQ(text->GetText(), c.expected);
    text->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SealnetPageAddressText,
    ::testing::Values(AddressCase{"ServerPortAndOption", true, "4000;secureonly", "4000"},
                      AddressCase{"ServerNull", true, nullptr, "3090"},
                      AddressCase{"ServerEmpty", true, "", "3090"},
                      AddressCase{"ClientDefaultPort", false, "myhost:3081", "myhost"},
                      AddressCase{"ClientOtherPort", false, "myhost:4000", "myhost:4000"},
                      AddressCase{"ClientNull", false, nullptr, "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Life of the page object -------------------------------------------------------------------

TEST(SealnetPage, DestroyPageEndsTheWindowAndAReleaseWithAWindowLeftEndsItFirst) {
    PageHost host(true);
    ASSERT_NE(host.Create(nullptr), nullptr);
    EXPECT_EQ(host.page->DestroyPage(), 1);
    EXPECT_TRUE(host.host->Children().empty());
    EXPECT_EQ(host.page->DestroyPage(), 0) << "no window any more";
    EXPECT_EQ(host.ConfigString(), "(0) untouched");

    ASSERT_EQ(host.page->CreateInKitWindow(*host.host, nullptr, "5000"), 1);
    ASSERT_EQ(host.host->Children().size(), 1u);
    host.page->Release();
    host.page = nullptr;
    EXPECT_TRUE(host.host->Children().empty()) << "no window left with a freed handler";
}

} // namespace
} // namespace tarvex::sealnet
