#pragma once
// A counter of threads using a shared resource (a socket, cipher states) together with a "shut"
// flag, so that a resource is released exactly once, by whoever is last: the thread that shuts the
// gate when nobody is inside, or the last user to leave after it was shut. Lock-free; portable.
#include <atomic>
#include <cstdint>

namespace tarvex::platform {

class UseGate {
public:
    // A gate starts shut: there is no resource behind it yet.
    UseGate() = default;
    UseGate(const UseGate&) = delete;
    UseGate& operator=(const UseGate&) = delete;

    // Opens the gate for a new resource. Only while nobody is inside and it is shut.
    void Open() { m_state.store(0, std::memory_order_release); }

    // Becomes a user; false when the gate is shut (the resource is gone or going).
    bool Enter() {
        uint32_t state = m_state.load(std::memory_order_acquire);
        do {
            if (state & kShut) {
                return false;
            }
        } while (!m_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel));
        return true;
    }

    // Stops being a user. True when the caller was the last user of a shut gate and must release
    // the resource now.
    [[nodiscard]] bool Leave() {
        return m_state.fetch_sub(1, std::memory_order_acq_rel) == (kShut | 1u);
    }

    // Shuts the gate: no new user can enter. True when the caller must release the resource now
    // (it was open and nobody was inside); false when it was already shut or a user still inside
    // will release it when it leaves.
    [[nodiscard]] bool Shut() { return m_state.fetch_or(kShut, std::memory_order_acq_rel) == 0; }

    bool IsShut() const { return (m_state.load(std::memory_order_acquire) & kShut) != 0; }
    // True when the gate is shut and nobody is inside: the resource is released.
    bool IsIdle() const { return m_state.load(std::memory_order_acquire) == kShut; }

private:
    static constexpr uint32_t kShut = 0x80000000u;
    std::atomic<uint32_t> m_state{kShut};
};

} // namespace tarvex::platform
