#pragma once
// A thread with a stack of an explicit size (the standard library's threads take the system's
// default, which a server with a thread per connection cannot afford on a 32-bit system).
//
// Ownership: the object owns the thread until Join or Detach; destroying a joinable object
// detaches the thread. Move-only. One thread drives an object at a time.
#include <cstddef>
#include <cstdint>

namespace tarvex::platform {

class Thread {
public:
    using Body = void (*)(void* argument);

    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs body(argument) on a new thread whose stack holds stackBytes (rounded up to what the
    // system allows). False, with no thread made, when the system refuses; the object must not
    // hold a thread already.
    bool Start(Body body, void* argument, size_t stackBytes);
    bool Joinable() const { return m_started; }
    // True when called on this object's thread.
    bool IsCurrent() const;
    // Waits for the thread to end; the object then holds none.
    void Join();
    // Lets the thread run on its own; the object then holds none.
    void Detach();

private:
    uintptr_t m_handle = 0; // pthread_t, or the Windows thread handle
    uint32_t m_id = 0;      // the Windows thread id (POSIX compares the pthread_t)
    bool m_started = false;
};

} // namespace tarvex::platform
