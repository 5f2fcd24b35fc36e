// Installation, removal and status of the service on Windows: the service control manager and the
// Application event log's registry keys on the NT line, the RunServices value on the 9x line.
// Every operation opens and closes its own handles; nothing is kept between calls.
#include "Service.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

#include "EventSourceList.h"
#include "ServerSettings.h"
#include "TreeOwnership.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const char kApplicationLogKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr const char kRunServicesKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

struct RegistryKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

ServiceHandle OpenManager() {
    return ServiceHandle(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

// The named service with all access, and the manager it was opened through; both none when either
// cannot be opened.
struct OpenedService {
    ServiceHandle manager;
    ServiceHandle service;
};

OpenedService OpenNamedService(const char* name) {
    OpenedService opened;
    opened.manager = OpenManager();
    if (opened.manager) {
        opened.service.reset(OpenServiceA(opened.manager.get(), name, SERVICE_ALL_ACCESS));
    }
    if (!opened.service) {
        opened.manager.reset();
    }
    return opened;
}

RegistryKey CreateKey(const char* path) {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return RegistryKey(key);
}

RegistryKey OpenKey(const char* path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &key) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return RegistryKey(key);
}

// The program file's full path as the system reports it, or empty.
std::string ProgramFile(DWORD bufferSize, DWORD announced) {
    std::vector<char> buffer(bufferSize, '\0');
    DWORD length = GetModuleFileNameA(nullptr, buffer.data(), announced);
    if (length == 0 || length >= announced) {
        return std::string();
    }
    return std::string(buffer.data(), length);
}

// The paths of the program's install tree, with the plug-in its settings name.
std::vector<std::string> InstallTreeOf(const std::string& programFile) {
    std::string directory = programFile.substr(0, programFile.find_last_of('\\'));
    std::string storedPlugin = tarvex::platform::ReadProfileString(
        ServerSettingsFile(directory), kSettingsSection, kTransportPathKey, "");
    return InstallTreePaths(programFile, directory, storedPlugin);
}

// The program file as a command line that the system cannot split at a blank.
std::string QuotedCommandLine(const std::string& programFile) {
    return "\"" + programFile + "\"";
}

typedef DWORD(WINAPI* PFN_RegisterServiceProcess)(DWORD, DWORD);

PFN_RegisterServiceProcess FindRegisterServiceProcess() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) {
        return nullptr;
    }
    return reinterpret_cast<PFN_RegisterServiceProcess>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "RegisterServiceProcess")));
}

// Reads the Application key's "Sources" value; false when it does not exist or cannot be read.
bool ReadSources(HKEY applicationKey, std::vector<char>& value, DWORD& type) {
    DWORD size = 0;
    if (RegQueryValueExA(applicationKey, "Sources", nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    value.assign(size, '\0');
    if (RegQueryValueExA(applicationKey, "Sources", nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    value.resize(size);
    return true;
}

} // namespace

bool CService::Install() {
    std::string programFile = ProgramFile(1024, 1023);
    if (programFile.empty()) {
        return false;
    }
    if (m_bIsNT) {
        // The service runs as LocalSystem with what the tree holds: only the administrators may
        // be able to change it.
        std::string unsafe = FindPathWritableByOthers(InstallTreeOf(programFile));
        if (!unsafe.empty()) {
            SetInstallTreeNotSafe(unsafe);
            return false;
        }
        ServiceHandle manager = OpenManager();
        if (!manager) {
            return false;
        }
        // Quoted: the service manager splits an unquoted command line at its blanks, so that
        // "C:\Program Files\Tarvex\TarvexServer.exe" would first run a planted C:\Program.exe
        // as LocalSystem.
        std::string commandLine = QuotedCommandLine(programFile);
        ServiceHandle service(CreateServiceA(
            manager.get(), m_pszServiceName, m_pszDisplayName, m_dwDesiredAccess, m_dwServiceType,
            m_dwStartType, m_dwErrorControl, commandLine.c_str(), m_pszLoadOrderGroup,
            nullptr /* a tag exists only for drivers started at boot or system start */,
            m_pszDependencies, m_pszStartName, m_pszPassword));
        bool created = service != nullptr;
        service.reset();
        manager.reset();
        if (created) {
            // The source is registered before its first event.
            AddEventSource(programFile.c_str(),
                           EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE);
            LogEvent("Service installed", kEventInformation, 0xFFFFFFFFu);
        }
        return created;
    }

    PFN_RegisterServiceProcess registerProcess = FindRegisterServiceProcess();
    if (!registerProcess || !registerProcess(0, 1)) {
        return false;
    }
    RegistryKey runServices = CreateKey(kRunServicesKey);
    if (!runServices) {
        return false;
    }
    // Quoted for the same reason as the service manager's command line: the value is run as a
    // command line at start, before anyone logs on.
    std::string commandLine = QuotedCommandLine(programFile);
    if (RegSetValueExA(runServices.get(), m_pszServiceName, 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(commandLine.c_str()),
                       static_cast<DWORD>(commandLine.size() + 1)) == ERROR_SUCCESS) {
        return true; // the calling process stays registered as a service process
    }
    registerProcess(0, 0);
    return false;
}

bool CService::Uninstall() {
    if (m_bIsNT) {
        OpenedService opened = OpenNamedService(m_pszServiceName);
        bool deleted = opened.service && DeleteService(opened.service.get()) != FALSE;
        // The handles go before the event source: the service is removed once the last is closed.
        opened.service.reset();
        opened.manager.reset();
        if (deleted) {
            RemoveEventSource();
        }
        return deleted;
    }
    RegistryKey runServices = CreateKey(kRunServicesKey);
    if (!runServices) {
        return false;
    }
    RegDeleteValueA(runServices.get(), m_pszServiceName); // a missing value is no failure
    return true;
}

bool CService::IsInstalled() {
    if (m_bIsNT) {
        return OpenNamedService(m_pszServiceName).service != nullptr;
    }
    RegistryKey runServices = OpenKey(kRunServicesKey, KEY_QUERY_VALUE);
    if (!runServices) {
        return false;
    }
    DWORD longestData = 0;
    if (RegQueryInfoKeyA(runServices.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::string programFile = ProgramFile(1024, 1024);
    if (programFile.empty()) {
        return false;
    }
    std::vector<char> value(longestData + 1, '\0');
    DWORD type = 0;
    DWORD size = longestData;
    if (RegQueryValueExA(runServices.get(), m_pszServiceName, nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    // Installations before the value was quoted stored the bare path; both are this program.
    return type == REG_SZ &&
           (lstrcmpiA(value.data(), QuotedCommandLine(programFile).c_str()) == 0 ||
            lstrcmpiA(value.data(), programFile.c_str()) == 0);
}

bool CService::IsRunning() {
    OpenedService opened = OpenNamedService(m_pszServiceName);
    if (!opened.service) {
        return false;
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(opened.service.get(), &status)) {
        return false; // a status that cannot be read is not taken for a running service
    }
    return status.dwCurrentState != SERVICE_STOPPED;
}

void CService::AddEventSource(const char* pszMessageFile, uint32_t dwTypes) {
    std::string sourceKey = std::string(kApplicationLogKey) + "\\" + m_pszServiceName;
    if (sourceKey.size() < 256) {
        RegistryKey source = CreateKey(sourceKey.c_str());
        if (source) {
            RegSetValueExA(source.get(), "EventMessageFile", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(pszMessageFile),
                           static_cast<DWORD>(strlen(pszMessageFile) + 1));
            DWORD types = dwTypes;
            RegSetValueExA(source.get(), "TypesSupported", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&types), sizeof types);
        }
    }
    RegistryKey application = OpenKey(kApplicationLogKey, KEY_ALL_ACCESS);
    if (!application) {
        return;
    }
    std::vector<char> sources;
    DWORD type = 0;
    if (!ReadSources(application.get(), sources, type)) {
        return; // no list is created where there is none
    }
    std::vector<char> updated;
    if (AddToSourcesList(sources, m_pszServiceName, updated)) {
        RegSetValueExA(application.get(), "Sources", 0, type,
                       reinterpret_cast<const BYTE*>(updated.data()),
                       static_cast<DWORD>(updated.size()));
    }
}

void CService::RemoveEventSource() {
    std::string sourceKey = std::string(kApplicationLogKey) + "\\" + m_pszServiceName;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, sourceKey.c_str());
    RegistryKey application = OpenKey(kApplicationLogKey, KEY_ALL_ACCESS);
    if (!application) {
        return;
    }
    std::vector<char> sources;
    DWORD type = 0;
    if (!ReadSources(application.get(), sources, type)) {
        return;
    }
    std::vector<char> updated;
    if (RemoveFromSourcesList(sources, m_pszServiceName, updated)) {
        RegSetValueExA(application.get(), "Sources", 0, type,
                       reinterpret_cast<const BYTE*>(updated.data()),
                       static_cast<DWORD>(updated.size()));
    }
}
