// The resources in the built files, read back from TarvexServer.exe, Network\Velnet.dll and
// Network\Sealnet.dll loaded as data: the program's icon in both sizes, its version record, and
// the plug-ins' version records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <windows.h>

#include "DialogResource.h"
#include "platform/ModulePath.h"

namespace {

std::string BuiltFile(const char* relative) {
    std::string program = tarvex::platform::ProgramFilePath();
    return program.substr(0, program.find_last_of('\\') + 1) + relative;
}

// The fixed part of a version record: VS_VERSIONINFO's header, its key, then VS_FIXEDFILEINFO.
std::optional<VS_FIXEDFILEINFO> FixedVersion(HMODULE module) {
    std::string bytes = ReadResourceBytes(module, MAKEINTRESOURCEA(16) /* RT_VERSION */, 1);
    constexpr size_t kFixedOffset = 40; // 3 WORDs, L"VS_VERSION_INFO\0", padded to 4 bytes
    if (bytes.size() < kFixedOffset + sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, bytes.data() + kFixedOffset, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BD) {
        return std::nullopt;
    }
    return fixed;
}

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14, "GRPICONDIRENTRY");

class BuiltResources : public ::testing::Test {
protected:
    DataModule m_server{BuiltFile("TarvexServer.exe")};
    DataModule m_plugin{BuiltFile("Network\\Velnet.dll")};
};

TEST_F(BuiltResources, ProgramIconHasBothSizesAndEachImageIsThere) {
    ASSERT_NE(m_server.Get(), nullptr) << "TarvexServer.exe not built beside the test";
    std::string group =
        ReadResourceBytes(m_server.Get(), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, 128);
    ASSERT_GE(group.size(), 6u) << "icon group 128 missing";
    WORD count = 0;
    std::memcpy(&count, group.data() + 4, 2);
    ASSERT_EQ(group.size(), 6u + count * sizeof(GroupIconEntry));
    std::set<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        EXPECT_EQ(entry.width, entry.height);
        sizes.insert(entry.width);
        // The image itself: a bitmap of the size the group names (height doubled for the mask).
        std::string image =
            ReadResourceBytes(m_server.Get(), MAKEINTRESOURCEA(3) /* RT_ICON */, entry.id);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << "icon image " << entry.id;
        EXPECT_EQ(image.size(), entry.bytes);
        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biWidth, entry.width);
        EXPECT_EQ(header.biHeight, 2 * entry.height);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 32}));
    // And the system makes icons of both sizes from it.
    for (int size : {16, 32}) {
        HICON icon = static_cast<HICON>(
            LoadImageA(m_server.Get(), MAKEINTRESOURCEA(128), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) {
            DestroyIcon(icon);
        }
    }
}

TEST_F(BuiltResources, ProgramVersionRecordCarriesProductVersion1000) {
    ASSERT_NE(m_server.Get(), nullptr);
    auto fixed = FixedVersion(m_server.Get());
    ASSERT_TRUE(fixed) << "no version record in TarvexServer.exe";
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(BuiltResources, PluginVersionRecordStays1030) {
    ASSERT_NE(m_plugin.Get(), nullptr) << "Network\\Velnet.dll not built";
    auto fixed = FixedVersion(m_plugin.Get());
    ASSERT_TRUE(fixed) << "no version record in Velnet.dll";
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(BuiltResources, SealedPluginVersionRecordIs1000AndNamesTheModule) {
    DataModule sealnet(BuiltFile("Network\\Sealnet.dll"));
    ASSERT_NE(sealnet.Get(), nullptr) << "Network\\Sealnet.dll not built";
    auto fixed = FixedVersion(sealnet.Get());
    ASSERT_TRUE(fixed) << "no version record in Sealnet.dll";
    // PluginInfo.version 0x01000000: 1.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    // The description, as Explorer's properties read it: through the version API.
    std::string path = BuiltFile("Network\\Sealnet.dll");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string record(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, record.data()));
    char* description = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(record.data(), "\\StringFileInfo\\040904b0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_STREQ(description, "Sealed TCP module");
}

// The title reads the record the way a program reads its own: through the version API.
TEST_F(BuiltResources, VersionApiReadsTheProgramsRecord) {
    std::string path = BuiltFile("TarvexServer.exe");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string record(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, record.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(record.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), 1);
    EXPECT_EQ(LOWORD(fixed->dwProductVersionMS), 0);
    EXPECT_EQ(HIWORD(fixed->dwProductVersionLS), 0);
}

} // namespace
