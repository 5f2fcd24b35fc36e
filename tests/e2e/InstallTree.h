/*
 * Gives a test a private copy of the built programs to run and write beside. The constructor
 * copies them, and a failed copy shows through Complete and Missing, so a test checks Complete
 * before it uses Path.
 */
#pragma once
// A temporary install tree of the Linux build: TarvexServer, TarvexQuery, Network/Velnet.so and
// Network/kestrel.so copied from the build's bin folder; removed at the end.
#include <filesystem>
#include <string>

#include "ServerSettings.h"

class InstallTree {
public:
    explicit InstallTree(const std::string& label) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("tarvex-" + label + "-XXXXXX")).string();
        // mkdtemp fills in the X's in place, hence the writable string. If it fails, m_root stays
        // empty and the destructor removes nothing.
        if (!mkdtemp(pattern.data())) {
            return;
        }
        m_root = pattern;
        std::filesystem::path bin = GetModuleDirectory(nullptr);
        std::filesystem::create_directories(m_root / "Network");
        std::error_code error;
        for (const char* file :
             {"TarvexServer", "TarvexQuery", "Network/Velnet.so", "Network/kestrel.so"}) {
            std::filesystem::copy_file(bin / file, m_root / file, error);
            if (error) {
                m_missing = (bin / file).string();
                return;
            }
        }
        m_complete = true;
    }
    ~InstallTree() {
        std::error_code ignored;
        if (!m_root.empty()) {
            std::filesystem::remove_all(m_root, ignored);
        }
    }
    bool Complete() const { return m_complete; }
    const std::string& Missing() const { return m_missing; }
    std::string Path(const std::string& relative = "") const {
        // Joining an empty path would add a trailing slash, so the root is returned as it is.
        return relative.empty() ? m_root.string() : (m_root / relative).string();
    }

private:
    std::filesystem::path m_root;
    bool m_complete = false;
    std::string m_missing;
};
