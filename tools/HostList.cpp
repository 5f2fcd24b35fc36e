/*
 * Reads the list one character at a time, so a line may have any length, and appends what is left
 * of each line after trimming. Hosts read before a read error stay in the vector although the call
 * returns false.
 */
#include "HostList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string Trimmed(const std::string& line) {
    const char* blanks = " \t\r\n";
    size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    // For "  db1 " first is 2 and the last non-blank is 4, so the length is 4 - 2 + 1 = 3.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool ReadHostList(const std::string& path, std::vector<std::string>& hosts, std::string& error) {
    bool standardInput = path == "-";
    FILE* file = standardInput ? stdin : fopen(path.c_str(), "r");
    if (!file) {
        error = "cannot read the host list " + path + ": " + strerror(errno);
        return false;
    }
    std::string line;
    bool failed = false;
    // The loop has no end condition because EOF must pass through the body too: it closes a last
    // line that has no line break.
    for (int c = fgetc(file);; c = fgetc(file)) {
        if (c == EOF || c == '\n') {
            std::string host = Trimmed(line);
            if (!host.empty() && host[0] != '#') {
                hosts.push_back(host);
            }
            line.clear();
            if (c == EOF) {
                failed = ferror(file) != 0;
                break;
            }
        } else {
            line += static_cast<char>(c);
        }
    }
    // Standard input belongs to the process and stays open.
    if (!standardInput) {
        fclose(file);
    }
    if (failed) {
        error = "cannot read the host list " + path;
        return false;
    }
    return true;
}
