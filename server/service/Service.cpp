/*
 * Drives a service's life from start to final stop report and sends its events to the system log.
 * RunService and RunInForeground both hand the static ServiceMain to the dispatcher, and
 * ServiceMain registers Handler, reports start pending, calls Run and reports stopped once Run
 * returns. The two static callbacks find their object through s_pInstance, so it must exist before
 * the dispatcher starts and outlive it. Without a service manager, Run is called directly and
 * ReportStatus has nothing to send.
 */
#include "Service.h"

#include <cstring>

#include "platform/LastError.h"

CService* CService::s_pInstance = nullptr;

namespace {
constexpr uint32_t kDefaultEventId = 0xFFFFFFFFu;
constexpr uint32_t kStatusWaitHintMs = 3000;
} // namespace

CService::CService(const char* pszServiceName, const char* pszDisplayName, CServiceSystem& system)
    : m_pszServiceName(pszServiceName),
      m_pszDisplayName(pszDisplayName ? pszDisplayName : pszServiceName), m_system(system) {
    m_bIsNT = m_system.IsNtLine();
    // The system's callbacks carry no object pointer, so the object constructed last is the one
    // they reach.
    s_pInstance = this;
    m_Status.dwServiceType = kServiceOwnProcess;
    m_Status.dwServiceSpecificExitCode = 0;
    if (m_bIsNT) {
        // Any failure leaves the object without a user identifier; construction never fails.
        m_pUserSid = m_system.AccountSid();
    }
}

CService::~CService() {
    m_pUserSid.clear();
    // A newer object may have taken the slot; destroying an older one must not disconnect it.
    if (s_pInstance == this) {
        s_pInstance = nullptr;
    }
}

bool CService::RunService() {
    if (m_bIsNT) {
        return StartDispatcher(ServiceDispatch::ServiceManager);
    }
    // The 9x line: a background process that survives the user's log-off, for as long as Run runs.
    int32_t registered = m_system.RegisterServiceProcess(1);
    Run(0, nullptr);
    // Both 0 and -1 mean there was no registration to undo; Run has done its work anyway, yet the
    // result is then false.
    if (registered > 0) {
        m_system.RegisterServiceProcess(0);
    }
    return registered > 0;
}

bool CService::RunInForeground() {
    return StartDispatcher(ServiceDispatch::Foreground);
}

bool CService::StartDispatcher(ServiceDispatch mode) {
    bool started = m_system.StartDispatcher(m_pszServiceName, &CService::ServiceMain, mode);
    if (!started) {
        // The caller may still want the reason: writing the event must not change it.
        tarvex::platform::LastErrorGuard keep;
        char text[255];
        LogEvent(FormatLastError(text, sizeof text), kEventError, kDefaultEventId);
    }
    return started;
}

void CService::ServiceMain(uint32_t argc, char** argv) {
    CService* service = s_pInstance;
    if (!service) {
        return;
    }
    ServiceStatusToken token =
        service->m_system.RegisterHandler(service->m_pszServiceName, &CService::Handler);
    {
        std::lock_guard<std::mutex> lock(service->m_statusLock);
        service->m_hStatus = token;
    }
    // Without a token no status can be reported, so Run is not started.
    if (!token) {
        return;
    }
    // If the start report fails, Run is skipped but the stopped report is still tried.
    if (service->ReportStatus(kServiceStartPending, kStatusWaitHintMs, 0)) {
        service->Run(argc, argv);
    }
    service->ReportStatus(kServiceStopped, kStatusWaitHintMs, 0);
}

void CService::Handler(uint32_t dwControl) {
    CService* service = s_pInstance;
    if (!service) {
        return;
    }
    // Changes only the record; the manager learns of it with the next ReportStatus. It is set
    // before the hook runs, so the hook already sees the pending state.
    auto setState = [service](uint32_t state) {
        std::lock_guard<std::mutex> lock(service->m_statusLock);
        service->m_Status.dwCurrentState = state;
    };
    switch (dwControl) {
    case kServiceControlStop:
        setState(kServiceStopPending);
        service->OnStop();
        break;
    case kServiceControlPause:
        setState(kServicePausePending);
        service->OnPause();
        break;
    case kServiceControlContinue:
        setState(kServiceContinuePending);
        service->OnContinue();
        break;
    case kServiceControlInterrogate:
        // CurrentStatus has released the lock by the time ReportStatus takes it; the mutex is not
        // recursive.
        service->ReportStatus(service->CurrentStatus().dwCurrentState, kStatusWaitHintMs, 0);
        break;
    case kServiceControlShutdown:
        service->OnShutdown();
        break;
    default:
        break;
    }
}

bool CService::ReportStatus(uint32_t dwState, uint32_t dwWaitHint, uint32_t dwExitCode) {
    if (!m_bIsNT) {
        return true;
    }
    bool delivered;
    {
        std::lock_guard<std::mutex> lock(m_statusLock);
        // No controls are accepted while starting, so a stop can't arrive before Run has reported
        // a later state.
        m_Status.dwControlsAccepted = dwState == kServiceStartPending ? 0 : m_dwControlsAccepted;
        m_Status.dwCurrentState = dwState;
        m_Status.dwWin32ExitCode = 0;
        m_Status.dwWaitHint = dwWaitHint;
        m_Status.dwServiceSpecificExitCode = dwExitCode;
        // An exit code of 5 goes out as Win32 code 1066 with 5 in the specific field.
        if (dwExitCode != 0) {
            m_Status.dwWin32ExitCode = kServiceSpecificError;
        }
        // The counter is never reset: checkpoints keep rising across every pending report.
        if (dwState == kServiceRunning || dwState == kServiceStopped) {
            m_Status.dwCheckPoint = 0;
        } else {
            // Start pending sends 1, running sends 0, and a later stop pending sends 2.
            m_Status.dwCheckPoint = ++m_dwCheckPoint;
        }
        delivered = m_system.SetStatus(m_hStatus, m_Status);
    }
    // Logged after the lock is released, since an overridden LogEvent may ask for the status.
    if (!delivered) {
        LogEvent("SetServiceStatus() failed", kEventError, kDefaultEventId);
    }
    return delivered;
}

ServiceStatusRecord CService::CurrentStatus() {
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_Status;
}

void CService::LogEvent(const char* pszText, uint16_t wType, uint32_t dwEventId) {
    if (dwEventId == kDefaultEventId) {
        switch (wType) {
        case kEventError:
            dwEventId = 0xC0000002u;
            break;
        case kEventWarning:
            dwEventId = 0x80000001u;
            break;
        default:
            dwEventId = 0x40000000u;
            break;
        }
    }
    m_system.WriteEvent(m_pszServiceName, wType, dwEventId, m_pUserSid, pszText);
}

char* CService::FormatLastError(char* pszDest, uint32_t dwSize) {
    std::string text = m_system.LastErrorText();
    size_t n = text.size();
    // Measured before the line break is dropped: "denied\r\n" has 8 bytes, needs a buffer of 22
    // and yields 6 characters. A longer text gives an empty string, never a cut one.
    if (n != 0 && dwSize >= n + 14) {
        // Drop the line break that the system appends to its messages.
        if (n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n') {
            n -= 2;
        } else if (n >= 1 && text[n - 1] == '\n') {
            n -= 1;
        }
        std::memcpy(pszDest, text.data(), n);
        pszDest[n] = '\0';
    } else if (dwSize > 0) {
        pszDest[0] = '\0';
    }
    return pszDest;
}
