#include "KeyFilePath.h"

#include "Kestrel.h"
#include "platform/ModulePath.h"

namespace tarvex::cipher {

std::string KeyFilePathBeside(const std::string& moduleFilePath) {
    const std::string bareName = KESTREL_KEY_FILE_NAME;
    if (moduleFilePath.empty() || moduleFilePath.size() >= kKeyPathBufferSize) {
        return bareName;
    }
    // '/' separates directories on every platform we run on; Windows also has its own.
    const char separators[] = {'/', platform::PathSeparator(), '\0'};
    size_t last = moduleFilePath.find_last_of(separators);
    if (last == std::string::npos) {
        return bareName;
    }
    std::string path = moduleFilePath.substr(0, last + 1) + bareName;
    if (path.size() >= kKeyPathBufferSize) {
        return bareName;
    }
    return path;
}

} // namespace tarvex::cipher
