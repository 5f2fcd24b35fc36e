#pragma once
// Who may open a file, and a directory that refuses new entries: the parts of the key file tests
// that differ between the platforms.
#include <filesystem>
#include <string>

namespace tarvex::cipher::test {

// Empty when only the file's owner (and, on Windows, SYSTEM and the Administrators) may open it;
// otherwise a description of who else may.
std::string AccessBeyondOwner(const std::filesystem::path& path);

// Opens a file to everyone (mode 0644, or an ACL that grants Everyone full access), as a key file
// written by careless hands might be. False when that could not be done.
bool OpenToEveryone(const std::filesystem::path& path);

// While it exists, no entry can be created in, removed from or renamed into the directory, if the
// system lets the test arrange that; the destructor makes the directory writable again.
class UnwritableDirectory {
public:
    explicit UnwritableDirectory(std::filesystem::path directory);
    ~UnwritableDirectory();
    UnwritableDirectory(const UnwritableDirectory&) = delete;
    UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;

    // Empty when the directory really refuses a new file now (probed); otherwise why it does not,
    // for the test to skip with.
    const std::string& WhyNot() const { return m_whyNot; }

private:
    void Restore();

    std::filesystem::path m_directory;
    std::string m_whyNot;
    bool m_changed = false;
    int m_how = 0;
};

} // namespace tarvex::cipher::test
