// The service system of a Windows process: the service control manager's dispatcher, handler
// and status reports, the platform line, the account's security identifier, RegisterServiceProcess
// of the 9x line, the Application event log and the system's message tables.
//
// The dispatcher and the handler are called by the system without context, so the functions of
// the one service of the process are kept here in process-wide atomics, set before the dispatcher
// starts and cleared after it returns.
#include "ServiceSystem.h"

#include <atomic>
#include <string>
#include <thread>
#include <windows.h>

#include "ForegroundStop.h"
#include "ServerSettings.h"
#include "TreeOwnership.h"
#include "platform/ProfileFile.h"
#include "platform/SystemLog.h"

namespace {

std::atomic<ServiceMainFunction> g_serviceMain{nullptr};
std::atomic<ServiceHandlerFunction> g_handler{nullptr};
std::atomic<bool> g_foreground{false};

// The token handed out in the foreground, where there is no service manager to report to.
constexpr ServiceStatusToken kForegroundToken = 1;

// The tree may have changed since it was installed: a service that runs what others can change
// says so in the event log at every start (it still starts: refusing would take the service away).
void WarnIfTreeWritableByOthers(const char* serviceName) {
    char program[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        return;
    }
    std::string programFile(program, length);
    std::string directory = programFile.substr(0, programFile.find_last_of('\\'));
    std::string storedPlugin = tarvex::platform::ReadProfileString(
        ServerSettingsFile(directory), kSettingsSection, kTransportPathKey, "");
    std::string unsafe =
        FindPathWritableByOthers(InstallTreePaths(programFile, directory, storedPlugin));
    if (!unsafe.empty()) {
        tarvex::platform::WriteSystemLogEvent(serviceName, kEventWarning, 0x80000001u, nullptr, 0,
                                              WritableByOthersText(unsafe).c_str());
    }
}

void WINAPI ServiceMainEntry(DWORD argc, LPSTR* argv) {
    ServiceMainFunction main = g_serviceMain.load();
    if (!g_foreground.load() && argc > 0 && argv && argv[0]) {
        WarnIfTreeWritableByOthers(argv[0]); // the service manager passes the service's name
    }
    if (main) {
        main(argc, argv);
    }
}

void WINAPI HandlerEntry(DWORD control) {
    ServiceHandlerFunction handler = g_handler.load();
    if (handler) {
        handler(control);
    }
}

CForegroundStop g_foregroundStop;

BOOL WINAPI ConsoleControlEntry(DWORD event) {
    return g_foregroundStop.OnConsoleEvent(event) ? TRUE : FALSE;
}

typedef DWORD(WINAPI* PFN_RegisterServiceProcess)(DWORD, DWORD);

class CWin32ServiceSystem final : public CServiceSystem {
public:
    bool IsNtLine() override {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }

    std::vector<uint8_t> AccountSid() override {
        char userName[256];
        DWORD userNameLength = 255;
        if (!GetUserNameA(userName, &userNameLength)) {
            return {};
        }
        BYTE sid[4096];
        DWORD sidLength = sizeof sid;
        char domain[255];
        DWORD domainLength = sizeof domain;
        SID_NAME_USE use;
        if (!LookupAccountNameA(nullptr, userName, sid, &sidLength, domain, &domainLength, &use) ||
            !IsValidSid(sid)) {
            return {};
        }
        DWORD length = GetLengthSid(sid);
        std::vector<uint8_t> copy(length);
        if (!CopySid(length, copy.data(), sid)) {
            return {};
        }
        return copy;
    }

    bool StartDispatcher(const char* serviceName, ServiceMainFunction main,
                         ServiceDispatch mode) override {
        g_serviceMain.store(main);
        bool result;
        if (mode == ServiceDispatch::ServiceManager) {
            SERVICE_TABLE_ENTRYA table[2] = {{const_cast<LPSTR>(serviceName), &ServiceMainEntry},
                                             {nullptr, nullptr}};
            result = StartServiceCtrlDispatcherA(table) != FALSE;
        } else {
            // The console's control events stand in for the service manager's stop control;
            // ServiceMain runs on a thread of its own as under the dispatcher.
            g_foregroundStop.Reset();
            g_foreground.store(true);
            SetConsoleCtrlHandler(&ConsoleControlEntry, TRUE);
            std::thread serviceThread([serviceName] {
                char* argv[2] = {const_cast<char*>(serviceName), nullptr};
                ServiceMainEntry(1, argv);
            });
            serviceThread.join();
            SetConsoleCtrlHandler(&ConsoleControlEntry, FALSE);
            g_foreground.store(false);
            g_foregroundStop.Reset();
            result = true;
        }
        DWORD error = GetLastError();
        g_handler.store(nullptr);
        g_serviceMain.store(nullptr);
        SetLastError(error);
        return result;
    }

    ServiceStatusToken RegisterHandler(const char* serviceName,
                                       ServiceHandlerFunction handler) override {
        g_handler.store(handler);
        if (g_foreground.load()) {
            // A Ctrl-C that came while the service was starting is delivered now.
            g_foregroundStop.Register(handler);
            return kForegroundToken;
        }
        SERVICE_STATUS_HANDLE status = RegisterServiceCtrlHandlerA(serviceName, &HandlerEntry);
        return reinterpret_cast<ServiceStatusToken>(status);
    }

    bool SetStatus(ServiceStatusToken token, const ServiceStatusRecord& record) override {
        // In the foreground there is no service manager to report to (a stop that came while the
        // service was starting is handled before its token is even stored).
        if (g_foreground.load()) {
            return true;
        }
        SERVICE_STATUS status;
        status.dwServiceType = record.dwServiceType;
        status.dwCurrentState = record.dwCurrentState;
        status.dwControlsAccepted = record.dwControlsAccepted;
        status.dwWin32ExitCode = record.dwWin32ExitCode;
        status.dwServiceSpecificExitCode = record.dwServiceSpecificExitCode;
        status.dwCheckPoint = record.dwCheckPoint;
        status.dwWaitHint = record.dwWaitHint;
        return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(token), &status) != FALSE;
    }

    int32_t RegisterServiceProcess(uint32_t type) override {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        auto registerProcess = reinterpret_cast<PFN_RegisterServiceProcess>(
            kernel ? reinterpret_cast<void*>(GetProcAddress(kernel, "RegisterServiceProcess"))
                   : nullptr);
        if (!registerProcess) {
            return -1;
        }
        return registerProcess(0, type) ? 1 : 0;
    }

    bool WriteEvent(const char* source, uint16_t type, uint32_t eventId,
                    const std::vector<uint8_t>& userSid, const char* text) override {
        return tarvex::platform::WriteSystemLogEvent(source, type, eventId,
                                                     userSid.empty() ? nullptr : userSid.data(),
                                                     userSid.size(), text);
    }

    std::string LastErrorText() override {
        if (GetLastError() == kInstallTreeNotSafe) {
            return InstallTreeNotSafeText();
        }
        char* buffer = nullptr;
        DWORD length =
            FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
        std::string text = length && buffer ? std::string(buffer, length) : std::string();
        if (buffer) {
            LocalFree(buffer);
        }
        return text;
    }
};

} // namespace

CServiceSystem& PlatformServiceSystem() {
    static CWin32ServiceSystem system;
    return system;
}
