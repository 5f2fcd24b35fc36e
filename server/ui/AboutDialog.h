#pragma once
// CAboutDialog: the about box (template 100). It does nothing but close on OK.
#include "dialogkit/DialogWindow.h"

class CAboutDialog final : public CDialogHandler {
public:
    // Runs the box modally, owned by the given window; its result.
    int32_t DoModal(CDialogWindow& owner);

    int32_t OnInitDialog(CDialogWindow* window) override;
    int32_t OnCommand(CDialogWindow* window, int32_t id, int32_t code) override;
    int32_t OnSysCommand(CDialogWindow* window, int32_t command) override;
    void OnDestroy(CDialogWindow* window) override;
};
