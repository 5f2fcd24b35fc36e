#pragma once
// The calls that the service object makes into the system: the service manager's dispatcher,
// control handler and status reports, the platform line, the account's security identifier, the
// background-process registration of the Windows 9x line, the event log and the system's error
// texts. They sit behind one interface so that tests can put a recording fake in their place; the
// real one (posix/ or win32/PlatformServiceSystem.cpp) is what the program uses.
#include <cstdint>
#include <string>
#include <vector>

// SERVICE_STATUS as the service manager takes it: seven unsigned 32-bit fields in this order.
struct ServiceStatusRecord {
    uint32_t dwServiceType;
    uint32_t dwCurrentState;
    uint32_t dwControlsAccepted;
    uint32_t dwWin32ExitCode;
    uint32_t dwServiceSpecificExitCode;
    uint32_t dwCheckPoint;
    uint32_t dwWaitHint;
};
static_assert(sizeof(ServiceStatusRecord) == 28, "SERVICE_STATUS layout");

// The service manager's numbers.
constexpr uint32_t kServiceStopped = 1;
constexpr uint32_t kServiceStartPending = 2;
constexpr uint32_t kServiceStopPending = 3;
constexpr uint32_t kServiceRunning = 4;
constexpr uint32_t kServiceContinuePending = 5;
constexpr uint32_t kServicePausePending = 6;
constexpr uint32_t kServicePaused = 7;

constexpr uint32_t kServiceControlStop = 1;
constexpr uint32_t kServiceControlPause = 2;
constexpr uint32_t kServiceControlContinue = 3;
constexpr uint32_t kServiceControlInterrogate = 4;
constexpr uint32_t kServiceControlShutdown = 5;

constexpr uint32_t kServiceOwnProcess = 0x10;
constexpr uint32_t kServiceAcceptStop = 1;
constexpr uint32_t kServiceSpecificError = 1066;

constexpr uint16_t kEventError = 1;
constexpr uint16_t kEventWarning = 2;
constexpr uint16_t kEventInformation = 4;

typedef void (*ServiceMainFunction)(uint32_t argc, char** argv);
typedef void (*ServiceHandlerFunction)(uint32_t control);
// The status handle of the service manager, opaque; 0 is none.
typedef uintptr_t ServiceStatusToken;

// How the dispatcher connects the process: to the service manager, or in the foreground for an
// admin's console (Ctrl-C, SIGTERM and SIGINT become the stop control; status reports go nowhere
// on Windows and to systemd on Linux when it is listening).
enum class ServiceDispatch { ServiceManager, Foreground };

class CServiceSystem {
public:
    // True on a system with a service manager (the NT line; always on Linux).
    virtual bool IsNtLine() = 0;
    // A copy of the security identifier of the account the process runs under; empty when it
    // cannot be had or the platform has none.
    virtual std::vector<uint8_t> AccountSid() = 0;
    // Connects the process to the service manager with a table of one entry (name, main) and
    // returns when the service has stopped; false when the process was not started by it.
    virtual bool StartDispatcher(const char* serviceName, ServiceMainFunction main,
                                 ServiceDispatch mode) = 0;
    // Registers the control handler; 0 when the service manager refuses.
    virtual ServiceStatusToken RegisterHandler(const char* serviceName,
                                               ServiceHandlerFunction handler) = 0;
    virtual bool SetStatus(ServiceStatusToken token, const ServiceStatusRecord& status) = 0;
    // The Windows 9x line's RegisterServiceProcess (0 = the calling process): its result, or -1
    // when the system has no such function.
    virtual int32_t RegisterServiceProcess(uint32_t type) = 0;
    // Writes one event; false when the event source cannot be opened.
    virtual bool WriteEvent(const char* source, uint16_t type, uint32_t eventId,
                             const std::vector<uint8_t>& userSid, const char* text) = 0;
    // The system's message text for the calling thread's last error code, as the system gives it
    // (with its line break); empty when there is none.
    virtual std::string LastErrorText() = 0;

protected:
    ~CServiceSystem() = default;
};

// The real calls of the platform the program was built for.
CServiceSystem& PlatformServiceSystem();
