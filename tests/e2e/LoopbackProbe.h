#pragma once
// Probes of TCP ports on 127.0.0.1, for tests and benchmarks that start a server and must know
// when it listens.
#include <chrono>

namespace e2e_test {

// A port that was free a moment ago: the kernel's pick for a socket bound to port 0 and closed
// again. 0 when no socket could be bound.
int FreePort();

// Whether a connection to 127.0.0.1:port is accepted now.
bool Listening(int port);

// Waits until Listening(port); false when the time ran out first.
bool WaitListening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace e2e_test
