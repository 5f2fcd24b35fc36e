#pragma once
// The server's live load-query sessions.
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

class CLoadSession;

// The list of live sessions in the order they were added, and the registry lock.
//
// Threads: the server loop adds sessions and, at shutdown, stops those that remain (StopAll); every
// session's worker removes its own session at its end. Locks: the registry lock guards the list and
// the count of removals in progress. It is held while the loop makes, starts and adds a session (so
// that a worker that ends at once finds its session listed), and by RemoveSession only while it
// searches and unlinks: stopping and freeing happen after it is left.
//
// Ownership: a listed session is freed by whoever unlinks it (RemoveSession). StopAll returns only
// when every session is gone and every worker that removed its own session is done with it (its
// transport released), so the plug-in may be finalised and the registry destroyed afterwards.
class CSessionRegistry {
public:
    CSessionRegistry() = default;
    // Stops what remains (StopAll).
    ~CSessionRegistry();
    CSessionRegistry(const CSessionRegistry&) = delete;
    CSessionRegistry& operator=(const CSessionRegistry&) = delete;

    // Takes the registry lock. The server loop holds it while it makes a session, starts it and
    // adds it:
    //     auto held = registry.Lock();
    //     auto session = std::make_unique<CLoadSession>(registry, MakeSystemProcessSource());
    //     if (session->Start(client)) registry.Add(held, std::move(session));
    //     else client->Release(); // the session is freed by the unique_ptr
    std::unique_lock<std::mutex> Lock();
    // Appends a started session; `held` must hold this registry's lock (from Lock()).
    void Add(const std::unique_lock<std::mutex>& held, std::unique_ptr<CLoadSession> session);
    // Takes the session out of the list, stops it and frees it; nothing when it is not listed.
    void RemoveSession(CLoadSession* session);
    // Stops and frees every listed session in list order, each after its worker has ended, and
    // waits for workers that are removing their own sessions. The registry lock must not be held.
    void StopAll();
    // Sessions listed now.
    size_t Count();

private:
    std::mutex m_lock;
    std::condition_variable m_removed;
    std::list<CLoadSession*> m_sessions;
    // Where each listed session stands in the list: adding and removing a session costs the same
    // however many others are listed.
    std::unordered_map<CLoadSession*, std::list<CLoadSession*>::iterator> m_positions;
    size_t m_removing = 0; // sessions unlinked and not yet freed
};
