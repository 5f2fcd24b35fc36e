// The library's entry point on Windows. Thread attach and detach do nothing; the key is read at
// process attach (only kernel32 and the C run-time are touched under the loader lock) and forgotten
// at process detach.
#include "LibraryHooks.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        tarvex::cipher::OnLibraryLoad();
        break;
    case DLL_PROCESS_DETACH:
        tarvex::cipher::OnLibraryUnload();
        break;
    default:
        break;
    }
    return TRUE;
}
