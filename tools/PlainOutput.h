#pragma once
// The default output: for one host its report, one entry per line ("Success" when nothing reached
// the threshold), or the report text exactly as received (--raw); for several hosts a line
// "== <host>" before each host's lines, and "error: <reason>" for a host without a report.
#include <string>
#include <vector>

#include "HostResult.h"

std::string PlainOutput(const std::vector<HostResult>& results, bool raw);
