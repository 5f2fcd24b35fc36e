/*
 * Runs a body on a Windows thread and owns the thread's handle. Start hands body and argument to
 * Run in a heap record; Join then waits for the end, or Detach lets the thread run on. Either one
 * closes the handle and leaves the object ready for another Start. Destruction and move assignment
 * detach, so they do not wait.
 */
#include "platform/Thread.h"

#include <new>
#include <utility>
#include <windows.h>

namespace tarvex::platform {

namespace {

struct StartRecord {
    Thread::Body body;
    void* argument;
};

DWORD WINAPI Run(void* record) {
    // The new thread owns the record and frees it before the body runs, however long that takes.
    StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    start.body(start.argument);
    return 0;
}

} // namespace

Thread::~Thread() {
    Detach();
}

Thread::Thread(Thread&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_id(std::exchange(other.m_id, 0)),
      m_started(std::exchange(other.m_started, false)) {
}

Thread& Thread::operator=(Thread&& other) noexcept {
    // Without this check, a self-move would detach the thread it is meant to keep.
    if (this != &other) {
        Detach();
        m_handle = std::exchange(other.m_handle, 0);
        m_id = std::exchange(other.m_id, 0);
        m_started = std::exchange(other.m_started, false);
    }
    return *this;
}

bool Thread::Start(Body body, void* argument, size_t stackBytes) {
    if (m_started) {
        return false;
    }
    auto* record = new (std::nothrow) StartRecord{body, argument};
    if (!record) {
        return false;
    }
    DWORD id = 0;
    // The size is the stack's reservation of address space, not only its first commit.
    HANDLE thread =
        CreateThread(nullptr, stackBytes, &Run, record, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    if (!thread) {
        // Run will not execute, so the record is still ours to free.
        delete record;
        return false;
    }
    m_handle = reinterpret_cast<uintptr_t>(thread);
    m_id = id;
    m_started = true;
    return true;
}

bool Thread::IsCurrent() const {
    return m_started && GetCurrentThreadId() == m_id;
}

void Thread::Join() {
    if (m_started) {
        HANDLE thread = reinterpret_cast<HANDLE>(m_handle);
        // A thread that joins itself would wait here forever; IsCurrent lets a caller check first.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        m_started = false;
        m_handle = 0;
        m_id = 0;
    }
}

void Thread::Detach() {
    if (m_started) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_started = false;
        m_handle = 0;
        m_id = 0;
    }
}

} // namespace tarvex::platform
