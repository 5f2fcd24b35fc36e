#include "SystemdControl.h"

#include <cerrno>
#include <cstring>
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

namespace {

bool PathIsBelow(const std::string& path, const char* directory) {
    size_t length = strlen(directory);
    return path.compare(0, length, directory) == 0 && path.size() > length && path[length] == '/';
}

} // namespace

std::string SystemdUnitText(const char* description, const std::string& programPath) {
    std::string text;
    text += "[Unit]\n";
    text += "Description=";
    text += description;
    text += "\nAfter=network.target\n\n";
    text += "[Service]\n";
    text += "Type=notify\n";
    text += "ExecStart=" + QuoteForUnit(programPath) + "\n";
    // Least privilege. The service runs as root so that its settings and the key file stay
    // readable by root alone (mode 0600, also after the key is generated anew) and no account has
    // to be made, but root with one capability: CAP_KILL ends the reported processes of other
    // users. Reading /proc/<pid>/stat of every process needs nothing, nor does a port above 1023.
    text += "User=root\n";
    text += "CapabilityBoundingSet=CAP_KILL\n";
    text += "NoNewPrivileges=yes\n";
    // The file system: nothing is written at run time.
    text += "ProtectSystem=strict\n";
    // Home directories are hidden, unless the program itself lies in one.
    bool inHome = PathIsBelow(programPath, "/home") || PathIsBelow(programPath, "/root") ||
                  PathIsBelow(programPath, "/run/user");
    text += inHome ? "ProtectHome=read-only\n" : "ProtectHome=yes\n";
    // A private /tmp would hide a program that lies in the shared one.
    if (!PathIsBelow(programPath, "/tmp") && !PathIsBelow(programPath, "/var/tmp")) {
        text += "PrivateTmp=yes\n";
    }
    text += "PrivateDevices=yes\n";
    text += "PrivateIPC=yes\n";
    text += "PrivateMounts=yes\n";
    text += "ProtectHostname=yes\n";
    text += "ProtectClock=yes\n";
    text += "ProtectKernelTunables=yes\n";
    text += "ProtectKernelModules=yes\n";
    text += "ProtectKernelLogs=yes\n";
    text += "ProtectControlGroups=yes\n";
    // Only the process directories of /proc; every process stays visible (ProtectProc= would hide
    // other users' processes from the sampler).
    text += "ProcSubset=pid\n";
    // TCP over IPv4 for the transport; local sockets for the system log and systemd's
    // notifications.
    text += "RestrictAddressFamilies=AF_UNIX AF_INET\n";
    text += "RestrictNamespaces=yes\n";
    text += "RestrictRealtime=yes\n";
    text += "RestrictSUIDSGID=yes\n";
    text += "LockPersonality=yes\n";
    text += "MemoryDenyWriteExecute=yes\n";
    text += "RemoveIPC=yes\n";
    text += "UMask=0077\n";
    text += "SystemCallArchitectures=native\n";
    // The system calls of an ordinary service (pidfd_open and pidfd_send_signal included, and
    // setrlimit for the descriptor limit), without the privileged ones.
    text += "SystemCallFilter=@system-service\n";
    text += "SystemCallFilter=~@privileged\n";
    text += "SystemCallErrorNumber=EPERM\n\n";
    text += "[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}
