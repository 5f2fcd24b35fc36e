// Module attach on Windows: the module handle is stored for finding the module's own file and
// creating the page dialogs from its resources; nothing else happens under the loader lock.
#include <windows.h>

#include "../VelnetModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        tarvex::velnet::VelnetModule::Instance().SetModuleHandle(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
