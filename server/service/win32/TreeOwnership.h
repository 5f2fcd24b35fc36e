#pragma once
// Whether users other than the administrators can change what the service (LocalSystem) runs and
// reads: the program, its "Network" directory with the plug-ins and the cipher library, the
// settings file, the stored plug-in, the directories that hold them and every directory above.
#include <string>
#include <vector>
#include <windows.h>

// The first of the paths, or of the directories above them up to the drive's root, whose security
// descriptor lets an account other than the trusted ones change it (see GrantsChangeToOthers). A
// path that does not exist is judged by the directory that would hold it. Empty when every path
// is safe.
std::string FindPathWritableByOthers(const std::vector<std::string>& paths);

// Whether the descriptor lets an account other than BUILTIN\Administrators, SYSTEM,
// TrustedInstaller, CREATOR OWNER and trustedUser (may be null) change the object. `contents`:
// the object is one the service runs or reads itself, or a directory that holds them, where adding
// a file counts (a planted library is loaded from the program's directory); above those only the
// rights that let someone move or replace an entry count (adding a folder to C:\ is allowed to
// everyone). An owner outside the trusted accounts counts too: an owner may always rewrite the
// access list. A missing or null access list grants everything to everyone.
bool GrantsChangeToOthers(PSECURITY_DESCRIPTOR descriptor, PSID trustedUser, bool contents);

// The install tree of the program in programDirectory: the program file, the server's settings
// file, the "Network" directory and every entry in it, and the transport plug-in stored in the
// settings (when one is).
std::vector<std::string> InstallTreePaths(const std::string& programFile,
                                          const std::string& programDirectory,
                                          const std::string& storedPluginPath);

// The text that names the path and says why the service does not trust it.
std::string WritableByOthersText(const std::string& path);

// The last error of an installation refused for such a path: an application-defined error code,
// whose text (the path and why) the service system's LastErrorText gives while it is the last
// error. Thread-local.
constexpr DWORD kInstallTreeNotSafe = 0x20000001;
void SetInstallTreeNotSafe(const std::string& path);
std::string InstallTreeNotSafeText();
