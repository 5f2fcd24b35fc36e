#include "SignalDispatcher.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

std::atomic<CSignalDispatcher*> CSignalDispatcher::s_running{nullptr};

namespace {

// Closes a descriptor at the end of its scope.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

void DrainSignals(int signalFd) {
    signalfd_siginfo info;
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
}

} // namespace

void CSignalDispatcher::Wake() {
    uint64_t one = 1;
    ssize_t written = write(m_wakeFd, &one, sizeof one);
    (void)written; // a full counter still wakes the reader
}

bool CSignalDispatcher::Run(const char* serviceName, ServiceMainFunction main) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t previousMask;
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask) != 0) {
        return false;
    }
    FdCloser signalFd(signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    FdCloser wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    CSignalDispatcher dispatcher;
    dispatcher.m_wakeFd = wakeFd.Get();
    CSignalDispatcher* expected = nullptr;
    if (signalFd.Get() < 0 || wakeFd.Get() < 0 ||
        !s_running.compare_exchange_strong(expected, &dispatcher)) {
        int error = signalFd.Get() < 0 || wakeFd.Get() < 0 ? errno : EBUSY;
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        errno = error;
        return false;
    }

    // The service thread inherits the blocked mask, and so does every thread it makes.
    std::thread serviceThread([&dispatcher, serviceName, main] {
        char* argv[2] = {const_cast<char*>(serviceName), nullptr};
        main(1, argv);
        std::lock_guard<std::mutex> lock(dispatcher.m_lock);
        dispatcher.m_finished = true;
        dispatcher.Wake();
    });

    for (;;) {
        pollfd fds[2] = {{signalFd.Get(), POLLIN, 0}, {wakeFd.Get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break; // cannot happen with valid descriptors; the join below still waits for main
        }
        bool stop = false;
        signalfd_siginfo info;
        while (read(signalFd.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            stop = true;
        }
        uint64_t count;
        ssize_t got = read(wakeFd.Get(), &count, sizeof count);
        (void)got;

        ServiceHandlerFunction handler = nullptr;
        bool finished;
        {
            std::lock_guard<std::mutex> lock(dispatcher.m_lock);
            finished = dispatcher.m_finished;
            // One stop per service life, as the service manager accepts no second stop while
            // one is pending; later signals are taken and dropped.
            if (stop && !dispatcher.m_stopDelivered) {
                dispatcher.m_stopPending = true;
            }
            if (dispatcher.m_stopPending && dispatcher.m_handler && !finished) {
                dispatcher.m_stopPending = false;
                dispatcher.m_stopDelivered = true;
                handler = dispatcher.m_handler;
            }
        }
        if (finished) {
            break;
        }
        if (handler) {
            handler(kServiceControlStop);
        }
    }
    serviceThread.join();
    s_running.store(nullptr);
    // A second stop signal that came while the service was ending must not kill the process
    // once the mask is lifted.
    DrainSignals(signalFd.Get());
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return true;
}

ServiceStatusToken CSignalDispatcher::RegisterHandler(ServiceHandlerFunction handler) {
    CSignalDispatcher* dispatcher = s_running.load();
    if (!dispatcher) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(dispatcher->m_lock);
    dispatcher->m_handler = handler;
    if (dispatcher->m_stopPending) {
        dispatcher->Wake();
    }
    return reinterpret_cast<ServiceStatusToken>(dispatcher);
}
