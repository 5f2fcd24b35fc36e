#pragma once
// The server settings: which transport plug-in the service loads and the configuration string its
// server transport opens with, kept in "TarvexServer.ini" beside the program's executable (section
// "General") so that the service and the configuration face find the same file whatever their
// working directory. Every read and write goes to the file anew; nothing is cached.
#include <string>

// The directory of the module's file without the final separator; the program's own executable
// when module is null.
std::string GetModuleDirectory(const void* module);
// The text before the last path separator ('\' on Windows, '/' elsewhere), without it; the whole
// path when it has none.
std::string GetDirectoryPart(const std::string& path);

// The settings file beside the program (or in the given directory, which only tests name).
std::string ServerSettingsFile(const std::string& directory);

constexpr const char kSettingsSection[] = "General";
constexpr const char kTransportPathKey[] = "Transport DLL path";
constexpr const char kTransportConfigKey[] = "Transport config string";
