#pragma once
// The hosts of a fleet file (--hosts FILE): one client configuration string per line
// ("10.0.0.5:3081", "db1.example.org:3081;secureonly"); blanks around it are dropped, and empty
// lines and lines starting with '#' are skipped. "-" reads standard input.
#include <string>
#include <vector>

// Appends the file's hosts; false with the reason in error when it cannot be read.
bool ReadHostList(const std::string& path, std::vector<std::string>& hosts, std::string& error);
