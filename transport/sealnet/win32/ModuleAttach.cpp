// Module attach on Windows: the module handle is stored; nothing else happens under the loader
// lock.
#include <windows.h>

#include "../SealnetModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        tarvex::sealnet::SealnetModule::Instance().SetModuleHandle(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
