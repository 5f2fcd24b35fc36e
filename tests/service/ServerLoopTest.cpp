#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "FakePlugin.h"
#include "FakeServiceSystem.h"
#include "ServerApp.h"
#include "ServerCommands.h"

namespace {

using Events = std::vector<std::string>;
using LoopEnd = CServerApp::LoopEnd;

// A private settings directory per test, removed afterwards.
class TempDirectory {
public:
    TempDirectory() {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("tarvex-loop-" + std::to_string(++counter) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class ServerLoop : public ::testing::Test {
protected:
    void Store(const std::string& path, const std::string& config) {
        m_app.SetTransportPath(path);
        m_app.SetTransportConfig(config);
    }
    // Runs the loop on a thread of its own, as the service host does.
    void StartLoop() {
        m_loop = std::async(std::launch::async, [this] { m_app.Run(0, nullptr); });
    }
    bool LoopEnds() {
        return m_loop.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

    TempDirectory m_settings;
    FakeServiceSystem m_system;
    CServerApp m_app{m_system, m_settings.Path()};
    std::future<void> m_loop;
};

TEST_F(ServerLoop, NothingStoredEndsAtOnce) {
    FakePlugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::NoPlugin);
    EXPECT_TRUE(FakePlugin::Recorded().empty());
    // A service that cannot work never reports running, and says why in one error event.
    EXPECT_TRUE(m_system.reports.empty());
    ASSERT_EQ(m_system.events.size(), 1u);
    EXPECT_EQ(m_system.events[0].type, kEventError);
    EXPECT_NE(m_system.events[0].text.find("cannot be loaded"), std::string::npos)
        << m_system.events[0].text;
}

// The settings give back at most 259 characters of a path. A longer one, read cut short, may name
// another library: here a real one that the loop would load. It is refused without being loaded.
TEST_F(ServerLoop, CutPluginPathIsNeverLoaded) {
    std::string extension = tarvex::platform::DynamicLibrary::FileExtension();
    std::string directory = m_settings.Path() + tarvex::platform::PathSeparator();
    ASSERT_LT(directory.size() + extension.size(), 200u);
    std::string cut =
        directory + std::string(259 - directory.size() - extension.size(), 'p') + extension;
    ASSERT_EQ(cut.size(), 259u);
    std::filesystem::copy_file(FakePlugin::PathOf("no_object"), cut);
    Store(cut + "-the-rest-of-a-long-path" + extension, "3081");
    ASSERT_EQ(m_app.GetTransportPath(), cut);
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::PluginPathCut);
    EXPECT_TRUE(m_system.reports.empty());
    ASSERT_EQ(m_system.events.size(), 1u);
    EXPECT_NE(m_system.events[0].text.find("too long to be read whole"), std::string::npos)
        << m_system.events[0].text;
}

// --serve whose loop never ran (the service host could not even register its handler) is no
// success: it ends with 1 and says why.
TEST_F(ServerLoop, ServeThatNeverRanItsLoopFailsWithAReason) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    m_system.handlerToken = 0;
    std::string outPath = m_settings.Path() + "/serve.out";
    std::string errPath = m_settings.Path() + "/serve.err";
    FILE* out = fopen(outPath.c_str(), "w");
    FILE* err = fopen(errPath.c_str(), "w");
    ASSERT_TRUE(out && err);
    int code = CServerCommands(m_app, out, err).Execute({"--serve"});
    fclose(out);
    fclose(err);
    std::ifstream written(errPath);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::NotRun);
    EXPECT_NE(text.find("never ran"), std::string::npos) << text;
    EXPECT_TRUE(FakePlugin::Recorded().empty());
}

TEST_F(ServerLoop, MissingLibraryEndsAtOnce) {
    FakePlugin plugin;
    Store(plugin.Path() + ".missing", "3081");
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::NoPlugin);
    EXPECT_TRUE(FakePlugin::Recorded().empty());
}

// A library that lacks one export is not a plug-in: no export is called, not even
// InitializePlugin, also when only QueryPluginInfo (which the loop never uses) is missing.
class ServerLoopMissingExport : public ServerLoop,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(ServerLoopMissingExport, IsRefusedWithoutAnyCall) {
    FakePlugin plugin(GetParam());
    ASSERT_TRUE(plugin.Loaded());
    Store(plugin.Path(), "3081");
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::NotAPlugin);
    EXPECT_EQ(FakePlugin::Recorded(), Events{});
}

INSTANTIATE_TEST_SUITE_P(Variants, ServerLoopMissingExport,
                         ::testing::Values("no_info", "no_finalize", "no_initialize", "no_object"));

struct FailureCase {
    const char* label;
    FakePluginBehaviour behaviour;
    const char* config;
    LoopEnd end;
    Events events;      // what the loop called, in order: every step undone in reverse order
    const char* logged; // part of the one error event that says why
};

class ServerLoopFailure : public ServerLoop, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ServerLoopFailure, UndoesWhatWasDone) {
    const FailureCase& c = GetParam();
    FakePlugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    plugin.Behaviour() = c.behaviour;
    Store(plugin.Path(), c.config);
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), c.end) << c.label;
    EXPECT_EQ(FakePlugin::Recorded(), c.events) << c.label;
    EXPECT_EQ(plugin.LiveObjects(), 0);
    // Never reported running (for systemd: never ready), and one line in the log says why.
    EXPECT_TRUE(m_system.reports.empty()) << c.label;
    ASSERT_EQ(m_system.events.size(), 1u) << c.label;
    EXPECT_EQ(m_system.events[0].type, kEventError);
    EXPECT_NE(m_system.events[0].text.find(c.logged), std::string::npos) << m_system.events[0].text;
    EXPECT_NE(m_system.events[0].text.find("\"" + plugin.Path() + "\""), std::string::npos)
        << m_system.events[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerLoopFailure,
    ::testing::Values(FailureCase{"InitializePlugin returns 0",
                                  {0, 0, 0, 1, 1},
                                  "3081",
                                  LoopEnd::InitializeFailed,
                                  {"InitializePlugin path"},
                                  "failed to initialise"},
                      FailureCase{
                          "no server transport",
                          {1, 0, 1, 1, 1},
                          "3081",
                          LoopEnd::NoTransport,
                          {"InitializePlugin path", "QueryPluginObject 2", "FinalizePlugin live=0"},
                          "gave no server transport"},
                      FailureCase{"Create fails",
                                  {1, 0, 0, 0, 1},
                                  "3081",
                                  LoopEnd::CreateFailed,
                                  {"InitializePlugin path", "QueryPluginObject 2", "Create",
                                   "Release", "FinalizePlugin live=0"},
                                  "could not be created"},
                      FailureCase{"Open fails",
                                  {1, 0, 0, 1, 0},
                                  "3081",
                                  LoopEnd::OpenFailed,
                                  {"InitializePlugin path", "QueryPluginObject 2", "Create",
                                   "Open 3081 4096", "Close", "Release", "FinalizePlugin live=0"},
                                  "could not be opened"},
                      FailureCase{"empty configuration string",
                                  {1, 0, 0, 1, 1},
                                  "",
                                  LoopEnd::OpenFailed,
                                  {"InitializePlugin path", "QueryPluginObject 2", "Create",
                                   "Open  4096", "Close", "Release", "FinalizePlugin live=0"},
                                  "configuration string: \"\""}));

TEST_F(ServerLoop, FailingWaitEndsTheLoop) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081;secureavail");
    plugin.FailNextWait();
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::Stopped);
    EXPECT_EQ(FakePlugin::Recorded(), (Events{"InitializePlugin path", "QueryPluginObject 2",
                                              "Create", "Open 3081;secureavail 4096", "Wait",
                                              "Close", "Release", "FinalizePlugin live=0"}));
}

TEST_F(ServerLoop, StopWhileWaitingClosesTwiceAndFinalises) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    // Running is reported once the transport is open, before the first Wait.
    Events atRunning;
    m_system.onStatus = [&atRunning](const ServiceStatusRecord& status) {
        if (status.dwCurrentState == kServiceRunning) {
            atRunning = FakePlugin::Recorded();
        }
    };
    StartLoop();
    ASSERT_TRUE(FakePlugin::WaitFor("Wait"));
    m_app.OnStop();
    ASSERT_TRUE(LoopEnds());
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::Stopped);
    EXPECT_EQ(FakePlugin::Recorded(),
              (Events{"InitializePlugin path", "QueryPluginObject 2", "Create", "Open 3081 4096",
                      "Wait", "Close", "Close", "Release", "FinalizePlugin live=0"}));
    EXPECT_EQ(atRunning,
              (Events{"InitializePlugin path", "QueryPluginObject 2", "Create", "Open 3081 4096"}));
    ASSERT_EQ(m_system.reports.size(), 2u);
    EXPECT_EQ(m_system.reports[0].dwCurrentState, kServiceRunning);
    EXPECT_EQ(m_system.reports[0].dwWaitHint, 3000u);
    EXPECT_EQ(m_system.reports[1].dwCurrentState, kServiceStopPending);
    EXPECT_TRUE(m_system.events.empty());
    EXPECT_EQ(m_system.reports[1].dwWaitHint, 11000u);
}

TEST_F(ServerLoop, StopDuringBindingEndsTheLoop) {
    FakePlugin plugin;
    plugin.Behaviour().blockInitialize = 1;
    Store(plugin.Path(), "3081");
    StartLoop();
    ASSERT_TRUE(FakePlugin::WaitFor("InitializePlugin path"));
    // The stop finds no transport to close; the loop must still end once binding is done.
    m_app.OnStop();
    plugin.ReleaseInitialize();
    ASSERT_TRUE(LoopEnds());
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::StoppedBeforeAccepting);
    EXPECT_EQ(FakePlugin::Recorded(), (Events{"InitializePlugin path", "FinalizePlugin live=0"}));
}

TEST_F(ServerLoop, StopBeforeTheLoopStartsEndsIt) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    m_app.OnStop();
    m_app.Run(0, nullptr);
    EXPECT_EQ(m_app.LastLoopEnd(), LoopEnd::StoppedBeforeAccepting);
    EXPECT_EQ(FakePlugin::Recorded(), (Events{"InitializePlugin path", "FinalizePlugin live=0"}));
}

TEST_F(ServerLoop, StopAfterTheLoopEndedTouchesNothing) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    plugin.FailNextWait();
    m_app.Run(0, nullptr);
    size_t before = FakePlugin::Recorded().size();
    m_app.OnStop(); // the transport was released: it must not be closed again
    EXPECT_EQ(FakePlugin::Recorded().size(), before);
}

// The request that no process can reach: every sample reports nothing and the reply is "Success".
constexpr uint8_t kUnreachable[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

TEST_F(ServerLoop, ServesConnectionsAndSkipsRefusedOnes) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    plugin.QueueConnection(true, nullptr); // refused by the negotiation: Accept gives null
    plugin.QueueConnection(false, kUnreachable);
    StartLoop();
    ASSERT_TRUE(FakePlugin::WaitFor("ClientRelease"));
    const uint8_t expected[] = {7, 0, 0, 0, 'S', 'u', 'c', 'c', 'e', 's', 's'};
    EXPECT_EQ(plugin.SentBytes(), std::vector<uint8_t>(expected, expected + sizeof expected));
    m_app.OnStop();
    ASSERT_TRUE(LoopEnds());
    Events events = FakePlugin::Recorded();
    EXPECT_EQ(events.back(), "FinalizePlugin live=0");
    EXPECT_EQ(FakePlugin::Count("Accept"), 2u);
    EXPECT_EQ(FakePlugin::Count("Wait"), 3u);
}

TEST_F(ServerLoop, StopWithSessionsRunningWaitsForEveryOneBeforeFinalising) {
    FakePlugin plugin;
    Store(plugin.Path(), "3081");
    plugin.QueueConnection(false, nullptr); // silent: blocked in Receive
    plugin.QueueConnection(false, nullptr);
    plugin.QueueConnection(false, kUnreachable); // sampling when the stop comes
    StartLoop();
    ASSERT_TRUE(FakePlugin::WaitFor("Accept", 3));
    ASSERT_TRUE(FakePlugin::WaitFor("Wait", 4));
    m_app.OnStop();
    ASSERT_TRUE(LoopEnds());
    Events events = FakePlugin::Recorded();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "FinalizePlugin live=0");
    EXPECT_EQ(FakePlugin::Count("ClientRelease"), 3u);
    EXPECT_EQ(FakePlugin::Count("ClientClose"), 3u);
    EXPECT_EQ(plugin.LiveObjects(), 0);
    // The sessions were stopped: nothing was sent to any client.
    EXPECT_TRUE(plugin.SentBytes().empty());
}

} // namespace
