// Installation, removal and status of the service on Linux: a systemd unit named after the
// service's key name in lower case ("tarvex.service"), written to the unit directory, enabled and
// queried through systemctl. Without systemd the service cannot be installed and is never
// installed or running. syslog needs no registration, so the event source operations do nothing.
#include "Service.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "ServiceDefinition.h"
#include "ServerSettings.h"
#include "SystemdControl.h"
#include "TreeOwnership.h"
#include "platform/ProfileFile.h"
#include "platform/ModulePath.h"

namespace {

std::string UnitName(const char* serviceName) {
    std::string name;
    for (const char* p = serviceName; *p; ++p) {
        name += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return name + ".service";
}

// Writes a new file; fails when it exists already, as creating an existing service does.
bool WriteNewFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            int error = errno;
            close(fd);
            unlink(path.c_str());
            errno = error;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        int error = errno;
        unlink(path.c_str());
        errno = error;
        return false;
    }
    return true;
}

std::string ShowProperty(const CSystemdControl& systemd, const std::string& unit,
                         const char* property) {
    std::string output;
    if (systemd.Systemctl({"show", "--property=" + std::string(property), "--value", unit},
                          &output) != 0) {
        return std::string();
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

} // namespace

bool CService::Install() {
    std::string programFile = tarvex::platform::ProgramFilePath();
    if (programFile.empty()) {
        return false;
    }
    // The service runs as root with what the tree holds: nobody else may be able to change it.
    std::string directory = programFile.substr(0, programFile.find_last_of('/'));
    std::string storedPlugin = tarvex::platform::ReadProfileString(
        ServerSettingsFile(directory), kSettingsSection, kTransportPathKey, "");
    std::string unsafe =
        FindPathWritableByOthers(InstallTreePaths(programFile, directory, storedPlugin));
    if (!unsafe.empty()) {
        SetInstallTreeNotSafe(unsafe);
        return false;
    }
    CSystemdControl& systemd = CSystemdControl::Current();
    if (!systemd.IsRunning()) {
        errno = ENOSYS;
        return false;
    }
    std::string unit = UnitName(m_pszServiceName);
    std::string unitFile = systemd.UnitFilePath(unit.c_str());
    if (!WriteNewFile(unitFile, ServiceDefinitionText(m_pszDisplayName, programFile))) {
        return false;
    }
    if (systemd.Systemctl({"daemon-reload"}, nullptr) != 0 ||
        systemd.Systemctl({"enable", unit}, nullptr) != 0) {
        // Leave nothing half-installed behind.
        unlink(unitFile.c_str());
        systemd.Systemctl({"daemon-reload"}, nullptr);
        return false;
    }
    AddEventSource(programFile.c_str(), 7);
    LogEvent("Service installed", kEventInformation, 0xFFFFFFFFu);
    return true;
}

bool CService::Uninstall() {
    CSystemdControl& systemd = CSystemdControl::Current();
    if (!systemd.IsRunning()) {
        errno = ENOSYS;
        return false;
    }
    std::string unit = UnitName(m_pszServiceName);
    std::string unitFile = systemd.UnitFilePath(unit.c_str());
    if (access(unitFile.c_str(), F_OK) != 0) {
        return false;
    }
    // As on Windows the service is not stopped first; systemd keeps a running one until it ends.
    systemd.Systemctl({"disable", unit}, nullptr);
    bool deleted = unlink(unitFile.c_str()) == 0;
    systemd.Systemctl({"daemon-reload"}, nullptr);
    if (deleted) {
        RemoveEventSource();
    }
    return deleted;
}

bool CService::IsInstalled() {
    CSystemdControl& systemd = CSystemdControl::Current();
    if (!systemd.IsRunning()) {
        return false;
    }
    return ShowProperty(systemd, UnitName(m_pszServiceName), "LoadState") == "loaded";
}

bool CService::IsRunning() {
    CSystemdControl& systemd = CSystemdControl::Current();
    if (!systemd.IsRunning()) {
        return false;
    }
    // Anything but stopped counts as running: starting and stopping included.
    std::string state = ShowProperty(systemd, UnitName(m_pszServiceName), "ActiveState");
    return !state.empty() && state != "inactive" && state != "failed";
}

void CService::AddEventSource(const char*, uint32_t) {
}

void CService::RemoveEventSource() {
}
