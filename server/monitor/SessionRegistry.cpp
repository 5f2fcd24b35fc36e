#include "SessionRegistry.h"

#include "LoadSession.h"

#include <algorithm>
#include <cassert>

CSessionRegistry::~CSessionRegistry() {
    StopAll();
}

std::unique_lock<std::mutex> CSessionRegistry::Lock() {
    return std::unique_lock<std::mutex>(m_lock);
}

void CSessionRegistry::Add(const std::unique_lock<std::mutex>& held,
                           std::unique_ptr<CLoadSession> session) {
    assert(held.owns_lock() && held.mutex() == &m_lock);
    (void)held;
    m_sessions.push_back(session.release());
}

void CSessionRegistry::RemoveSession(CLoadSession* session) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = std::find(m_sessions.begin(), m_sessions.end(), session);
        if (found == m_sessions.end()) {
            return;
        }
        m_sessions.erase(found);
        ++m_removing;
    }
    session->Stop();
    delete session;
    // The last touch of the registry by this thread: StopAll may return once it is done.
    std::lock_guard<std::mutex> guard(m_lock);
    if (--m_removing == 0) {
        m_removed.notify_all();
    }
}

void CSessionRegistry::StopAll() {
    std::unique_lock<std::mutex> held(m_lock);
    while (!m_sessions.empty()) {
        CLoadSession* first = m_sessions.front();
        held.unlock();
        RemoveSession(first);
        held.lock();
    }
    m_removed.wait(held, [this] { return m_removing == 0; });
}

size_t CSessionRegistry::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions.size();
}
