/*
 * Tracks the live sessions and makes sure each is stopped and freed once, whether its own worker
 * or the shutdown gets there first. Unlinking under the lock decides who does it.
 */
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
    CLoadSession* listed = session.get();
    // List iterators stay valid while other sessions come and go, so the map can keep them.
    auto position = m_sessions.insert(m_sessions.end(), listed);
    m_positions.emplace(listed, position);
    session.release();
}

void CSessionRegistry::RemoveSession(CLoadSession* session) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The pointer serves only as a key until it is found, since the session may already be
        // freed.
        auto found = m_positions.find(session);
        if (found == m_positions.end()) {
            return;
        }
        m_sessions.erase(found->second);
        m_positions.erase(found);
        ++m_removing;
    }
    // Done without the lock, because the worker being waited for may itself need it in
    // RemoveSession.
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
        // Read afresh on each pass, as workers may unlink sessions while the lock is released.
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
