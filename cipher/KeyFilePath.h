#pragma once
// Where the key file of a loaded copy of the library lives.
#include <cstddef>
#include <string>

namespace tarvex::cipher {

// The library's path is fetched into, and the key file's path built in, a buffer of this many
// bytes (terminating zero included).
constexpr size_t kKeyPathBufferSize = 1024;

// moduleFilePath with everything after its last directory separator replaced by "kestrel.key".
// The bare name "kestrel.key" (which the file system resolves against the current directory) when
// the module path is empty, does not fit the buffer, holds no separator, or the result would not
// fit the buffer.
std::string KeyFilePathBeside(const std::string& moduleFilePath);

} // namespace tarvex::cipher
