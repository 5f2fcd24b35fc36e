// Whether an install tree can be changed by users other than the administrators: the decision on
// security descriptors built here (so that every kind of entry is met, whatever the file system
// reports), and the search over a real tree whose access list is widened by the test.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <algorithm>
#include <sddl.h>
#include <string>
#include <windows.h>

#include "TreeOwnership.h"

namespace {

constexpr const char kTrustedInstaller[] =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char kAdminUser[] = "S-1-5-21-1-2-3-1000";

struct DescriptorCase {
    const char* label;
    std::string sddl;
    bool contents;       // the object itself or its folder (else a folder further up)
    bool trustAdminUser; // kAdminUser is the administrator who installs
    bool changeable;
};

class GrantsChange : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(GrantsChange, OnlyTheTrustedAccountsMayChangeTheTree) {
    const DescriptorCase& c = GetParam();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << c.sddl;
    PSID adminUser = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(kAdminUser, &adminUser));
    EXPECT_EQ(GrantsChangeToOthers(descriptor, c.trustAdminUser ? adminUser : nullptr, c.contents),
              c.changeable)
        << c.sddl;
    LocalFree(adminUser);
    LocalFree(descriptor);
}

const std::string kSafe = "O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

INSTANTIATE_TEST_SUITE_P(
    Descriptors, GrantsChange,
    ::testing::Values(
        DescriptorCase{"AdministratorsAndSystemOnly", kSafe, true, false, false},
        DescriptorCase{"UsersFullControl", kSafe + "(A;;FA;;;BU)", true, false, true},
        DescriptorCase{"EveryoneWriteData", kSafe + "(A;;0x2;;;WD)", true, false, true},
        DescriptorCase{"UsersAppendData", kSafe + "(A;;0x4;;;BU)", true, false, true},
        DescriptorCase{"UsersDelete", kSafe + "(A;;SD;;;BU)", true, false, true},
        DescriptorCase{"UsersWriteDac", kSafe + "(A;;WD;;;AU)", true, false, true},
        DescriptorCase{"UsersWriteOwner", kSafe + "(A;;WO;;;BU)", true, false, true},
        DescriptorCase{"UsersGenericWrite", kSafe + "(A;;GW;;;BU)", true, false, true},
        DescriptorCase{"UsersReadExecuteOnly", kSafe + "(A;;0x1200a9;;;WD)", true, false, false},
        // Adding a folder to a folder far above (C:\ lets everyone) replaces nothing.
        DescriptorCase{"AppendFarAbove", kSafe + "(A;;0x4;;;AU)", false, false, false},
        DescriptorCase{"DeleteChildFarAbove", kSafe + "(A;;0x40;;;AU)", false, false, true},
        DescriptorCase{"FullControlFarAbove", kSafe + "(A;;FA;;;AU)", false, false, true},
        // Entries that only pass on to what is created below do not apply to the object.
        DescriptorCase{"InheritOnlyForUsers", kSafe + "(A;OICIIO;FA;;;BU)", true, false, false},
        DescriptorCase{"CreatorOwner", kSafe + "(A;OICIIO;FA;;;CO)", true, false, false},
        DescriptorCase{"TrustedInstallerOwns",
                       "O:" + std::string(kTrustedInstaller) + "D:(A;;FA;;;" + kTrustedInstaller +
                           ")(A;;0x1200a9;;;BA)",
                       true, false, false},
        // An owner may rewrite the access list whatever it says.
        DescriptorCase{"OwnedByUsers", "O:BUD:(A;;FA;;;SY)(A;;FA;;;BA)", true, false, true},
        DescriptorCase{"OwnedByTheInstallingAdmin",
                       "O:" + std::string(kAdminUser) + "D:(A;;FA;;;SY)(A;;FA;;;" + kAdminUser +
                           ")",
                       true, true, false},
        DescriptorCase{"OwnedByAnotherUser",
                       "O:" + std::string(kAdminUser) + "D:(A;;FA;;;SY)(A;;FA;;;" + kAdminUser +
                           ")",
                       true, false, true}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return info.param.label; });

// A null access list, or none, lets everyone do everything.
TEST(GrantsChangeWithoutList, NullOrMissingAccessListCountsAsOpen) {
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
    EXPECT_TRUE(GrantsChangeToOthers(&descriptor, nullptr, true)); // no list present
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_TRUE(GrantsChangeToOthers(&descriptor, nullptr, false)); // a null list
}

// A tree of the test's own: the program file, Network\ with a library, and the settings file.
class TreeOwnership : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        m_tree = std::string(temp) + "tarvex-owner-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(m_tree.c_str(), nullptr);
        CreateDirectoryA((m_tree + "\\Network").c_str(), nullptr);
        for (const char* file : {"\\TarvexServer.exe", "\\Network\\Velnet.dll"}) {
            HANDLE created = CreateFileA((m_tree + file).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(created, INVALID_HANDLE_VALUE);
            CloseHandle(created);
        }
    }
    void TearDown() override {
        DeleteFileA((m_tree + "\\Network\\Velnet.dll").c_str());
        DeleteFileA((m_tree + "\\TarvexServer.exe").c_str());
        RemoveDirectoryA((m_tree + "\\Network").c_str());
        RemoveDirectoryA(m_tree.c_str());
    }
    std::vector<std::string> Paths() {
        return InstallTreePaths(m_tree + "\\TarvexServer.exe", m_tree, "");
    }
    // Lets everyone change the object, as a careless copy or unpacking would.
    static void OpenToEveryone(const std::string& path) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        ASSERT_EQ(SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        LocalFree(descriptor);
    }
    std::string m_tree;
};

TEST_F(TreeOwnership, TheTreeAsCreatedIsSafeAndEveryWidenedEntryIsNamed) {
    ASSERT_EQ(FindPathWritableByOthers(Paths()), "") << "the temporary directory is not private";
    std::vector<std::string> paths = Paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), m_tree + "\\Network\\Velnet.dll"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), m_tree + "\\TarvexServer.ini"), paths.end());

    OpenToEveryone(m_tree + "\\Network\\Velnet.dll");
    EXPECT_EQ(FindPathWritableByOthers(Paths()), m_tree + "\\Network\\Velnet.dll");
    OpenToEveryone(m_tree + "\\Network");
    EXPECT_EQ(FindPathWritableByOthers({m_tree + "\\Network"}), m_tree + "\\Network");
    // A settings file that does not exist yet is judged by the folder that will hold it.
    OpenToEveryone(m_tree);
    EXPECT_EQ(FindPathWritableByOthers({m_tree + "\\TarvexServer.ini"}), m_tree);
    EXPECT_NE(WritableByOthersText(m_tree).find(m_tree), std::string::npos);
}

} // namespace
