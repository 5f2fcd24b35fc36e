// The console's stop events for a service in the foreground: one that comes before the service has
// registered its handler is delivered once the handler is there, never swallowed.
#include <gtest/gtest.h>

#include <vector>
#include <windows.h>

#include "ForegroundStop.h"

namespace {

std::vector<uint32_t> g_controls;

void RecordControl(uint32_t control) {
    g_controls.push_back(control);
}

class ForegroundStop : public ::testing::Test {
protected:
    void SetUp() override { g_controls.clear(); }
    CForegroundStop m_stop;
};

TEST_F(ForegroundStop, CtrlCBeforeTheHandlerIsDeliveredOnceItIsRegistered) {
    EXPECT_TRUE(m_stop.OnConsoleEvent(CTRL_C_EVENT));
    EXPECT_TRUE(g_controls.empty());
    m_stop.Register(&RecordControl);
    EXPECT_EQ(g_controls, std::vector<uint32_t>{kServiceControlStop});
    // Delivered once only.
    m_stop.Register(&RecordControl);
    EXPECT_EQ(g_controls.size(), 1u);
}

TEST_F(ForegroundStop, EventsAfterRegistrationStopAtOnceAndOthersAreNotOurs) {
    m_stop.Register(&RecordControl);
    EXPECT_TRUE(g_controls.empty());
    EXPECT_FALSE(m_stop.OnConsoleEvent(CTRL_LOGOFF_EVENT));
    EXPECT_TRUE(g_controls.empty());
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT}) {
        EXPECT_TRUE(m_stop.OnConsoleEvent(event));
    }
    EXPECT_EQ(g_controls, std::vector<uint32_t>(4, kServiceControlStop));
}

TEST_F(ForegroundStop, ResetForgetsAPendingStop) {
    EXPECT_TRUE(m_stop.OnConsoleEvent(CTRL_BREAK_EVENT));
    m_stop.Reset();
    m_stop.Register(&RecordControl);
    EXPECT_TRUE(g_controls.empty());
}

} // namespace
