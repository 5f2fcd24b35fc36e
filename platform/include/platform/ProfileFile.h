#pragma once
// Profile (INI) files: "[Section]" lines followed by "key=value" lines.
// Rules on every platform: section and key names match without regard to letter case; a missing
// file, section or key reads as the default; a string value is read into a 260-byte buffer, so at
// most 259 characters come back; integers are read as the system's profile reader reads them
// (the value's leading decimal number, a value that does not start with one reads as 0).
// Writing makes the file, the section and the key when missing and keeps every other line as it
// was. Windows uses the system's profile functions; elsewhere our own reader and writer, which
// replace the file atomically (temporary file + rename).
#include <cstdint>
#include <string>

namespace tarvex::platform {

constexpr size_t kProfileValueBufferSize = 260;

std::string ReadProfileString(const std::string& filePath, const char* section, const char* key,
                              const char* defaultValue);
int32_t ReadProfileInt(const std::string& filePath, const char* section, const char* key,
                       int32_t defaultValue);
// Returns false when the file could not be written.
bool WriteProfileString(const std::string& filePath, const char* section, const char* key,
                        const char* value);

} // namespace tarvex::platform
