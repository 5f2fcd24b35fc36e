/*
 * Ties a dialog made from a module's resource to an object. Creation passes the object's pointer
 * to DialogProc, which at WM_INITDIALOG stores it in the window's DWLP_USER slot and keeps the
 * window's handle in the object. Later messages go from that slot through OnMessage to the
 * handler, which can call back into the item and list methods. WM_NCDESTROY cuts the link on both
 * sides, and from then on those methods report failure instead of reaching for a window.
 */
#include "Win32DialogWindow.h"

#include <cstring>

namespace dialogkit {
namespace {

// Copies at most size - 1 characters and then the terminator: "hello" with size 4 leaves "hel" and
// returns 3. A null buffer or a size below 1 returns 0 and writes nothing.
int32_t CopyText(const std::string& text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int32_t>(count);
}

} // namespace

std::string ApplicationName() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length that reaches the buffer size means the path was cut off, so its end cannot be used
    // as a name.
    if (length == 0 || length >= sizeof path) {
        return "Application";
    }
    std::string name(path, length);
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so nothing is erased.
    name.erase(0, name.find_last_of("\\/") + 1);
    size_t dot = name.find_last_of('.');
    // Only the last extension goes: "demo.v2.exe" becomes "demo.v2". A name whose only dot comes
    // first is kept whole.
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

CWin32DialogWindow::CWin32DialogWindow(HINSTANCE module, CDialogHandler* handler, bool modal)
    : m_hModule(module), m_pHandler(handler), m_bModal(modal) {
}

CWin32DialogWindow::~CWin32DialogWindow() {
    // A window that still exists must not call into a freed object.
    if (m_hWnd) {
        SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
    }
}

// Returns only once the dialog is gone, which is why the object may live on the caller's stack.
INT_PTR CWin32DialogWindow::RunModal(int32_t resourceId, HWND owner) {
    return DialogBoxParamA(m_hModule, MAKEINTRESOURCEA(resourceId), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

CWin32DialogWindow* CWin32DialogWindow::CreateChild(HINSTANCE module, int32_t resourceId,
                                                    HWND parent, const DialogRect* rect,
                                                    CDialogHandler* handler) {
    if (!parent || !handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* child = new CWin32DialogWindow(module, handler, false);
    // The handler's initialisation runs inside the creation (WM_INITDIALOG).
    HWND window = CreateDialogParamA(module, MAKEINTRESOURCEA(resourceId), parent, DialogProc,
                                     reinterpret_cast<LPARAM>(child));
    if (!window) {
        // Freeing the object may change the last error, so the creation's code is saved and put
        // back for the caller.
        DWORD error = GetLastError();
        delete child;
        SetLastError(error);
        return nullptr;
    }
    if (rect) {
        // The rectangle holds edges while MoveWindow takes a size: left 10 and right 210 give a
        // width of 200. The move comes after OnInitDialog, so the handler's initialisation still
        // sees the template's placement.
        MoveWindow(window, rect->left, rect->top, rect->right - rect->left,
                   rect->bottom - rect->top, FALSE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    return child;
}

INT_PTR CALLBACK CWin32DialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CWin32DialogWindow*>(lParam);
        // The slot and m_hWnd are both set before OnInitDialog runs, because the handler may
        // already fill controls through this object there.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        // TRUE lets the dialog manager give the first control the focus; FALSE keeps the focus
        // that the handler has set.
        return self->m_pHandler->OnInitDialog(self) ? TRUE : FALSE;
    }
    // The slot is empty for messages that precede WM_INITDIALOG, such as WM_SETFONT, and after the
    // object has let go of the window. FALSE leaves those to the default processing.
    auto* self = reinterpret_cast<CWin32DialogWindow*>(GetWindowLongPtrA(window, DWLP_USER));
    return self ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CWin32DialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_COMMAND: {
        // The low word is the control and the high word its notification: 0x03000005 is code 0x300
        // (EN_CHANGE) from control 5.
        int32_t id = LOWORD(wParam);
        int32_t code = HIWORD(wParam);
        if (m_pHandler->OnCommand(this, id, code)) {
            return TRUE;
        }
        // What the dialog manager's own classes do: OK and Cancel end a modal dialog.
        if (m_bModal && (id == IDOK || id == IDCANCEL)) {
            // Reached only when the handler declined the command. RunModal then returns the id
            // itself, 1 for OK or 2 for Cancel. A modeless child is left alone, since EndDialog is
            // for modal dialogs.
            EndDialog(m_hWnd, id);
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // Unhandled commands go on to the default processing (the close command becomes Cancel).
        return m_pHandler->OnSysCommand(this, static_cast<int32_t>(wParam & 0xFFFF)) ? TRUE : FALSE;
    case WM_PAINT:
        if (IsIconic(m_hWnd) && m_hIcon) {
            PaintMinimised();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        // One of the few messages whose answer a dialog procedure returns directly, not through
        // DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_DESTROY:
        // The controls still exist at this point, so the handler can read them a last time. The
        // link is therefore cut only at WM_NCDESTROY, the window's last message.
        m_pHandler->OnDestroy(this);
        return FALSE;
    case WM_NCDESTROY:
        SetWindowLongPtrA(m_hWnd, DWLP_USER, 0);
        m_hWnd = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

// A minimised window that draws itself shows the program's icon in the middle of its client area.
void CWin32DialogWindow::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC context = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The added 1 rounds an odd remainder up: a client width of 37 with a 32 pixel icon gives (5 +
    // 1) / 2 = 3.
    int x = (client.right - client.left - iconWidth + 1) / 2;
    int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(context, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

HWND CWin32DialogWindow::Item(int32_t id) const {
    return m_hWnd ? GetDlgItem(m_hWnd, id) : nullptr;
}

int32_t CWin32DialogWindow::SetItemText(int32_t id, const char* text) {
    return m_hWnd && SetDlgItemTextA(m_hWnd, id, text ? text : "") ? 1 : 0;
}

int32_t CWin32DialogWindow::GetItemText(int32_t id, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return 0;
    }
    // Emptied first, so that a missing control leaves a valid empty string in the caller's buffer.
    buffer[0] = '\0';
    if (!Item(id)) {
        return 0;
    }
    return static_cast<int32_t>(GetDlgItemTextA(m_hWnd, id, buffer, size));
}

int32_t CWin32DialogWindow::EnableItem(int32_t id, int32_t enable) {
    HWND item = Item(id);
    if (!item) {
        return 0;
    }
    EnableWindow(item, enable ? TRUE : FALSE);
    return 1;
}

int32_t CWin32DialogWindow::IsItemEnabled(int32_t id) {
    HWND item = Item(id);
    return item && IsWindowEnabled(item) ? 1 : 0;
}

int32_t CWin32DialogWindow::CheckItem(int32_t id, int32_t check) {
    // Sets the state directly, without the click notification that PostClick brings about.
    return m_hWnd && CheckDlgButton(m_hWnd, id, check ? BST_CHECKED : BST_UNCHECKED) ? 1 : 0;
}

int32_t CWin32DialogWindow::IsItemChecked(int32_t id) {
    // The third state of a three-state box, BST_INDETERMINATE, counts as not checked.
    return Item(id) && IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1 : 0;
}

// The click is posted to the button itself, so that it is carried out after the current message
// by the button's own handling (an automatic radio button checks itself and clears its group),
// which then notifies the dialog as a user's click does.
int32_t CWin32DialogWindow::PostClick(int32_t id) {
    HWND item = Item(id);
    return item && PostMessageA(item, BM_CLICK, 0, 0) ? 1 : 0;
}

int32_t CWin32DialogWindow::SetItemFocus(int32_t id) {
    HWND item = Item(id);
    if (!item) {
        return 0;
    }
    // TRUE says that wParam is a control's handle. Unlike a bare SetFocus, this message also keeps
    // the default button's border right.
    SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
    return 1;
}

int32_t CWin32DialogWindow::ShowMessage(const char* text, const char* caption, uint32_t type) {
    std::string title = caption ? caption : ApplicationName();
    return MessageBoxA(m_hWnd, text ? text : "", title.c_str(), type);
}

int32_t CWin32DialogWindow::SetTitle(const char* text) {
    return m_hWnd && SetWindowTextA(m_hWnd, text ? text : "") ? 1 : 0;
}

int32_t CWin32DialogWindow::MapDialogUnits(DialogRect* rect) {
    static_assert(sizeof(DialogRect) == sizeof(RECT), "DialogRect is laid out as RECT");
    if (!rect || !m_hWnd) {
        return 0;
    }
    // The conversion works on a copy, so the caller's rectangle is unchanged on failure.
    RECT pixels = {rect->left, rect->top, rect->right, rect->bottom};
    if (!MapDialogRect(m_hWnd, &pixels)) {
        return 0;
    }
    *rect = DialogRect{pixels.left, pixels.top, pixels.right, pixels.bottom};
    return 1;
}

int32_t CWin32DialogWindow::EndModal(int32_t result) {
    // EndDialog only marks the dialog as ended; the window goes after the current message has been
    // handled, and RunModal then returns the result. A modeless child gets 0.
    return m_bModal && m_hWnd && EndDialog(m_hWnd, result) ? 1 : 0;
}

int32_t CWin32DialogWindow::AppendSystemMenuItem(int32_t command, const char* text) {
    // FALSE gives the window its own copy of the system menu, which can be changed. A chosen item
    // comes back as WM_SYSCOMMAND and so reaches OnSysCommand.
    HMENU menu = m_hWnd ? GetSystemMenu(m_hWnd, FALSE) : nullptr;
    if (!menu || !text || !*text) {
        return 0;
    }
    // Each call adds its own separator, and only the item's success is reported.
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    return AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(command), text) ? 1 : 0;
}

int32_t CWin32DialogWindow::SetIconResource(int32_t resourceId) {
    if (!m_hWnd) {
        return 0;
    }
    // The dialog's own module: the program, for the program's dialogs.
    HINSTANCE program = m_hModule;
    m_hIcon = static_cast<HICON>(LoadImageA(program, MAKEINTRESOURCEA(resourceId), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), LR_SHARED));
    m_hSmallIcon = static_cast<HICON>(LoadImageA(program, MAKEINTRESOURCEA(resourceId), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    // The large icon is required, as painting and dragging the minimised window use it too. A
    // missing small one is replaced by the large one below.
    if (!m_hIcon) {
        return 0;
    }
    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(m_hSmallIcon ? m_hSmallIcon : m_hIcon));
    return 1;
}

NativeParentWindow CWin32DialogWindow::GetNativeParent() {
    return m_hWnd;
}

// The shared path of the list methods. A missing control gives LB_ERR, the list's own error value,
// so callers can test the result alone.
LRESULT CWin32DialogWindow::SendToList(int32_t id, UINT message, WPARAM wParam, LPARAM lParam,
                                       bool* found) {
    HWND list = Item(id);
    *found = list != nullptr;
    return list ? SendMessageA(list, message, wParam, lParam) : LB_ERR;
}

int32_t CWin32DialogWindow::ListAddString(int32_t id, const char* text) {
    bool found;
    LRESULT index =
        SendToList(id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : ""), &found);
    // The list may also answer LB_ERRSPACE (-2), so every negative value becomes -1. In a sorted
    // list the index is where the text landed, not necessarily the end.
    return index < 0 ? -1 : static_cast<int32_t>(index);
}

int32_t CWin32DialogWindow::ListSetItemData(int32_t id, int32_t index, intptr_t data) {
    bool found;
    return SendToList(id, LB_SETITEMDATA, static_cast<WPARAM>(index), data, &found) == LB_ERR ? -1
                                                                                              : 0;
}

intptr_t CWin32DialogWindow::ListGetItemData(int32_t id, int32_t index) {
    bool found;
    // A missing list or a bad index gives LB_ERR, which is -1.
    return static_cast<intptr_t>(
        SendToList(id, LB_GETITEMDATA, static_cast<WPARAM>(index), 0, &found));
}

int32_t CWin32DialogWindow::ListGetCount(int32_t id) {
    bool found;
    LRESULT count = SendToList(id, LB_GETCOUNT, 0, 0, &found);
    return count < 0 ? -1 : static_cast<int32_t>(count);
}

int32_t CWin32DialogWindow::ListSetCurSel(int32_t id, int32_t index) {
    bool found;
    LRESULT result = SendToList(id, LB_SETCURSEL, static_cast<WPARAM>(index), 0, &found);
    // Index -1 clears the selection, and the list answers LB_ERR to that as well, so -1 is then
    // returned without a failure.
    return result < 0 ? -1 : static_cast<int32_t>(result);
}

int32_t CWin32DialogWindow::ListGetCurSel(int32_t id) {
    bool found;
    LRESULT index = SendToList(id, LB_GETCURSEL, 0, 0, &found);
    return index < 0 ? -1 : static_cast<int32_t>(index);
}

int32_t CWin32DialogWindow::ListGetText(int32_t id, int32_t index, char* buffer, int32_t size) {
    bool found;
    LRESULT length = SendToList(id, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0, &found);
    if (length < 0) {
        return -1;
    }
    // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the extra character.
    // The resize below drops it again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT copied = SendToList(id, LB_GETTEXT, static_cast<WPARAM>(index),
                                reinterpret_cast<LPARAM>(text.data()), &found);
    if (copied < 0) {
        return -1;
    }
    text.resize(static_cast<size_t>(copied));
    // The result counts what fitted into the buffer, so it can be shorter than the item; -1 is
    // kept for a missing list or item.
    return CopyText(text, buffer, size);
}

CDialogWindow* CWin32DialogWindow::CreateChildDialog(const DialogTemplate* dialog,
                                                     const DialogRect* rect,
                                                     CDialogHandler* handler) {
    if (!dialog || !m_hWnd) {
        return nullptr;
    }
    return CreateChild(m_hModule, dialog->id, m_hWnd, rect, handler);
}

int32_t CWin32DialogWindow::RunModalChild(const DialogTemplate* dialog, CDialogHandler* handler) {
    if (!dialog || !handler || !m_hWnd) {
        return -1;
    }
    // Lives on this stack frame while the nested dialog runs, with this window as its disabled
    // owner.
    CWin32DialogWindow child(m_hModule, handler, true);
    return static_cast<int32_t>(child.RunModal(dialog->id, m_hWnd));
}

int32_t CWin32DialogWindow::Destroy() {
    if (m_bModal) {
        return 0; // a modal dialog ends by EndModal and belongs to the call that runs it
    }
    // DestroyWindow delivers WM_DESTROY and WM_NCDESTROY before it returns, so the object must
    // outlive it. If the window went earlier with its parent, the result is 0 but the object is
    // still freed; the pointer must not be used afterwards.
    int32_t result = m_hWnd && DestroyWindow(m_hWnd) ? 1 : 0;
    delete this;
    return result;
}

} // namespace dialogkit
