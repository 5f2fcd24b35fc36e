#pragma once
// CService: the service framework. Turns the process into a service under the system's service
// manager (the Windows NT line's service control manager, systemd on Linux) or, on the Windows 9x
// line, into a registered background process, and writes events to the system's log.
//
// Threads: on the service manager's path two threads touch the object: the main thread, which
// sits in the dispatcher and runs Handler, and the service thread, which runs ServiceMain and with
// it Run. ReportStatus runs on both. Status reports and the handler's state changes are serialised
// by m_statusLock, so a report never goes out half-written; the lock is never held across a call
// into a hook. The installation members are fixed at construction and read-only afterwards.
#include <cstdint>
#include <mutex>
#include <vector>

#include "ServiceSystem.h"

class CService {
public:
    // Both names are borrowed, not copied; a null display name means the key name. The system
    // calls go through `system`, the platform's own unless a test passes a fake.
    CService(const char* pszServiceName, const char* pszDisplayName,
             CServiceSystem& system = PlatformServiceSystem());
    virtual ~CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    // The service's work; returns when the service is to end.
    virtual void Run(uint32_t argc, char** argv) = 0;
    // Asked to stop: must make Run return. The host does not use the result.
    virtual int32_t OnStop() = 0;
    virtual void OnPause() {}
    virtual void OnContinue() {}
    virtual void OnShutdown() {}
    // Starts the service: through the service manager's dispatcher on the NT line (returns when
    // the service has stopped), as a registered background process on the 9x line.
    virtual bool RunService();
    virtual bool Install();
    virtual bool Uninstall();
    virtual void AddEventSource(const char* pszMessageFile, uint32_t dwTypes);
    virtual void RemoveEventSource();
    // eventId -1 (all bits set) asks for the default id of the type.
    virtual void LogEvent(const char* pszText, uint16_t wType, uint32_t dwEventId);

    // The same service life in the foreground of an admin's console: Ctrl-C, SIGINT and SIGTERM
    // take the stop path of the service manager's stop control.
    bool RunInForeground();

    bool ReportStatus(uint32_t dwState, uint32_t dwWaitHint, uint32_t dwExitCode);
    bool IsInstalled();
    bool IsRunning();
    // The system's text for the calling thread's last error without its line break, or empty when
    // there is none or it does not fit with 14 bytes to spare. Returns the destination.
    char* FormatLastError(char* pszDest, uint32_t dwSize);

    static void ServiceMain(uint32_t argc, char** argv);
    static void Handler(uint32_t dwControl);

    const char* ServiceName() const { return m_pszServiceName; }
    const char* DisplayName() const { return m_pszDisplayName; }
    // The status last reported (a copy, taken under the status lock).
    ServiceStatusRecord CurrentStatus();

    static CService* s_pInstance;

protected:
    const char* m_pszServiceName;
    const char* m_pszDisplayName;
    uint32_t m_dwCheckPoint = 0;
    ServiceStatusRecord m_Status{};
    ServiceStatusToken m_hStatus = 0;
    uint32_t m_dwControlsAccepted = kServiceAcceptStop;
    std::vector<uint8_t> m_pUserSid;
    bool m_bIsNT = false;

    // Installation settings, passed unchanged to the service manager.
    uint32_t m_dwDesiredAccess = 0xF01FF;
    uint32_t m_dwServiceType = kServiceOwnProcess;
    uint32_t m_dwStartType = 2;
    uint32_t m_dwErrorControl = 1;
    const char* m_pszLoadOrderGroup = nullptr;
    uint32_t m_dwTagId = 0;
    const char* m_pszDependencies = nullptr;
    const char* m_pszStartName = nullptr;
    const char* m_pszPassword = nullptr;

    CServiceSystem& m_system;

private:
    bool StartDispatcher(ServiceDispatch mode);
    std::mutex m_statusLock;
};
