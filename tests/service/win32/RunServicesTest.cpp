// The 9x line's installation: the RunServices value that starts the program before anyone logs
// on. The NT line's answers are turned off in the object, so the real registry calls of the 9x
// path run (in the test's own Wine prefix or on the machine it runs on).
#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "Service.h"

namespace {

constexpr const char kRunServicesKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char kValueName[] = "TarvexRunServicesTest";

class NineXService : public CService {
public:
    NineXService() : CService(kValueName, nullptr) { m_bIsNT = false; }
    void Run(uint32_t, char**) override {}
    int32_t OnStop() override { return 0; }
};

std::string ReadRunServices(DWORD& type) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRunServicesKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::string();
    }
    char value[2048] = {};
    DWORD size = sizeof value - 1;
    LONG result =
        RegQueryValueExA(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(value) : std::string();
}

void WriteRunServices(const std::string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kRunServicesKey, &key), ERROR_SUCCESS);
    RegSetValueExA(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

std::string OwnProgramFile() {
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

class RunServices : public ::testing::Test {
protected:
    void TearDown() override { m_service.Uninstall(); }
    NineXService m_service;
};

// The value is a command line run at start: unquoted, a path with a blank would start whatever
// program sits where the path is cut.
TEST_F(RunServices, InstallStoresTheProgramQuotedAndUninstallRemovesIt) {
    ASSERT_TRUE(m_service.Install());
    DWORD type = 0;
    EXPECT_EQ(ReadRunServices(type), "\"" + OwnProgramFile() + "\"");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(m_service.IsInstalled());

    ASSERT_TRUE(m_service.Uninstall());
    EXPECT_EQ(ReadRunServices(type), "");
    EXPECT_FALSE(m_service.IsInstalled());
}

// A value written before the path was quoted still names this program; another program's does not.
TEST_F(RunServices, InstalledRecognisesTheBarePathOfEarlierInstallations) {
    WriteRunServices(OwnProgramFile());
    EXPECT_TRUE(m_service.IsInstalled());
    WriteRunServices("\"C:\\Other\\TarvexServer.exe\"");
    EXPECT_FALSE(m_service.IsInstalled());
}

} // namespace
