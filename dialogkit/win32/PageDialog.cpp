#include "dialogkit/ModalDialog.h"

#include "Win32DialogWindow.h"

namespace dialogkit {

namespace {
// The module this code is linked into: a plug-in that builds its page with the kit finds its own
// resources without having to name its module.
HINSTANCE ModuleOfThisCode() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &module);
    return module;
}
} // namespace

// The page is the module's dialog resource, made a modeless child of the host's window.
CDialogWindow* CreatePageDialog(NativeParentWindow parent, void* module,
                                const DialogTemplate& dialog, const DialogRect* rect,
                                CDialogHandler& handler) {
    HINSTANCE resources = module ? static_cast<HINSTANCE>(module) : ModuleOfThisCode();
    return CWin32DialogWindow::CreateChild(resources, dialog.id, parent, rect, &handler);
}

} // namespace dialogkit
