/*
 * Checks that the server's settings are kept beside the program whatever the working directory,
 * that both transport values survive a write and a read, and that long values are cut. The
 * fixture's tests share one real file at a fixed place, so each starts without it and two runs of
 * this program must not overlap. The DirectoryPart tests touch no file and only check how a path
 * is split.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeServiceSystem.h"
#include "ServerApp.h"
#include "ServerSettings.h"
#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"

namespace {

// The settings beside the test program itself, as the program's own are beside it. The file is
// put back as it was (or removed) afterwards.
class ServerSettingsBesideProgram : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = ServerSettingsFile(std::string());
        std::ifstream existing(m_file, std::ios::binary);
        if (existing) {
            std::stringstream text;
            text << existing.rdbuf();
            m_saved = text.str();
            // Kept apart from m_saved because an empty file and a missing one both leave that
            // string empty, yet only the first is written back.
            m_existed = true;
        }
        std::filesystem::remove(m_file);
        m_directory = std::filesystem::current_path();
    }
    void TearDown() override {
        // A test that ended early may have left the process in another directory, and later tests
        // would start from there.
        std::filesystem::current_path(m_directory);
        std::filesystem::remove(m_file);
        if (m_existed) {
            std::ofstream(m_file, std::ios::binary) << m_saved;
        }
    }

    // Declared before m_app, which is constructed with it and destroyed first.
    FakeServiceSystem m_system;
    CServerApp m_app{m_system};
    std::string m_file;
    std::string m_saved;
    bool m_existed = false;
    std::filesystem::path m_directory;
};

TEST_F(ServerSettingsBesideProgram, FileIsBesideTheProgram) {
    char separator = tarvex::platform::PathSeparator();
    std::string program = tarvex::platform::ProgramFilePath();
    EXPECT_EQ(GetModuleDirectory(nullptr), program.substr(0, program.rfind(separator)));
    EXPECT_EQ(m_app.SettingsFile(),
              GetModuleDirectory(nullptr) + separator + std::string("TarvexServer.ini"));
}

TEST_F(ServerSettingsBesideProgram, MissingFileReadsEmpty) {
    EXPECT_EQ(m_app.GetTransportPath(), "");
    EXPECT_EQ(m_app.GetTransportConfig(), "");
}

TEST_F(ServerSettingsBesideProgram, RoundTripThroughBothOperations) {
    std::string path = GetModuleDirectory(nullptr) + tarvex::platform::PathSeparator() + "Network" +
                       tarvex::platform::PathSeparator() + "Velnet.so";
    m_app.SetTransportPath(path);
    m_app.SetTransportConfig("3081;secureonly");
    EXPECT_EQ(m_app.GetTransportPath(), path);
    EXPECT_EQ(m_app.GetTransportConfig(), "3081;secureonly");
    // Stored under the section and key names the configuration face and the service share,
    // which match without regard to letter case.
    EXPECT_EQ(tarvex::platform::ReadProfileString(m_file, "general", "TRANSPORT DLL PATH", "x"),
              path);
    EXPECT_EQ(
        tarvex::platform::ReadProfileString(m_file, "General", "Transport config string", "x"),
        "3081;secureonly");
    // Writing one key again must replace its value and leave the other key alone.
    m_app.SetTransportConfig("4000");
    EXPECT_EQ(m_app.GetTransportConfig(), "4000");
    EXPECT_EQ(m_app.GetTransportPath(), path);
}

TEST_F(ServerSettingsBesideProgram, LongValueIsCutTo259Characters) {
    std::string value(300, 'v');
    // Index 258 is the 259th character, the last one kept. The marker makes it differ from its
    // neighbours, and the comparison fails if 258 or 260 characters come back.
    value[258] = 'L';
    m_app.SetTransportConfig(value);
    m_app.SetTransportPath(value);
    EXPECT_EQ(m_app.GetTransportConfig(), value.substr(0, 259));
    EXPECT_EQ(m_app.GetTransportPath(), value.substr(0, 259));
}

TEST_F(ServerSettingsBesideProgram, FoundFromAnotherWorkingDirectory) {
    m_app.SetTransportConfig("3081");
    std::filesystem::path elsewhere = std::filesystem::temp_directory_path();
    std::filesystem::current_path(elsewhere);
    EXPECT_EQ(m_app.GetTransportConfig(), "3081");
    m_app.SetTransportPath("p");
    // Counts on the temporary directory holding no such file beforehand.
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "TarvexServer.ini"));
    std::filesystem::current_path(m_directory);
    EXPECT_EQ(m_app.GetTransportPath(), "p");
}

struct DirectoryCase {
    std::string path;
    std::string directory;
};

class DirectoryPart : public ::testing::TestWithParam<DirectoryCase> {};

// Written with '/' and turned into the platform's separator, so one table serves both.
std::string Native(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = tarvex::platform::PathSeparator();
        }
    }
    return path;
}

TEST_P(DirectoryPart, IsTheTextBeforeTheLastSeparator) {
    EXPECT_EQ(GetDirectoryPart(Native(GetParam().path)), Native(GetParam().directory));
}

// A path without a separator comes back whole, so "x.exe" stays "x.exe". In "/x" nothing stands
// before the separator and the result is empty, while "dir/" loses only its last character.
INSTANTIATE_TEST_SUITE_P(
    Paths, DirectoryPart,
    ::testing::Values(DirectoryCase{"C:/Tools/Server/x.exe", "C:/Tools/Server"},
                      DirectoryCase{"/opt/tarvex/TarvexServer", "/opt/tarvex"},
                      DirectoryCase{"x.exe", "x.exe"}, DirectoryCase{"dir/", "dir"},
                      DirectoryCase{"/x", ""}, DirectoryCase{"", ""}));

} // namespace
