/*
 * Drives CService through the fake system and compares the status reports, log events and hook
 * calls it leaves with expected lists. A test sets the fake's answers, builds a TestService on it,
 * then either starts a life with RunService, RunInForeground or ServiceMain, or calls a single
 * method such as LogEvent directly. The fake runs the service on the calling thread, so control
 * codes are sent from inside runBody through the stored handler. ServiceMain and the handler are
 * given no object and s_pInstance holds the live one, so each test keeps just one TestService
 * alive at a time.
 */
#include <gtest/gtest.h>

#include <functional>

#include "FakeServiceSystem.h"
#include "Service.h"

namespace {

// A service whose hooks are recorded and whose Run does what the test asks.
class TestService : public CService {
public:
    explicit TestService(FakeServiceSystem& system, const char* displayName = "Tarvex Service")
        : CService("Tarvex", displayName, system) {}

    std::function<void()> runBody;
    std::vector<std::string> hooks;
    std::vector<std::string> runArguments;
    int runCount = 0;

    // Reports running before runBody, so controls sent from there meet a running service.
    // Returning ends the life, and the base then reports stopped. An argc of 0 leaves argv unread,
    // so it may be null.
    void Run(uint32_t argc, char** argv) override {
        ++runCount;
        for (uint32_t i = 0; i < argc; ++i) {
            runArguments.emplace_back(argv[i]);
        }
        ReportStatus(kServiceRunning, 3000, 0);
        if (runBody) {
            runBody();
        }
    }
    int32_t OnStop() override {
        hooks.push_back("stop");
        // The handler sets the stop pending state without reporting it, so the one report a stop
        // causes comes from here. Its hint of 11000 tells it apart from reports with the usual
        // 3000.
        return ReportStatus(kServiceStopPending, 11000, 0) ? 1 : 0;
    }
    void OnPause() override { hooks.push_back("pause"); }
    void OnContinue() override { hooks.push_back("continue"); }
    void OnShutdown() override { hooks.push_back("shutdown"); }

    // The running counter of the base, not the check point of the last report: that one is 0 for
    // running and stopped while the counter keeps its value.
    uint32_t Checkpoints() const { return m_dwCheckPoint; }
    const std::vector<uint8_t>& UserSid() const { return m_pUserSid; }
    bool IsNt() const { return m_bIsNT; }
};

struct Expected {
    uint32_t state;
    uint32_t accepted;
    uint32_t checkPoint;
    uint32_t waitHint;
};

// Also requires service type 0x10 and both exit codes 0 in each report, so it does not suit a life
// that ends with a service code. A wrong count returns from this helper before the loop can index
// past the end, but the calling test goes on.
void ExpectReports(const std::vector<ServiceStatusRecord>& reports,
                   const std::vector<Expected>& expected) {
    ASSERT_EQ(reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        EXPECT_EQ(reports[i].dwServiceType, 0x10u);
        EXPECT_EQ(reports[i].dwCurrentState, expected[i].state);
        EXPECT_EQ(reports[i].dwControlsAccepted, expected[i].accepted);
        EXPECT_EQ(reports[i].dwCheckPoint, expected[i].checkPoint);
        EXPECT_EQ(reports[i].dwWaitHint, expected[i].waitHint);
        EXPECT_EQ(reports[i].dwWin32ExitCode, 0u);
        EXPECT_EQ(reports[i].dwServiceSpecificExitCode, 0u);
    }
}

TEST(ServiceConstruction, TakesPlatformLineNamesAndAccount) {
    FakeServiceSystem system;
    TestService service(system);
    EXPECT_EQ(CService::s_pInstance, &service);
    EXPECT_TRUE(service.IsNt());
    EXPECT_EQ(service.UserSid(), system.sid);
    EXPECT_STREQ(service.DisplayName(), "Tarvex Service");
    EXPECT_EQ(service.Checkpoints(), 0u);
}

TEST(ServiceConstruction, NoDisplayNameMeansKeyNameAndNoAccountOff9x) {
    FakeServiceSystem system;
    // Set before the service is built, because the constructor reads the platform line and the
    // account.
    system.ntLine = false;
    {
        TestService service(system, nullptr);
        EXPECT_STREQ(service.DisplayName(), "Tarvex");
        EXPECT_FALSE(service.IsNt());
        EXPECT_TRUE(service.UserSid().empty());
    }
    // Checked outside the inner block, since it is the destructor that clears the pointer.
    EXPECT_EQ(CService::s_pInstance, nullptr);
}

TEST(ServiceLife, ReportsEachStateWithRisingCheckpoints) {
    FakeServiceSystem system;
    TestService service(system);
    service.runBody = [&] {
        // A stop and two interrogations arrive through the handler while the service runs.
        ASSERT_NE(system.handler, nullptr);
        system.handler(kServiceControlInterrogate);
        system.handler(kServiceControlStop);
        system.handler(kServiceControlInterrogate);
    };
    EXPECT_TRUE(service.RunService());
    EXPECT_EQ(system.dispatchedName, "Tarvex");
    EXPECT_EQ(system.handlerName, "Tarvex");
    ASSERT_EQ(system.dispatches.size(), 1u);
    EXPECT_EQ(system.dispatches[0], ServiceDispatch::ServiceManager);
    // Only pending states take a new check point: start takes 1, stop takes 2, and the
    // interrogation during the stop takes 3, while running and stopped carry 0. Controls are
    // accepted from the first running report on. The interrogations repeat the current state with
    // a hint of 3000, even where the stop itself gave 11000.
    ExpectReports(system.reports, {{kServiceStartPending, 0, 1, 3000},
                                   {kServiceRunning, 1, 0, 3000},
                                   {kServiceRunning, 1, 0, 3000},
                                   {kServiceStopPending, 1, 2, 11000},
                                   {kServiceStopPending, 1, 3, 3000},
                                   {kServiceStopped, 1, 0, 3000}});
    for (ServiceStatusToken token : system.reportTokens) {
        EXPECT_EQ(token, system.handlerToken);
    }
    EXPECT_EQ(service.runArguments, (std::vector<std::string>{"Tarvex", "-x"}));
    EXPECT_TRUE(system.events.empty());
}

TEST(ServiceLife, CheckpointsNeverResetAcrossLives) {
    FakeServiceSystem system;
    TestService service(system);
    service.runBody = [&] { system.handler(kServiceControlStop); };
    service.RunService();
    service.RunService();
    // Each life makes four reports: start pending, running, stop pending, stopped. The first uses
    // check points 1 and 2, so the second life, from index 4 on, continues with 3 and 4.
    ASSERT_EQ(system.reports.size(), 8u);
    EXPECT_EQ(system.reports[4].dwCheckPoint, 3u); // second start pending
    EXPECT_EQ(system.reports[6].dwCheckPoint, 4u); // second stop pending
}

TEST(ServiceLife, ForegroundTakesTheSamePath) {
    FakeServiceSystem system;
    TestService service(system);
    service.runBody = [&] { system.handler(kServiceControlStop); };
    EXPECT_TRUE(service.RunInForeground());
    ASSERT_EQ(system.dispatches.size(), 1u);
    // The mode handed to the dispatcher is what differs from RunService; handler, hooks and
    // reports work alike.
    EXPECT_EQ(system.dispatches[0], ServiceDispatch::Foreground);
    EXPECT_EQ(service.hooks, (std::vector<std::string>{"stop"}));
    EXPECT_EQ(system.reports.back().dwCurrentState, kServiceStopped);
}

TEST(ServiceLife, NonZeroServiceCodeCarriesWin32Code1066) {
    FakeServiceSystem system;
    TestService service(system);
    // Needs no earlier RunService: the report goes out although no handler was registered. Code 42
    // goes in the service specific field, and 1066 is the Win32 code that tells the reader to look
    // there.
    EXPECT_TRUE(service.ReportStatus(kServiceStopped, 3000, 42));
    ASSERT_EQ(system.reports.size(), 1u);
    EXPECT_EQ(system.reports[0].dwWin32ExitCode, 1066u);
    EXPECT_EQ(system.reports[0].dwServiceSpecificExitCode, 42u);
    // A later report with code 0 must clear both fields, or the old failure would cling to a
    // running service.
    EXPECT_TRUE(service.ReportStatus(kServiceRunning, 3000, 0));
    EXPECT_EQ(system.reports[1].dwWin32ExitCode, 0u);
    EXPECT_EQ(system.reports[1].dwServiceSpecificExitCode, 0u);
}

TEST(ServiceLife, NoStatusHandleMeansNothingReportedAndNoRun) {
    FakeServiceSystem system;
    system.handlerToken = 0;
    TestService service(system);
    // True means that the dispatcher started, not that Run was reached; runCount tells that.
    EXPECT_TRUE(service.RunService());
    EXPECT_EQ(service.runCount, 0);
    EXPECT_TRUE(system.reports.empty());
}

TEST(ServiceLife, RefusedStartPendingSkipsRunButReportsStopped) {
    FakeServiceSystem system;
    system.statusAccepted = false;
    TestService service(system);
    service.RunService();
    EXPECT_EQ(service.runCount, 0);
    // The refused start pending report skips Run, but stopped is still sent. Both are refused, and
    // each refusal logs one event, hence two of each.
    ASSERT_EQ(system.reports.size(), 2u);
    EXPECT_EQ(system.reports[0].dwCurrentState, kServiceStartPending);
    EXPECT_EQ(system.reports[1].dwCurrentState, kServiceStopped);
    ASSERT_EQ(system.events.size(), 2u);
    for (const RecordedEvent& event : system.events) {
        EXPECT_EQ(event.text, "SetServiceStatus() failed");
        EXPECT_EQ(event.type, kEventError);
        EXPECT_EQ(event.id, 0xC0000002u);
    }
}

TEST(ServiceLife, RefusedRunningReportIsLoggedAndRunGoesOn) {
    FakeServiceSystem system;
    // Start pending is the one report accepted and running is the first refused. Later reports are
    // refused as well, so only the first event is looked at.
    system.acceptStatusReports = 1;
    TestService service(system);
    service.RunService();
    EXPECT_EQ(service.runCount, 1);
    ASSERT_FALSE(system.events.empty());
    EXPECT_EQ(system.events[0].text, "SetServiceStatus() failed");
}

TEST(ServiceLife, DispatcherFailureLogsTheSystemText) {
    FakeServiceSystem system;
    system.dispatcherStarts = false;
    system.lastErrorText = "The service process could not connect to the service controller.\r\n";
    TestService service(system);
    EXPECT_FALSE(service.RunService());
    EXPECT_EQ(service.runCount, 0);
    ASSERT_EQ(system.events.size(), 1u);
    // The line break that ends the system's text is gone from the logged one.
    EXPECT_EQ(system.events[0].text,
              "The service process could not connect to the service controller.");
    EXPECT_EQ(system.events[0].type, kEventError);
    EXPECT_EQ(system.events[0].id, 0xC0000002u);
    EXPECT_EQ(system.events[0].source, "Tarvex");
}

// The control handler's table: the state it sets in the status (unreported) and the hook it calls.
struct HandlerCase {
    uint32_t control;
    uint32_t stateAfter; // 0: unchanged
    const char* hook;    // null: none
    // Whether the handler itself sends a report. It is false for stop too, where the report comes
    // from TestService::OnStop, so the test leaves that case out of its check for silence.
    bool reports;
};

class ServiceHandlerTable : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(ServiceHandlerTable, SetsStateAndCallsHook) {
    const HandlerCase& c = GetParam();
    FakeServiceSystem system;
    TestService service(system);
    // A running service: the handler is registered and the running state was reported.
    CService::ServiceMain(0, nullptr);
    ASSERT_NE(system.handler, nullptr);
    // ServiceMain has already returned and left the state at stopped, so running is set again.
    // Clearing the hooks and reports afterwards leaves only what the one control causes.
    service.ReportStatus(kServiceRunning, 3000, 0);
    service.hooks.clear();
    system.reports.clear();

    system.handler(c.control);

    if (c.hook) {
        EXPECT_EQ(service.hooks, (std::vector<std::string>{c.hook}));
    } else {
        EXPECT_TRUE(service.hooks.empty());
    }
    uint32_t expectedState = c.stateAfter ? c.stateAfter : kServiceRunning;
    EXPECT_EQ(service.CurrentStatus().dwCurrentState,
              c.control == kServiceControlStop ? kServiceStopPending : expectedState);
    if (c.reports) {
        ASSERT_FALSE(system.reports.empty());
        EXPECT_EQ(system.reports[0].dwCurrentState, expectedState);
    } else if (c.control != kServiceControlStop) {
        EXPECT_TRUE(system.reports.empty());
    }
}

// Pause, for example, moves the state to pause pending and calls its hook, but sends nothing,
// because the hook here only records. Shutdown calls its hook and leaves the state at running. The
// codes 0x80 and 0 match no entry of the handler and must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Controls, ServiceHandlerTable,
    ::testing::Values(HandlerCase{kServiceControlStop, kServiceStopPending, "stop", false},
                      HandlerCase{kServiceControlPause, kServicePausePending, "pause", false},
                      HandlerCase{kServiceControlContinue, kServiceContinuePending, "continue",
                                  false},
                      HandlerCase{kServiceControlInterrogate, 0, nullptr, true},
                      HandlerCase{kServiceControlShutdown, 0, "shutdown", false},
                      HandlerCase{0x80, 0, nullptr, false}, HandlerCase{0, 0, nullptr, false}));

// A requested id of 0xFFFFFFFF asks for the default that belongs to the type; other values are
// written as given.
struct EventIdCase {
    uint16_t type;
    uint32_t requested;
    uint32_t written;
};

class ServiceEventIds : public ::testing::TestWithParam<EventIdCase> {};

TEST_P(ServiceEventIds, DefaultIdFollowsTheType) {
    const EventIdCase& c = GetParam();
    FakeServiceSystem system;
    TestService service(system);
    service.LogEvent("text", c.type, c.requested);
    ASSERT_EQ(system.events.size(), 1u);
    EXPECT_EQ(system.events[0].id, c.written);
    EXPECT_EQ(system.events[0].type, c.type);
    EXPECT_EQ(system.events[0].source, "Tarvex");
    EXPECT_EQ(system.events[0].text, "text");
    EXPECT_EQ(system.events[0].sid, system.sid);
}

// Type 8 has no default of its own and gets the one for information. The last row shows that 0 is
// a real id and does not mean "use the default".
INSTANTIATE_TEST_SUITE_P(Types, ServiceEventIds,
                         ::testing::Values(EventIdCase{kEventError, 0xFFFFFFFFu, 0xC0000002u},
                                           EventIdCase{kEventWarning, 0xFFFFFFFFu, 0x80000001u},
                                           EventIdCase{kEventInformation, 0xFFFFFFFFu, 0x40000000u},
                                           EventIdCase{8, 0xFFFFFFFFu, 0x40000000u},
                                           EventIdCase{kEventError, 7u, 7u},
                                           EventIdCase{kEventInformation, 0u, 0u}));

TEST(ServiceEvents, NoAccountMeansNoIdentifierAttached) {
    FakeServiceSystem system;
    // Emptied before the service is built, since the account is taken in the constructor.
    system.sid.clear();
    TestService service(system);
    service.LogEvent("x", kEventWarning, 0xFFFFFFFFu);
    ASSERT_EQ(system.events.size(), 1u);
    EXPECT_TRUE(system.events[0].sid.empty());
}

struct FormatCase {
    std::string systemText;
    uint32_t size;
    std::string result;
};

class ServiceFormatLastError : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ServiceFormatLastError, CopiesWithoutLineBreakWhenItFits) {
    const FormatCase& c = GetParam();
    FakeServiceSystem system;
    system.lastErrorText = c.systemText;
    TestService service(system);
    // Filled with 'x' so that a buffer left untouched cannot pass for an empty result.
    std::vector<char> destination(c.size + 1, 'x');
    EXPECT_EQ(service.FormatLastError(destination.data(), c.size), destination.data());
    EXPECT_EQ(std::string(destination.data()), c.result);
}

// The first text has 19 characters with its line break, and the size must exceed that by at least
// 14: 33 gives the text without the break, 32 gives an empty string rather than a shortened one.
// The break counts towards the size although it is then removed.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ServiceFormatLastError,
    ::testing::Values(FormatCase{"Access is denied.\r\n", 19 + 14, "Access is denied."},
                      FormatCase{"Access is denied.\r\n", 19 + 13, ""}, FormatCase{"", 255, ""},
                      FormatCase{"No such file or directory", 255, "No such file or directory"}));

TEST(ServiceWindows9x, ReportStatusDoesNothing) {
    FakeServiceSystem system;
    system.ntLine = false;
    TestService service(system);
    // Returns true although nothing is sent, so callers that test the result carry on as after an
    // accepted report.
    EXPECT_TRUE(service.ReportStatus(kServiceRunning, 3000, 0));
    EXPECT_TRUE(system.reports.empty());
}

struct RegistrationCase {
    int32_t registerResult;
    bool expected;
    std::vector<uint32_t> calls;
};

class ServiceWindows9xRun : public ::testing::TestWithParam<RegistrationCase> {};

// On this platform line Run is called directly, without dispatcher or arguments. It runs even when
// the registration fails; the failure shows only in the result of RunService.
TEST_P(ServiceWindows9xRun, RunsOnceBetweenRegistrations) {
    const RegistrationCase& c = GetParam();
    FakeServiceSystem system;
    system.ntLine = false;
    system.registerServiceProcessResult = c.registerResult;
    TestService service(system);
    EXPECT_EQ(service.RunService(), c.expected);
    EXPECT_EQ(service.runCount, 1);
    EXPECT_TRUE(service.runArguments.empty());
    EXPECT_EQ(system.registerServiceProcessCalls, c.calls);
    EXPECT_TRUE(system.dispatches.empty());
}

// Only a result of 1 counts as registered, and only then does the second call, with 0, undo it.
// After -1 or 0 there is nothing to undo, so the list stays at {1}.
INSTANTIATE_TEST_SUITE_P(Registration, ServiceWindows9xRun,
                         ::testing::Values(RegistrationCase{-1, false, {1}},
                                           RegistrationCase{0, false, {1}},
                                           RegistrationCase{1, true, {1, 0}}));

} // namespace
