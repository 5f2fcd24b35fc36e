#include "SystemdControl.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

CSystemdControl*& CurrentOverride() {
    static CSystemdControl* control = nullptr;
    return control;
}

// A path quoted as systemd's command lines take it: '%' starts a specifier and '$' a variable,
// so both are doubled; blanks, quotes and backslashes need the double quotes and escapes.
std::string QuoteForUnit(const std::string& path) {
    std::string escaped;
    bool quote = false;
    for (char c : path) {
        if (c == '%' || c == '$') {
            escaped += c;
        } else if (c == '"' || c == '\\') {
            escaped += '\\';
            quote = true;
        } else if (c == ' ' || c == '\t' || c == '\'' || c == ';') {
            quote = true;
        }
        escaped += c;
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

} // namespace

CSystemdControl::CSystemdControl(std::string unitDirectory, std::string systemctlPath,
                                 std::string bootedMarker)
    : m_unitDirectory(std::move(unitDirectory)), m_systemctlPath(std::move(systemctlPath)),
      m_bootedMarker(std::move(bootedMarker)) {
}

CSystemdControl& CSystemdControl::Current() {
    static CSystemdControl system("/etc/systemd/system",
                                  access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl"
                                                                          : "/bin/systemctl",
                                  "/run/systemd/system");
    CSystemdControl* override = CurrentOverride();
    return override ? *override : system;
}

void CSystemdControl::SetCurrent(CSystemdControl* control) {
    CurrentOverride() = control;
}

bool CSystemdControl::IsRunning() const {
    struct stat info;
    return lstat(m_bootedMarker.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CSystemdControl::UnitFilePath(const char* unitName) const {
    return m_unitDirectory + "/" + unitName;
}

int CSystemdControl::Systemctl(const std::vector<std::string>& arguments,
                               std::string* output) const {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(m_systemctlPath.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawnError =
        posix_spawn(&child, m_systemctlPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        errno = spawnError;
        return -1;
    }
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SystemdUnitText(const char* description, const std::string& programPath) {
    std::string text;
    text += "[Unit]\n";
    text += "Description=";
    text += description;
    text += "\nAfter=network.target\n\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + QuoteForUnit(programPath) + "\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}
