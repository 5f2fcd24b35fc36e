#include "ServerSettings.h"

#include "platform/ModulePath.h"

std::string GetModuleDirectory(const void* module) {
    // The platform's path has no fixed length limit: a cut path would name another directory.
    std::string path =
        module ? tarvex::platform::ModuleFilePathOf(module) : tarvex::platform::ProgramFilePath();
    return GetDirectoryPart(path);
}

std::string GetDirectoryPart(const std::string& path) {
    size_t separator = path.rfind(tarvex::platform::PathSeparator());
    if (separator == std::string::npos) {
        return path;
    }
    return path.substr(0, separator);
}

std::string ServerSettingsFile(const std::string& directory) {
    std::string base = directory.empty() ? GetModuleDirectory(nullptr) : directory;
    return base + tarvex::platform::PathSeparator() + "TarvexServer.ini";
}
