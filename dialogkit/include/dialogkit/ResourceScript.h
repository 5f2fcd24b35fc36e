#pragma once
// Writes a module's dialog resources (templates and string table) as resource-compiler source, so
// that the Windows resources are generated from the same records the other renderers read.
#include <string>

#include "dialogkit/DialogTemplate.h"

namespace dialogkit {

// The DIALOG / DIALOGEX and STRINGTABLE statements for the set, styles written as numbers.
std::string WriteResourceScript(const DialogResourceSet& resources);

} // namespace dialogkit
