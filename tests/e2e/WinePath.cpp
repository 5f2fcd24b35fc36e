/*
 * Puts a Linux path on Wine's drive Z, so /tmp/a becomes Z:\tmp\a.
 */
#include "WinePath.h"

#include <algorithm>

namespace e2e_test {

std::string WinePath(const std::filesystem::path& path) {
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

} // namespace e2e_test
