#pragma once
// Status reports to systemd over its notification socket (the sd_notify protocol: one datagram of
// "KEY=value" lines to the socket named by NOTIFY_SOCKET), written by hand so that the program
// needs no systemd library.
#include <string>

#include "ServiceSystem.h"

// The message for a service status: READY=1 when running, STOPPING=1 with EXTEND_TIMEOUT_USEC
// from the wait hint when stopping, a STATUS= text always.
std::string SystemdStatusMessage(const ServiceStatusRecord& status);

// Sends the message when NOTIFY_SOCKET is set; true when it was sent or there is nothing to send
// it to, false when the socket is named but cannot be reached.
bool SystemdNotify(const std::string& message);

// True when systemd itself started this process as a service's main program. systemd (from 248 on)
// gives each process it starts SYSTEMD_EXEC_PID, that process's own id: a program that a service,
// a script or a shell starts inherits the variable but has another id. INVOCATION_ID and
// NOTIFY_SOCKET are passed on to children just the same, so they alone would let any descendant of
// any unit become the service. Without SYSTEMD_EXEC_PID (an older systemd) the process must carry
// INVOCATION_ID and have the service manager, pid 1, as its parent.
bool StartedByServiceManager();
