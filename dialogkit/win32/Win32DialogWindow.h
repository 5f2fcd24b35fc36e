#pragma once
// CWin32DialogWindow: the dialog kit's window interface over a real Win32 dialog, made by the
// dialog manager from a dialog resource of a module (the program's for its own dialogs, the
// plug-in's for a configuration page). The object is attached to its window by the dialog
// procedure at WM_INITDIALOG and hands the window's messages to the dialog's logic (its handler).
//
// Ownership: a modal dialog's object lives on the stack of the call that runs it; a child dialog's
// object is made on the heap and freed by its own Destroy. If the window goes away first (its
// parent was destroyed), the object stays, detached, until Destroy. Threads: the window's thread
// only.
#include <string>
#include <windows.h>

#include "dialogkit/DialogWindow.h"

namespace dialogkit {

class CWin32DialogWindow final : public CDialogWindow {
public:
    // module: the module whose resources hold this dialog and the dialogs it opens.
    CWin32DialogWindow(HINSTANCE module, CDialogHandler* handler, bool modal);
    CWin32DialogWindow(const CWin32DialogWindow&) = delete;
    CWin32DialogWindow& operator=(const CWin32DialogWindow&) = delete;
    ~CWin32DialogWindow();

    // Runs the module's dialog `resourceId` modally, owned by `owner` (may be null). The result of
    // EndModal, or -1 when the dialog cannot be made (the thread's last error tells why).
    INT_PTR RunModal(int32_t resourceId, HWND owner);
    // Makes the module's dialog `resourceId` a modeless child of `parent`, moved to the rectangle
    // (pixels of the parent's client area) without repainting when one is given, and shown. Null
    // when it cannot be made; otherwise the caller frees it with Destroy.
    static CWin32DialogWindow* CreateChild(HINSTANCE module, int32_t resourceId, HWND parent,
                                           const DialogRect* rect, CDialogHandler* handler);

    HWND Handle() const { return m_hWnd; }

    // --- CDialogWindow -------------------------------------------------------------------------
    int32_t SetItemText(int32_t id, const char* text) override;
    int32_t GetItemText(int32_t id, char* buffer, int32_t size) override;
    int32_t EnableItem(int32_t id, int32_t enable) override;
    int32_t IsItemEnabled(int32_t id) override;
    int32_t CheckItem(int32_t id, int32_t check) override;
    int32_t IsItemChecked(int32_t id) override;
    int32_t PostClick(int32_t id) override;
    int32_t SetItemFocus(int32_t id) override;
    int32_t ShowMessage(const char* text, const char* caption, uint32_t type) override;
    int32_t SetTitle(const char* text) override;
    int32_t MapDialogUnits(DialogRect* rect) override;
    int32_t EndModal(int32_t result) override;
    int32_t AppendSystemMenuItem(int32_t command, const char* text) override;
    int32_t SetIconResource(int32_t resourceId) override;
    NativeParentWindow GetNativeParent() override;
    int32_t ListAddString(int32_t id, const char* text) override;
    int32_t ListSetItemData(int32_t id, int32_t index, intptr_t data) override;
    intptr_t ListGetItemData(int32_t id, int32_t index) override;
    int32_t ListGetCount(int32_t id) override;
    int32_t ListSetCurSel(int32_t id, int32_t index) override;
    int32_t ListGetCurSel(int32_t id) override;
    int32_t ListGetText(int32_t id, int32_t index, char* buffer, int32_t size) override;
    CDialogWindow* CreateChildDialog(const DialogTemplate* dialog, const DialogRect* rect,
                                     CDialogHandler* handler) override;
    int32_t RunModalChild(const DialogTemplate* dialog, CDialogHandler* handler) override;
    int32_t Destroy() override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void PaintMinimised();
    HWND Item(int32_t id) const;
    LRESULT SendToList(int32_t id, UINT message, WPARAM wParam, LPARAM lParam, bool* found);

    HWND m_hWnd = nullptr;
    HINSTANCE m_hModule;
    CDialogHandler* m_pHandler;
    bool m_bModal;
    // The program's icon in the system's two sizes; shared images, never destroyed by us.
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
};

// The caption of a message box that names none: the program's name, as the user sees it in the
// task list (its file name without directory and extension).
std::string ApplicationName();

} // namespace dialogkit
