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
