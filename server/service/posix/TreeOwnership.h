#pragma once
// Whether users other than root can change what the service (root) runs and reads: the program,
// its "Network" directory with the plug-ins and the cipher library, the settings files, and every
// directory above them.
#include <string>
#include <vector>

// The first of the paths, or of the directories that hold them up to "/", that a user other than
// root can write: not owned by root, writable by others, or writable by a group other than root's.
// A directory with the sticky bit (/tmp) counts as safe, since nobody can replace another's entry
// in it. A path that does not exist is judged by the directory that would hold it. Empty when
// every path is safe.
std::string FindPathWritableByOthers(const std::vector<std::string>& paths);

// The install tree of the program in programDirectory: the program file, the server's settings
// file, the "Network" directory and every entry in it, and the transport plug-in stored in the
// settings (when one is).
std::vector<std::string> InstallTreePaths(const std::string& programFile,
                                          const std::string& programDirectory,
                                          const std::string& storedPluginPath);

// The text that names the path and says why the service does not trust it.
std::string WritableByOthersText(const std::string& path);

// The last error of an installation refused for such a path: a number far above every errno value,
// whose text (the path and why) the service system's LastErrorText gives while it is the last
// error. Thread-local.
constexpr int kInstallTreeNotSafe = 0x20000001;
void SetInstallTreeNotSafe(const std::string& path);
std::string InstallTreeNotSafeText();
