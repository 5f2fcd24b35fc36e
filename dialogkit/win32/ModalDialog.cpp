/*
 * Runs a dialog resource modally and without an owner, with the window object on this call's
 * stack. If the dialog cannot be made, the call returns -1 and keeps a reason, which
 * DialogFailureText gives out on the same thread until the next run clears it.
 */
#include "dialogkit/ModalDialog.h"

#include "Win32DialogWindow.h"
#include "platform/SystemErrorText.h"

namespace dialogkit {

namespace {
thread_local std::string t_failure;
} // namespace

int32_t RunModalDialog(void* module, const DialogTemplate& dialog, CDialogHandler& handler) {
    t_failure.clear();
    HINSTANCE resources = module ? static_cast<HINSTANCE>(module) : GetModuleHandleA(nullptr);
    CWin32DialogWindow window(resources, &handler, true);
    INT_PTR result = window.RunModal(dialog.id, nullptr);
    if (result == -1) {
        // Read at once, before a later call can replace the thread's last error.
        DWORD error = GetLastError();
        t_failure = "the dialog " + std::to_string(dialog.id) + " cannot be shown";
        std::string reason = tarvex::platform::GetSystemErrorText(error);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        if (!reason.empty()) {
            t_failure += ": " + reason;
        }
        return -1;
    }
    return static_cast<int32_t>(result);
}

std::string DialogFailureText() {
    return t_failure;
}

} // namespace dialogkit
