#pragma once
// Writing into a text object (CPluginString) that a host passed in.
#include "TransportPlugin.h"

namespace tarvex::transport {

// Writes text into out; false when out is null or no copy could be made.
bool WriteText(CPluginString* out, const char* text);

} // namespace tarvex::transport
