#pragma once
// Where the running program and the loaded modules live on disk.
#include <string>

namespace tarvex::platform {

// Full path of the running program's executable, or empty when it cannot be had.
std::string ProgramFilePath();
// Full path of the module (program or shared library) that holds this address, or empty.
std::string ModuleFilePathOf(const void* addressInModule);
// The directory separator of the platform's paths: '\\' on Windows, '/' elsewhere.
char PathSeparator();

} // namespace tarvex::platform
