#pragma once
// What the library does when it is loaded into and unloaded from a process. The platform's entry
// point (posix/ or win32/ LibraryHooks.cpp) calls these on process attach and detach only.

namespace tarvex::cipher {

// Installs the key from the key file beside the library, if there is one.
void OnLibraryLoad();
// Forgets the installed key.
void OnLibraryUnload();

} // namespace tarvex::cipher
