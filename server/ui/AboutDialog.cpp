/*
 * Hands itself to the owner as handler of a modal child, which its command callback later ends.
 */
#include "AboutDialog.h"

#include "ServerDialogTemplates.h"

int32_t CAboutDialog::DoModal(CDialogWindow& owner) {
    return owner.RunModalChild(&kAboutDialogTemplate, this);
}

int32_t CAboutDialog::OnInitDialog(CDialogWindow*) {
    return 1;
}

int32_t CAboutDialog::OnCommand(CDialogWindow* window, int32_t id, int32_t code) {
    // Other notification codes from these two ids, and clicks on other ids, fall through to 0.
    if (code == kNotifyClicked && (id == kIdOk || id == kIdCancel)) {
        window->EndModal(id);
        return 1;
    }
    return 0;
}

int32_t CAboutDialog::OnSysCommand(CDialogWindow*, int32_t) {
    return 0;
}

void CAboutDialog::OnDestroy(CDialogWindow*) {
}
