#pragma once
// The text side of the profile files of this backend, without any file access: reading a value out
// of a profile text the way the system's profile reader does, and editing one key or section of a
// text in place while every other line stays as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::platform::profile {

// The system's reader takes integers through a string buffer of this many characters.
constexpr size_t kIntegerBufferSize = 30;

// What the reader gives for key in section of text, copied into a buffer of bufferSize characters
// (terminating zero included); defaultValue (null meaning empty) when the key is missing.
std::string ReadEntry(std::string_view text, const char* section, const char* key,
                      const char* defaultValue, size_t bufferSize);
// What the reader gives when the file does not exist: the default, read like a value.
std::string ReadDefault(const char* defaultValue, size_t bufferSize);
// What the reader gives when the file cannot be opened at all: the default as it stands, but for
// its trailing spaces, cut to the buffer.
std::string DefaultAsItStands(const char* defaultValue, size_t bufferSize);
// The number the reader makes of a value read through a kIntegerBufferSize buffer.
int32_t ParseInteger(std::string_view text);

// False for names or values that would break the file's line structure: CR or LF anywhere, "=" in
// the key, a key that begins with "[" (its line would read as a section's header).
bool KeepsLineStructure(const char* section, const char* key, const char* value);
// text with key set to value in the first section of that name (made when missing), the key
// removed when value is null, or the section removed when key is null. Nothing when the text
// already says what is asked.
std::optional<std::string> Edit(std::string_view text, const char* section, const char* key,
                                const char* value);

} // namespace tarvex::platform::profile
