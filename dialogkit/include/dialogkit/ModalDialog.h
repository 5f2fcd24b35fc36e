#pragma once
// Runs a dialog modally on the platform's renderer: Win32 dialogs from the module's resources on
// Windows (the template's id names the resource), the terminal elsewhere (the template itself).
// The dialog's logic is the handler; the result is what EndModal gave (kIdOk, kIdCancel...), or -1
// when the dialog could not be shown, with the reason left for DialogFailureText.
#include <cstdint>
#include <string>

#include "dialogkit/DialogWindow.h"

namespace dialogkit {

// module: the module whose resources hold the template (null: the program); only Windows reads it.
int32_t RunModalDialog(void* module, const DialogTemplate& dialog, CDialogHandler& handler);

// Why the last RunModalDialog on this thread returned -1 ("the terminal is 80 x 24 cells; the
// dialog needs 87 x 31", "standard input is not a terminal"...); empty otherwise.
std::string DialogFailureText();

// A configuration page's window: a child dialog of the parent that CConfigPage::CreatePage was
// given. On Windows the page dialog comes from the resources of the page's module; elsewhere the
// parent (the host's CDialogWindow) renders the template. Null when it cannot be made.
CDialogWindow* CreatePageDialog(NativeParentWindow parent, void* module,
                                const DialogTemplate& dialog, const DialogRect* rect,
                                CDialogHandler& handler);

} // namespace dialogkit
