/*
 * Loads a fake plug-in and passes the test's commands to its control exports. Events come back
 * through Sink, a plain function pointer without a context argument, so the log and its mutex are
 * static and shared by all instances; a new instance clears the log, so use one at a time. The
 * constructor resolves the exports before it registers Sink, and the destructor unregisters it
 * while the library is still loaded.
 */
#pragma once
// The test's handle on a fake transport plug-in variant (tests/fakes): loads it, resolves its
// control exports and collects the events it reports, in order, from every thread.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "FakeTransportPlugin.h"
#include "ServerSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

class FakePlugin {
public:
    // variant: full, no_initialize, no_finalize, no_info, no_object.
    static std::string PathOf(const std::string& variant) {
        char separator = tarvex::platform::PathSeparator();
        return GetModuleDirectory(nullptr) + separator + "fakes" + separator + "fake_plugin_" +
               variant + tarvex::platform::DynamicLibrary::FileExtension();
    }

    explicit FakePlugin(const std::string& variant = "full")
        : m_path(PathOf(variant)),
          m_library(tarvex::platform::DynamicLibrary::LoadFromPath(m_path)) {
        Resolve(m_reset, "FakeReset");
        Resolve(m_behaviour, "FakeBehaviour");
        Resolve(m_releaseInitialize, "FakeReleaseInitialize");
        Resolve(m_queue, "FakeQueueConnection");
        Resolve(m_failWait, "FakeFailNextWait");
        Resolve(m_live, "FakeLiveObjects");
        Resolve(m_sent, "FakeSentBytes");
        if (m_reset) {
            // Cleared before Sink is registered, so events of an earlier test are not counted and
            // none of this instance's are lost.
            Events().clear();
            m_reset(&FakePlugin::Sink);
        }
    }
    ~FakePlugin() {
        if (m_reset) {
            m_reset(nullptr);
        }
    }

    // Check this first: the control methods below call their resolved pointers without testing
    // them for null.
    bool Loaded() const { return m_library.IsLoaded() && m_reset && m_sent; }
    const std::string& Path() const { return m_path; }
    FakePluginBehaviour& Behaviour() { return *m_behaviour(); }
    void ReleaseInitialize() { m_releaseInitialize(); }
    void QueueConnection(bool refused, const uint8_t* request) {
        m_queue(refused ? 1 : 0, request);
    }
    void FailNextWait() { m_failWait(); }
    int32_t LiveObjects() { return m_live(); }
    std::vector<uint8_t> SentBytes() {
        std::vector<uint8_t> bytes(4096);
        int32_t total = m_sent(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The reported total can exceed the buffer, so it is capped: 100 gives 100 bytes, 5000
        // gives the first 4096.
        bytes.resize(static_cast<size_t>(std::min<int32_t>(total, 4096)));
        return bytes;
    }

    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    static std::vector<std::string> Recorded() {
        std::lock_guard<std::mutex> lock(Lock());
        return Events();
    }
    static size_t Count(const std::string& event) {
        std::lock_guard<std::mutex> lock(Lock());
        size_t count = 0;
        for (const std::string& recorded : Events()) {
            count += recorded == event ? 1 : 0;
        }
        return count;
    }
    // Waits until the event has been recorded `times` times; false after ten seconds.
    static bool WaitFor(const std::string& event, size_t times = 1) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Count(event) < times) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    template <typename Function> void Resolve(Function& function, const char* name) {
        // A missing export leaves the pointer null.
        function = reinterpret_cast<Function>(m_library.FindExport(name));
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Events() {
        static std::vector<std::string> events;
        return events;
    }
    // May run on any of the plug-in's threads. The text is copied, so the pointer need only be
    // valid during the call.
    static void Sink(const char* event) {
        std::lock_guard<std::mutex> lock(Lock());
        Events().emplace_back(event);
    }

    // Must stay declared before m_library, whose initialiser loads from this path.
    std::string m_path;
    tarvex::platform::DynamicLibrary m_library;
    PFN_FakeReset m_reset = nullptr;
    PFN_FakeBehaviour m_behaviour = nullptr;
    PFN_FakeReleaseInitialize m_releaseInitialize = nullptr;
    PFN_FakeQueueConnection m_queue = nullptr;
    PFN_FakeFailNextWait m_failWait = nullptr;
    PFN_FakeLiveObjects m_live = nullptr;
    PFN_FakeSentBytes m_sent = nullptr;
};
