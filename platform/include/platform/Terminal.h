#pragma once
// Whether a standard stream goes to a terminal (a console window on Windows), so that a tool shows
// progress there and keeps files and pipes free of it.
#include <cstdio>

namespace tarvex::platform {

bool IsTerminal(FILE* stream);

} // namespace tarvex::platform
