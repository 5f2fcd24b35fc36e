#pragma once
// The entries of a directory whose names end in an extension, as the system's wildcard search
// "<directory>/*<extension>" reports them: names only, in the system's order, directories included
// (a caller that loads them finds out what they are). Windows matches letter case as its file
// system does (not at all); elsewhere the case counts.
#include <string>
#include <vector>

namespace tarvex::platform {

// Empty when the directory cannot be read. directory may end in a separator or not.
std::vector<std::string> FindEntriesWithExtension(const std::string& directory,
                                                  const std::string& extension);

} // namespace tarvex::platform
