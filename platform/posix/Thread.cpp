/*
 * Wraps a pthread in a movable owner that can be joined or detached once. Start hands the body and
 * argument to the new thread in a heap record, which Run frees before calling the body. Destroying
 * or overwriting a started Thread detaches it, so the body may still be running afterwards.
 */
#include "platform/Thread.h"

#include <climits>
#include <new>
#include <pthread.h>
#include <utility>

namespace tarvex::platform {

namespace {

struct StartRecord {
    Thread::Body body;
    void* argument;
};

void* Run(void* record) {
    // Copied and freed first, so the record does not leak if the body ends the thread without
    // returning.
    StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    start.body(start.argument);
    return nullptr;
}

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a pthread_t is held as a number");

} // namespace

Thread::~Thread() {
    Detach();
}

Thread::Thread(Thread&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_id(std::exchange(other.m_id, 0)),
      m_started(std::exchange(other.m_started, false)) {
}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The thread held so far is let go first; overwriting its handle would leave it neither
        // joined nor detached.
        Detach();
        m_handle = std::exchange(other.m_handle, 0);
        m_id = std::exchange(other.m_id, 0);
        m_started = std::exchange(other.m_started, false);
    }
    return *this;
}

bool Thread::Start(Body body, void* argument, size_t stackBytes) {
    // A started object must be joined or detached before it can start again, even if its body has
    // already returned.
    if (m_started) {
        return false;
    }
    auto* record = new (std::nothrow) StartRecord{body, argument};
    if (!record) {
        return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete record;
        return false;
    }
    // Smaller requests, including 0, are raised to the system minimum, which
    // pthread_attr_setstacksize would otherwise reject.
    if (stackBytes < static_cast<size_t>(PTHREAD_STACK_MIN)) {
        stackBytes = static_cast<size_t>(PTHREAD_STACK_MIN);
    }
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, &Run, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // No thread was created, so Run will not free the record.
        delete record;
        return false;
    }
    m_handle = static_cast<uintptr_t>(thread);
    m_started = true;
    return true;
}

bool Thread::IsCurrent() const {
    // m_started is tested first because the handle is meaningless without a thread.
    return m_started && pthread_equal(static_cast<pthread_t>(m_handle), pthread_self());
}

void Thread::Join() {
    if (m_started) {
        pthread_join(static_cast<pthread_t>(m_handle), nullptr);
        // A joined handle may be reused by the system, so it is forgotten; a second Join or the
        // destructor then does nothing.
        m_started = false;
        m_handle = 0;
    }
}

void Thread::Detach() {
    if (m_started) {
        pthread_detach(static_cast<pthread_t>(m_handle));
        m_started = false;
        m_handle = 0;
    }
}

} // namespace tarvex::platform
