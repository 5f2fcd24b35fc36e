#pragma once
// `TarvexQuery --configure`: the transport plug-in's client configuration page in a dialog, and the
// configuration string it gives printed on standard output, so that the monitoring side's admins
// get the page too. Returns the exit code: 0 when a string was printed, 1 otherwise (the reason on
// the error stream).
#include <cstdio>
#include <string>

int RunConfigureCommand(const std::string& pluginPath, const std::string& initialConfig, FILE* out,
                        FILE* err);
