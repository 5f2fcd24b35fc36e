#pragma once
// The processor time a Linux process has used, read from /proc.
#include <sys/types.h>

namespace e2e_test {

// User plus system time of the process, in seconds; -1 when it cannot be read.
double CpuSeconds(pid_t pid);

} // namespace e2e_test
