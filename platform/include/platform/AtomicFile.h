#pragma once
// Replacing a file's whole content at once: a reader (or the next start after a crash) finds either
// the old content or the new one, never a truncated or half-written file.
#include <cstddef>
#include <string>

namespace tarvex::platform {

// Who may open a file that WriteFileAtomically creates.
enum class NewFileAccess {
    // What a new file gets by default: 0666 less the umask, or the directory's inherited ACL.
    Default,
    // Its owner only (mode 0600; on Windows an ACL of the owner, SYSTEM and Administrators alone,
    // not inherited from the directory). For secrets such as keys.
    OwnerOnly,
};

// Writes size bytes to a new temporary file in the directory of path, flushes it to the disk and
// renames it over path, replacing an existing file. The new file gets the given access whether or
// not path existed. Returns false when any step fails, with the system's error as the last error;
// the file at path is then unchanged and no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         NewFileAccess access);

} // namespace tarvex::platform
