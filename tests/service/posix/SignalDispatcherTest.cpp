#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "SignalDispatcher.h"

namespace {

std::atomic<int> g_stops{0};
std::atomic<bool> g_handlerOnMainThread{false};
pthread_t g_mainThread;
std::atomic<bool> g_release{false};
std::atomic<bool> g_registerLate{false};
std::atomic<bool> g_registered{false};
std::atomic<int> g_signal{SIGTERM};

void Handler(uint32_t control) {
    if (control == kServiceControlStop) {
        g_handlerOnMainThread = pthread_equal(pthread_self(), g_mainThread) != 0;
        g_release = true;
        ++g_stops;
    }
}

// The service's main: registers the handler (at once, or after its own stop signal was sent) and
// runs until the handler lets it go.
void ServiceMain(uint32_t argc, char** argv) {
    EXPECT_EQ(argc, 1u);
    EXPECT_STREQ(argv[0], "Tarvex");
    if (g_registerLate) {
        kill(getpid(), g_signal.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(CSignalDispatcher::RegisterHandler(&Handler), 0u);
    g_registered = true;
    if (!g_registerLate) {
        kill(getpid(), g_signal.load());
    }
    while (!g_release) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A second signal while the service ends must neither call the handler again nor kill us.
    kill(getpid(), SIGTERM);
}

struct DispatchCase {
    int signal;
    bool registerLate;
};

class SignalDispatcherTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(SignalDispatcherTest, StopSignalBecomesStopControlOnMainThread) {
    g_mainThread = pthread_self();
    g_stops = 0;
    g_release = false;
    g_registered = false;
    g_signal = GetParam().signal;
    g_registerLate = GetParam().registerLate;
    EXPECT_TRUE(CSignalDispatcher::Run("Tarvex", &ServiceMain));
    EXPECT_EQ(g_stops.load(), 1);
    EXPECT_TRUE(g_handlerOnMainThread);
    // The mask is back as it was: SIGTERM is not blocked any more.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
    EXPECT_FALSE(sigismember(&mask, SIGINT));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDispatcherTest,
                         ::testing::Values(DispatchCase{SIGTERM, false},
                                           DispatchCase{SIGINT, false},
                                           DispatchCase{SIGTERM, true}));

TEST(SignalDispatcher, NoHandlerWithoutDispatcher) {
    EXPECT_EQ(CSignalDispatcher::RegisterHandler(&Handler), 0u);
}

void ReturnAtOnce(uint32_t, char**) {
}

TEST(SignalDispatcher, ReturnsWhenServiceMainEndsWithoutSignal) {
    EXPECT_TRUE(CSignalDispatcher::Run("Tarvex", &ReturnAtOnce));
}

} // namespace
