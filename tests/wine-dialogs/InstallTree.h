#pragma once
// Test support: a Windows install tree of the built program in a fresh temporary directory
// (TarvexServer.exe, Network\Velnet.dll, Network\kestrel.dll, or the files a test names), so that
// each test's settings file, key file and service state are its own; removed at the end.
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <windows.h>

#include "platform/ModulePath.h"

class WindowsInstallTree {
public:
    WindowsInstallTree()
        : WindowsInstallTree({"TarvexServer.exe", "Network\\Velnet.dll", "Network\\kestrel.dll"}) {}
    // The built files named, by their paths relative to the build's bin folder.
    explicit WindowsInstallTree(std::initializer_list<const char*> files) {
        static std::atomic<unsigned> counter{0};
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        m_root = std::filesystem::path(temp) /
                 ("tarvex-dialog-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(counter++));
        std::filesystem::create_directories(m_root / "Network");
        std::error_code error;
        for (const char* file : files) {
            std::filesystem::copy_file(Built(file), m_root / file, error);
            if (error) {
                m_missing = Built(file);
                return;
            }
        }
        m_complete = true;
    }
    ~WindowsInstallTree() {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    WindowsInstallTree(const WindowsInstallTree&) = delete;
    WindowsInstallTree& operator=(const WindowsInstallTree&) = delete;

    bool Complete() const { return m_complete; }
    const std::string& Missing() const { return m_missing; }
    std::string Path(const std::string& relative = "") const {
        return relative.empty() ? m_root.string() : (m_root / relative).string();
    }

    // A file of the build's bin folder (where this test program lies).
    static std::string Built(const std::string& relative) {
        std::string program = tarvex::platform::ProgramFilePath();
        return program.substr(0, program.find_last_of('\\') + 1) + relative;
    }

private:
    std::filesystem::path m_root;
    bool m_complete = false;
    std::string m_missing;
};
