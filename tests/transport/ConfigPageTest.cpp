// The configuration pages (kinds 3 and 4) on the in-memory dialog kit: initialisation from the
// configuration string and the settings, the cipher library present or not, the key field, the
// three messages, "(re)Generate", GetConfigString and GetAddressText.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CipherLibrary.h"
#include "PageTemplates.h"
#include "PluginHarness.h"
#include "VelnetClientPage.h"
#include "VelnetPluginString.h"
#include "VelnetServerPage.h"
#include "dialogkit/MemoryDialog.h"
#include "platform/DynamicLibrary.h"

namespace tarvex::velnet {
namespace {

namespace fs = std::filesystem;
using dialogkit::CHeadlessDesktop;
using dialogkit::CMemoryDialog;

// Compared with the page's message as a whole string, so any change of wording or line break on
// either side fails the rows that expect it.
constexpr char kServerNoKey[] =
    "There is no key currenly generated.\nTo perform generation press (re)Generate button.";
constexpr char kClientNoKey[] =
    "There is no key currenly installed.\nTo perform install press (re)Generate button on "
    "server side\nand copy key from server side to client.";

// What lies beside the plug-in path when the page binds: no library (kNone), the built library
// with a key file (kKeyed), the keyless fake (kKeyless), or the built library without a key file
// (kRealWithoutKey). The first leaves the secure choices disabled; the last makes a secure choice
// report the missing key.
enum class Cipher { kNone, kKeyed, kKeyless, kRealWithoutKey };

// Sixteen bytes, the size the generation test also expects of a new kestrel.key. CipherBinding
// writes them to disk for kKeyed, and KeyIdText turns the same bytes into the text the key field
// should hold.
const std::vector<uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The expected identifier is worked out here from the key bytes and not asked of the page: their
// CRC-32 as eight upper-case hex digits with leading zeros. "0x", eight digits and the terminator
// take 11 of the 16 bytes.
std::string KeyIdText(const std::vector<uint8_t>& key) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(velnet_test::Crc32(key)));
    return text;
}

// A directory with the cipher library the case asks for; the page binds it as the plug-in would.
class CipherBinding {
public:
    // The files have to be in place before Bind at the end, since that is when the library is
    // looked for. Bind gets the path of a Velnet file that is not created; the path only says
    // which directory to look in. For kNone the source stays empty and nothing is copied.
    explicit CipherBinding(Cipher kind) : m_directory(velnet_test::MakeTempDirectory("page")) {
        std::string ext = platform::DynamicLibrary::FileExtension();
        std::string bin = velnet_test::BinDirectory();
        std::string source;
        if (kind == Cipher::kKeyed || kind == Cipher::kRealWithoutKey) {
            source = bin + "Network/kestrel" + ext;
        } else if (kind == Cipher::kKeyless) {
            source = bin + "velnet-fakes/velnet_fake_kestrel_keyless" + ext;
        }
        if (!source.empty()) {
            fs::copy_file(source, m_directory + "kestrel" + ext);
        }
        if (kind == Cipher::kKeyed) {
            velnet_test::WriteFile(m_directory + "kestrel.key", kKey);
        }
        cipher.Bind(m_directory + "Velnet" + ext);
    }
    // Unbind comes first because Windows refuses to delete a library file that is still loaded.
    // The error_code overload keeps a failed clean-up from throwing, which would end the program
    // inside a destructor.
    ~CipherBinding() {
        cipher.Unbind();
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }
    const std::string& Directory() const { return m_directory; }

    CipherLibrary cipher;

private:
    std::string m_directory;
};

// The defaults behind many expected values in the tables: a row with a null or empty string
// expects port 3081 and, on the client page, "localhost". A change here has to be carried into
// those rows.
VelnetSettings DefaultSettings() {
    VelnetSettings settings;
    settings.serverPort = 3081;
    settings.clientPort = 3081;
    settings.clientHost = "localhost";
    return settings;
}

// Owns everything one page needs. Members are destroyed in reverse order, so the host window goes
// before the desktop and the cipher binding goes last, after the destructor body has ended the
// page that was created with it.
struct PageHost {
    explicit PageHost(Cipher kind) : binding(kind) {}
    // The page made inside a host window of its own, and the clicks it posted run.
    CMemoryDialog* Create(bool server, const char* config) {
        // Both kinds of page get a host opened from the server template; it serves only as the
        // parent, and the page's own dialog is its first child. The casts are needed because the
        // two New calls yield different pointer types, for which the conditional operator finds no
        // common type.
        host = desktop.Open(kServerPageTemplate, nullptr);
        page = server ? static_cast<CVelnetPage*>(CVelnetServerPage::New(settings, binding.cipher))
                      : static_cast<CVelnetPage*>(CVelnetClientPage::New(settings, binding.cipher));
        DialogRect rect{10, 2, 43, 14};
        EXPECT_EQ(page->CreateInKitWindow(*host, &rect, config), 1);
        // Initialisation posts its security choice as a click. Without this call the tests would
        // see the page before the choice has enabled the fields, read the key or shown a message.
        desktop.RunPosted();
        return host->Child(0);
    }
    // The text is filled beforehand so that a failure shows two things at once: "(0) untouched"
    // means that 0 was returned and nothing was written, while other text behind "(0) " would
    // reveal a write despite the failure. The value is copied out before the string object is
    // released.
    std::string ConfigString() {
        CVelnetPluginString* text = CVelnetPluginString::New();
        text->SetText("untouched");
        int32_t result = page->GetConfigString(text);
        std::string value = result ? text->GetText() : "(0) " + std::string(text->GetText());
        text->Release();
        return value;
    }
    // A test that releases the page itself must set the pointer to null, or this would use it
    // again. A second DestroyPage is harmless: it returns 0 once the window is gone.
    ~PageHost() {
        if (page) {
            page->DestroyPage();
            page->Release();
        }
    }

    CipherBinding binding;
    VelnetSettings settings = DefaultSettings();
    CHeadlessDesktop desktop;
    std::unique_ptr<CMemoryDialog> host;
    CVelnetPage* page = nullptr;
};

// --- Initialisation ----------------------------------------------------------------------------

struct InitCase {
    // Here, checked is the state after the posted click, not what the string asked for:
    // "5000;secureonly" without a library ends at IDC_PLAIN. The host is compared only for client
    // rows, so server rows leave it empty.
    const char* name;
    bool server;
    const char* config;
    Cipher cipher;
    const char* host; // client page
    const char* port;
    int32_t checked;
    bool secureEnabled;
    bool keyShown;       // the key field holds the key's identifier
    const char* message; // null: none
};

class PageInitialisation : public ::testing::TestWithParam<InitCase> {};

TEST_P(PageInitialisation, FillsTheFieldsAndRunsTheChoiceAsAClick) {
    const InitCase& c = GetParam();
    PageHost host(c.cipher);
    CMemoryDialog* page = host.Create(c.server, c.config);
    ASSERT_NE(page, nullptr);
    if (c.server) {
        EXPECT_EQ(page->Text(IDC_SERVER_PORT), c.port);
    } else {
        EXPECT_EQ(page->Text(IDC_CLIENT_HOST), c.host);
        EXPECT_EQ(page->Text(IDC_CLIENT_PORT), c.port);
    }
    // The loop also proves that the other two buttons are off, so a page that checked a second
    // choice would fail.
    for (int32_t id : {IDC_PLAIN, IDC_SECURE_AVAIL, IDC_SECURE_ONLY}) {
        EXPECT_EQ(page->IsItemChecked(id), id == c.checked ? 1 : 0) << id;
    }
    EXPECT_EQ(page->IsItemEnabled(IDC_SECURE_AVAIL), c.secureEnabled ? 1 : 0);
    EXPECT_EQ(page->IsItemEnabled(IDC_SECURE_ONLY), c.secureEnabled ? 1 : 0);
    // Two separate conditions are checked: the secure buttons depend on the library being bound,
    // the key field and the generate button on a secure choice being active. With kKeyed and an
    // empty string the buttons are enabled, yet the key field is disabled and blank although a key
    // exists.
    bool secure = c.checked != IDC_PLAIN;
    EXPECT_EQ(page->IsItemEnabled(IDC_KEY_ID), secure ? 1 : 0);
    EXPECT_EQ(page->Text(IDC_KEY_ID), c.keyShown ? KeyIdText(kKey) : "");
    if (c.server) {
        EXPECT_EQ(page->IsItemEnabled(IDC_GENERATE), secure ? 1 : 0);
    }
    if (c.message) {
        // Fatal on purpose: with no message, the reads of element 0 below would go past the end of
        // the list.
        ASSERT_EQ(host.desktop.messages.size(), 1u);
        EXPECT_EQ(host.desktop.messages[0].text, c.message);
        EXPECT_EQ(host.desktop.messages[0].caption, "Security");
        EXPECT_EQ(host.desktop.messages[0].type, kMessageOk | kMessageIconInformation);
    } else {
        EXPECT_TRUE(host.desktop.messages.empty());
    }
}

// The port is shown as an unsigned 32-bit number, so "-1" appears as 2^32 - 1 = 4294967295. The
// missing-key message is expected just where the library is bound, a secure choice is asked for
// and no key file exists; without the library the page falls back to plain silently.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageInitialisation,
    ::testing::Values(
        InitCase{"ServerNullString", true, nullptr, Cipher::kKeyed, "", "3081", IDC_PLAIN, true,
                 false, nullptr},
        InitCase{"ServerEmptyString", true, "", Cipher::kKeyed, "", "3081", IDC_PLAIN, true, false,
                 nullptr},
        InitCase{"ServerSecureAvailWithKey", true, "4000;secureavail", Cipher::kKeyed, "", "4000",
                 IDC_SECURE_AVAIL, true, true, nullptr},
        InitCase{"ServerSecureOnlyWithoutKey", true, "3081;secureonly", Cipher::kRealWithoutKey, "",
                 "3081", IDC_SECURE_ONLY, true, false, kServerNoKey},
        InitCase{"ServerNoCipherLibrary", true, "5000;secureonly", Cipher::kNone, "", "5000",
                 IDC_PLAIN, false, false, nullptr},
        InitCase{"ServerNegativeNumberAsUnsigned", true, "-1", Cipher::kNone, "", "4294967295",
                 IDC_PLAIN, false, false, nullptr},
        InitCase{"ClientNullString", false, nullptr, Cipher::kKeyed, "localhost", "3081", IDC_PLAIN,
                 true, false, nullptr},
        InitCase{"ClientHostAndPort", false, "myhost:4000;secureavail", Cipher::kKeyed, "myhost",
                 "4000", IDC_SECURE_AVAIL, true, true, nullptr},
        InitCase{"ClientHostOnly", false, "10.0.0.5;secureonly", Cipher::kRealWithoutKey,
                 "10.0.0.5", "3081", IDC_SECURE_ONLY, true, false, kClientNoKey},
        InitCase{"ClientNoCipherLibrary", false, "h:1;secureavail", Cipher::kNone, "h", "1",
                 IDC_PLAIN, false, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Clicks and key generation ---------------------------------------------------------------

TEST(ConfigPage, SecureOnlyAfterSecureAvailKeepsTheKeyAndPlainClearsIt) {
    PageHost host(Cipher::kKeyed);
    CMemoryDialog* page = host.Create(true, "3081;secureavail");
    ASSERT_NE(page, nullptr);
    // A planted text that no key yields: if the click merely left the field alone, "stale" would
    // remain and the next comparison would fail.
    page->SetItemText(IDC_KEY_ID, "stale");
    page->Click(IDC_SECURE_ONLY);
    EXPECT_EQ(page->IsItemEnabled(IDC_KEY_ID), 1);
    EXPECT_EQ(page->Text(IDC_KEY_ID), KeyIdText(kKey)) << "the identifier is read again";
    page->Click(IDC_PLAIN);
    EXPECT_EQ(page->IsItemEnabled(IDC_KEY_ID), 0);
    EXPECT_EQ(page->IsItemEnabled(IDC_GENERATE), 0);
    EXPECT_EQ(page->Text(IDC_KEY_ID), "");
    EXPECT_TRUE(host.desktop.messages.empty());
}

TEST(ConfigPage, GenerateWritesANewKeyAndShowsItsIdentifier) {
    PageHost host(Cipher::kRealWithoutKey);
    CMemoryDialog* page = host.Create(true, "3081;secureonly");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(host.desktop.messages.size(), 1u) << "no key yet";
    ASSERT_TRUE(page->Click(IDC_GENERATE));
    // Binary mode matters on Windows, where text mode would change some byte values while reading.
    // The identifier is then computed from the bytes on disk, so the test fails if the page shows
    // a key other than the one it stored.
    std::ifstream file(host.binding.Directory() + "kestrel.key", std::ios::binary);
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> key((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(page->Text(IDC_KEY_ID), KeyIdText(key));
    EXPECT_EQ(host.desktop.messages.size(), 1u) << "no message when generation works";
}

// Two messages are expected: the first comes from the posted secureavail click during creation,
// the second, at index 1, from the failed generation. The identifier planted in the field shows
// that the failure clears it.
TEST(ConfigPage, FailedGenerationSaysSoAndClearsTheKeyField) {
    PageHost host(Cipher::kKeyless);
    CMemoryDialog* page = host.Create(true, "3081;secureavail");
    ASSERT_NE(page, nullptr);
    page->SetItemText(IDC_KEY_ID, "0x12345678");
    ASSERT_TRUE(page->Click(IDC_GENERATE));
    ASSERT_EQ(host.desktop.messages.size(), 2u);
    EXPECT_EQ(host.desktop.messages[1].text, "Error while generate key");
    EXPECT_EQ(host.desktop.messages[1].caption, "Security");
    EXPECT_EQ(host.desktop.messages[1].type, kMessageOk | kMessageIconError);
    EXPECT_EQ(page->Text(IDC_KEY_ID), "");
    EXPECT_EQ(page->IsItemChecked(IDC_SECURE_AVAIL), 1) << "the secure choice stays";
}

TEST(ConfigPage, TheClientPageHasNoGenerateCommand) {
    PageHost host(Cipher::kKeyless);
    CMemoryDialog* page = host.Create(false, "h:1");
    ASSERT_NE(page, nullptr);
    // Hands the command straight to the page's handler, where 0 means not handled. The keyless
    // library would make an attempted generation fail with a message, so the empty list shows that
    // none was tried.
    EXPECT_EQ(host.page->OnCommand(page, IDC_GENERATE, kNotifyClicked), 0);
    EXPECT_TRUE(host.desktop.messages.empty());
}

// --- GetConfigString -------------------------------------------------------------------------

struct StringCase {
    // Host and port are typed into the fields after creation, and the choice is made by a click,
    // so the result reflects the fields and not the string the page was opened with.
    const char* name;
    bool server;
    const char* host;
    const char* port;
    int32_t choice;
    const char* expected; // "(0) untouched": 0 and nothing written
};

class PageConfigString : public ::testing::TestWithParam<StringCase> {};

TEST_P(PageConfigString, BuildsTheStringFromTheFields) {
    const StringCase& c = GetParam();
    // A bound library with a key is needed for each row: without the library the secure buttons
    // are disabled and the click would be refused.
    PageHost host(Cipher::kKeyed);
    CMemoryDialog* page = host.Create(c.server, nullptr);
    ASSERT_NE(page, nullptr);
    if (c.server) {
        page->SetItemText(IDC_SERVER_PORT, c.port);
    } else {
        page->SetItemText(IDC_CLIENT_HOST, c.host);
        page->SetItemText(IDC_CLIENT_PORT, c.port);
    }
    page->Click(c.choice);
    EXPECT_EQ(host.ConfigString(), c.expected);
}

// An empty field and an unusable number end differently. An empty port or host makes the call
// return 0 and write nothing, while "99999999999", too large for 32 bits, succeeds and gives "0".
INSTANTIATE_TEST_SUITE_P(
    Pages, PageConfigString,
    ::testing::Values(
        StringCase{"ServerPlain", true, "", "3081", IDC_PLAIN, "3081"},
        StringCase{"ServerSecureAvail", true, "", "4000", IDC_SECURE_AVAIL, "4000;secureavail"},
        StringCase{"ServerSecureOnly", true, "", "7", IDC_SECURE_ONLY, "7;secureonly"},
        StringCase{"ServerEmptyPort", true, "", "", IDC_SECURE_ONLY, "(0) untouched"},
        StringCase{"ServerPortBeyond32Bits", true, "", "99999999999", IDC_PLAIN, "0"},
        StringCase{"ClientFull", false, "myhost", "4000", IDC_SECURE_ONLY,
                   "myhost:4000;secureonly"},
        StringCase{"ClientEmptyHost", false, "", "4000", IDC_PLAIN, "(0) untouched"},
        StringCase{"ClientEmptyPort", false, "myhost", "", IDC_PLAIN, "(0) untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

// The refused click leaves the plain choice in force, so the option in the opening string is
// dropped and only the port comes back.
TEST(ConfigPage, WithoutTheCipherLibraryOnlyThePlainFormComesOut) {
    PageHost host(Cipher::kNone);
    CMemoryDialog* page = host.Create(true, "3081;secureavail");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Click(IDC_SECURE_AVAIL)) << "disabled";
    EXPECT_EQ(host.ConfigString(), "3081");
}

// --- GetAddressText --------------------------------------------------------------------------

struct AddressCase {
    const char* name;
    bool server;
    const char* config;
    const char* expected;
};

class PageAddressText : public ::testing::TestWithParam<AddressCase> {};

// No window is created: the text comes from the string and the settings alone, which is why
// Release without DestroyPage is enough. The server port is moved to 3090 so that a page falling
// back to the client's 3081 would be noticed.
TEST_P(PageAddressText, WritesTheShortFormWithTheSettingsAsDefaults) {
    const AddressCase& c = GetParam();
    CipherBinding binding(Cipher::kNone);
    VelnetSettings settings = DefaultSettings();
    settings.serverPort = 3090;
    CVelnetPage* page =
        c.server ? static_cast<CVelnetPage*>(CVelnetServerPage::New(settings, binding.cipher))
                 : static_cast<CVelnetPage*>(CVelnetClientPage::New(settings, binding.cipher));
    CVelnetPluginString* text = CVelnetPluginString::New();
    EXPECT_EQ(page->GetAddressText(c.config, text), 1);
    EXPECT_STREQ(text->GetText(), c.expected);
    text->Release();
    page->Release();
}

// The client leaves out a port equal to its default: "myhost:3081" gives "myhost", but port 4000
// is kept. The server shows its port even when it is the default.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageAddressText,
    ::testing::Values(AddressCase{"ServerPortAndOption", true, "4000;secureonly", "4000"},
                      AddressCase{"ServerNull", true, nullptr, "3090"},
                      AddressCase{"ServerEmpty", true, "", "3090"},
                      AddressCase{"ClientDefaultPort", false, "myhost:3081", "myhost"},
                      AddressCase{"ClientOtherPort", false, "myhost:4000", "myhost:4000"},
                      AddressCase{"ClientNull", false, nullptr, "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Life of the page object -------------------------------------------------------------------

TEST(ConfigPage, DestroyPageEndsTheWindowAndReleaseAfterwardsFreesTheObject) {
    // Without a window the page object still answers calls: DestroyPage and GetConfigString both
    // return 0. The object itself lives until PageHost's destructor releases it.
    PageHost host(Cipher::kNone);
    ASSERT_NE(host.Create(true, nullptr), nullptr);
    EXPECT_EQ(host.page->DestroyPage(), 1);
    EXPECT_TRUE(host.host->Children().empty());
    EXPECT_EQ(host.page->DestroyPage(), 0) << "no window any more";
    EXPECT_EQ(host.ConfigString(), "(0) untouched");
}

TEST(ConfigPage, ReleaseWithTheWindowStillThereEndsTheWindowFirst) {
    PageHost host(Cipher::kNone);
    ASSERT_NE(host.Create(true, nullptr), nullptr);
    host.page->Release();
    // Keeps PageHost's destructor from calling DestroyPage and Release on the page just released.
    host.page = nullptr;
    EXPECT_TRUE(host.host->Children().empty()) << "no window left with a freed handler";
}

} // namespace
} // namespace tarvex::velnet
