// The service system of a Linux process: the signal dispatcher, systemd's notification socket,
// syslog and strerror texts. Linux has no Windows 9x line and no account identifiers in events.
#include "ServiceSystem.h"

#include <cerrno>
#include <cstring>

#include "ServerSettings.h"
#include "SignalDispatcher.h"
#include "SystemdNotify.h"
#include "TreeOwnership.h"
#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"
#include "platform/SystemLog.h"

namespace {

// The last error of a dispatcher start in a process that systemd did not start. Linux has no
// errno for it; the number is the one Windows gives the same failure
// (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT), far above every errno value.
constexpr int kNotStartedByServiceManager = 1063;

// The tree may have changed since it was installed: a server that runs what others can change
// says so at every start (it still starts: refusing would take the service away).
void WarnIfTreeWritableByOthers(const char* serviceName) {
    std::string program = tarvex::platform::ProgramFilePath();
    if (program.empty()) {
        return;
    }
    std::string directory = program.substr(0, program.find_last_of('/'));
    std::string storedPlugin = tarvex::platform::ReadProfileString(
        ServerSettingsFile(directory), kSettingsSection, kTransportPathKey, "");
    std::string unsafe =
        FindPathWritableByOthers(InstallTreePaths(program, directory, storedPlugin));
    if (!unsafe.empty()) {
        tarvex::platform::WriteSystemLogEvent(serviceName, kEventWarning, 0x80000001u, nullptr, 0,
                                              WritableByOthersText(unsafe).c_str());
    }
}

class CPosixServiceSystem final : public CServiceSystem {
public:
    bool IsNtLine() override { return true; }
    std::vector<uint8_t> AccountSid() override { return {}; }
    bool StartDispatcher(const char* serviceName, ServiceMainFunction main,
                         ServiceDispatch mode) override {
        // A start without a terminal is the service's only when systemd made it: ssh, cron or a
        // container's exec must not turn into a server in the foreground.
        if (mode == ServiceDispatch::ServiceManager && !StartedByServiceManager()) {
            errno = kNotStartedByServiceManager;
            return false;
        }
        WarnIfTreeWritableByOthers(serviceName);
        // Otherwise the foreground and the service manager's path are one here: systemd starts
        // the program as a plain process and stops it with SIGTERM.
        return CSignalDispatcher::Run(serviceName, main);
    }
    ServiceStatusToken RegisterHandler(const char*, ServiceHandlerFunction handler) override {
        return CSignalDispatcher::RegisterHandler(handler);
    }
    bool SetStatus(ServiceStatusToken token, const ServiceStatusRecord& status) override {
        if (!token) {
            errno = EINVAL;
            return false;
        }
        return SystemdNotify(SystemdStatusMessage(status));
    }
    int32_t RegisterServiceProcess(uint32_t) override { return -1; }
    bool WriteEvent(const char* source, uint16_t type, uint32_t eventId,
                    const std::vector<uint8_t>& userSid, const char* text) override {
        return tarvex::platform::WriteSystemLogEvent(source, type, eventId,
                                                     userSid.empty() ? nullptr : userSid.data(),
                                                     userSid.size(), text);
    }
    std::string LastErrorText() override {
        int code = errno;
        if (code == 0) {
            return std::string();
        }
        if (code == kInstallTreeNotSafe) {
            return InstallTreeNotSafeText();
        }
        if (code == kNotStartedByServiceManager) {
            return "Not started by the service manager (systemd): there is no service to run. "
                   "Use --serve to run the server in the foreground.";
        }
        char buffer[256];
        // The GNU strerror_r returns the text, which may or may not live in the buffer.
        const char* text = strerror_r(code, buffer, sizeof buffer);
        return text ? std::string(text) : std::string();
    }
};

} // namespace

CServiceSystem& PlatformServiceSystem() {
    static CPosixServiceSystem system;
    return system;
}
