/*
 * Runs a dialog on a terminal desktop that lives for this one call; the failure text is kept per
 * thread and cleared before each start.
 */
#include "dialogkit/ModalDialog.h"

#include "../terminal/TerminalDesktop.h"

namespace dialogkit {
namespace {
thread_local std::string t_failure;
} // namespace

int32_t RunModalDialog(void*, const DialogTemplate& dialog, CDialogHandler& handler) {
    t_failure.clear();
    CTerminalDesktop desktop;
    if (!desktop.Start(dialog, t_failure)) {
        return -1;
    }
    return desktop.RunTopLevel(dialog, handler);
}

std::string DialogFailureText() {
    return t_failure;
}

} // namespace dialogkit
