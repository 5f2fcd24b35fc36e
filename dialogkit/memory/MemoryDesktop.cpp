/*
 * Keeps what the windows of one in-memory screen share: a queue of posted clicks and the one
 * control that has the focus. CHeadlessDesktop answers message boxes and modal dialogs by itself
 * and records them. Its RunModal initialises the dialog, records the texts the handler left,
 * presses Enter if the dialog has not ended, then finishes it.
 */
#include "dialogkit/MemoryDialog.h"

namespace dialogkit {

CMemoryDesktop::~CMemoryDesktop() = default;

// Rounds each edge down: {7, 14, 100, 50} gives {1, 1, 25, 6}.
DialogRect CMemoryDesktop::UnitsToCells(const DialogRect& units) {
    return DialogRect{units.left / 4, units.top / 8, units.right / 4, units.bottom / 8};
}

void CMemoryDesktop::Post(CMemoryDialog* window, int32_t id) {
    m_posted.push_back(Posted{window, id});
}

void CMemoryDesktop::RunPosted() {
    // A click handler may post again; the queue is run by the outermost caller only.
    if (m_running) {
        return;
    }
    m_running = true;
    while (!m_posted.empty()) {
        // Taken off the queue before the click, since the handler may post more or destroy
        // windows.
        Posted next = m_posted.front();
        m_posted.pop_front();
        next.window->Click(next.id);
    }
    m_running = false;
}

// Called as a window goes away, so that neither a queued click nor the focus keeps a dangling
// pointer.
void CMemoryDesktop::Forget(CMemoryDialog* window) {
    for (auto it = m_posted.begin(); it != m_posted.end();) {
        it = it->window == window ? m_posted.erase(it) : it + 1;
    }
    if (m_focusWindow == window) {
        m_focusWindow = nullptr;
        m_focusId = 0;
    }
}

void CMemoryDesktop::SetFocus(CMemoryDialog* window, int32_t id) {
    m_focusWindow = window;
    m_focusId = window ? id : 0;
}

int32_t CHeadlessDesktop::ShowMessage(CMemoryDialog&, const char* text, const char* caption,
                                      uint32_t type) {
    messages.push_back(Message{text ? text : "", caption ? caption : ApplicationName(), type});
    return kAnswerOk;
}

int32_t CHeadlessDesktop::RunModal(CMemoryDialog& owner, const DialogTemplate& dialog,
                                   CDialogHandler* handler) {
    CMemoryDialog modal(*this, nullptr, dialog, UnitsToCells({0, 0, dialog.cx, dialog.cy}),
                        handler);
    modal.Initialize();
    ModalRun run{dialog.id, modal.Title(), {}};
    for (auto& control : modal.Controls()) {
        run.texts.push_back(control.text);
    }
    modalRuns.push_back(std::move(run));
    if (!modal.HasEnded()) {
        modal.PressEnter();
    }
    modal.Finish();
    SetFocus(&owner, 0);
    // kIdOk when not even Enter ended the dialog.
    return modal.HasEnded() ? modal.Result() : kIdOk;
}

std::unique_ptr<CMemoryDialog> CHeadlessDesktop::Open(const DialogTemplate& dialog,
                                                      CDialogHandler* handler) {
    auto window = std::make_unique<CMemoryDialog>(
        *this, nullptr, dialog, UnitsToCells({0, 0, dialog.cx, dialog.cy}), handler);
    window->Initialize();
    return window;
}

} // namespace dialogkit
