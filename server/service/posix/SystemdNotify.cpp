/*
 * Builds the sd_notify text for a service status, sends such text as a single datagram, and
 * decides from the environment whether the service manager launched this process. The functions
 * share no state: a send reads the environment anew and opens and closes its own socket, so calls
 * need no set-up or order.
 */
#include "SystemdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::string SystemdStatusMessage(const ServiceStatusRecord& status) {
    // systemd takes its time-outs in microseconds; the wait hint is in milliseconds.
    std::string extend =
        "EXTEND_TIMEOUT_USEC=" + std::to_string(uint64_t{status.dwWaitHint} * 1000);
    // Only the pending states ask for more time. A wait hint of 3000 gives
    // EXTEND_TIMEOUT_USEC=3000000.
    switch (status.dwCurrentState) {
    case kServiceStartPending:
        return extend + "\nSTATUS=Starting";
    case kServiceRunning:
        return "READY=1\nSTATUS=Running";
    case kServiceStopPending:
        return "STOPPING=1\n" + extend + "\nSTATUS=Stopping";
    case kServiceStopped:
        if (status.dwServiceSpecificExitCode != 0) {
            return "STATUS=Stopped with error " + std::to_string(status.dwServiceSpecificExitCode);
        }
        return "STATUS=Stopped";
    case kServicePausePending:
        return extend + "\nSTATUS=Pausing";
    case kServiceContinuePending:
        return extend + "\nSTATUS=Continuing";
    case kServicePaused:
        return "STATUS=Paused";
    default:
        return "STATUS=State " + std::to_string(status.dwCurrentState);
    }
}

bool SystemdNotify(const std::string& message) {
    const char* socketName = getenv("NOTIFY_SOCKET");
    if (!socketName || socketName[0] == '\0') {
        return true;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t nameLength = strlen(socketName);
    // The name must be shorter than sun_path, which leaves room for the terminating zero of a
    // path.
    if ((socketName[0] != '/' && socketName[0] != '@') || nameLength >= sizeof address.sun_path) {
        errno = EAFNOSUPPORT;
        return false;
    }
    memcpy(address.sun_path, socketName, nameLength);
    if (socketName[0] == '@') {
        address.sun_path[0] = '\0'; // the abstract namespace
    }
    // A path counts its terminating zero, an abstract name does not, because there every byte
    // counted belongs to the name: "/run/n" adds 7 to the offset, "@n" adds 2.
    socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameLength +
                                                     (socketName[0] == '/' ? 1 : 0));
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), addressLength);
    // close may change errno, so the result of sendto is kept across it.
    int error = errno;
    close(fd);
    errno = error;
    return sent == static_cast<ssize_t>(message.size());
}

bool StartedByServiceManager() {
    const char* execPid = getenv("SYSTEMD_EXEC_PID");
    if (!execPid) {
        const char* invocation = getenv("INVOCATION_ID");
        return invocation && invocation[0] != '\0' && getppid() == 1;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(execPid, &end, 10);
    // strtoull also takes leading blanks and a sign, hence the test of the first character; the
    // end test refuses "12x".
    return errno == 0 && end != execPid && *end == '\0' && execPid[0] >= '0' && execPid[0] <= '9' &&
           value == static_cast<unsigned long long>(getpid());
}
