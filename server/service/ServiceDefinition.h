#pragma once
// The service's definition as --install hands it to the service manager, in the one place that
// writes it, so that packages ship the same text (TarvexServer --print-unit). On Linux it is the
// systemd unit file; the Windows service control manager keeps the definition itself, so there
// the text is empty.
#include <string>

std::string ServiceDefinitionText(const char* displayName, const std::string& programPath);
