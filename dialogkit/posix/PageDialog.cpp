#include "dialogkit/ModalDialog.h"

namespace dialogkit {

// The parent is the host's window interface: the host's renderer draws the page's template among
// its own controls, so the plug-in needs no renderer of its own.
CDialogWindow* CreatePageDialog(NativeParentWindow parent, void*, const DialogTemplate& dialog,
                                const DialogRect* rect, CDialogHandler& handler) {
    return parent ? parent->CreateChildDialog(&dialog, rect, &handler) : nullptr;
}

} // namespace dialogkit
