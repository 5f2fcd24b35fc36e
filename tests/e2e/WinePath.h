#pragma once
// How a program under Wine names a file of the Linux file system.
#include <filesystem>
#include <string>

namespace e2e_test {

// "Z:" and the absolute path with backslashes.
std::string WinePath(const std::filesystem::path& path);

} // namespace e2e_test
