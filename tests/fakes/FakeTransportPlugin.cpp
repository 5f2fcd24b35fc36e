// A transport plug-in for tests: no sockets, its behaviour set through the control exports of
// FakeTransportPlugin.h. Built in several variants that leave out one of the four plug-in exports
// (the export lists are in CMakeLists.txt).
//
// Threads: the host's loop thread, the session workers and the stopping thread call in at once;
// one mutex guards the module state and a condition variable wakes blocked Wait and Receive calls.
#include "FakeTransportPlugin.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "TransportPlugin.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Connection {
    bool refused;
    bool hasRequest;
    uint8_t request[8];
};

// Not recursive: code that holds it must not call Record or CountObject, which take it themselves.
// That is why Record comes before the lock in the methods below, and why Accept and
// QueryPluginObject raise g_liveObjects directly.
std::mutex g_lock;
std::condition_variable g_changed;
FakeEventSink g_sink = nullptr;
// In field order: InitializePlugin returns 1, it does not block, the server object is given,
// Create and Open return 1. FakeReset assigns the same values, so the two lists must be kept
// equal.
FakePluginBehaviour g_behaviour{1, 0, 0, 1, 1};
bool g_initializeReleased = false;
bool g_failNextWait = false;
std::deque<Connection> g_queue;
int32_t g_liveObjects = 0;
std::vector<uint8_t> g_sent;

// Copies the sink under the lock and calls it after unlocking, so a sink may call the control
// exports without deadlock. Until FakeReset has set a sink, events are dropped.
void Record(const std::string& event) {
    FakeEventSink sink;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        sink = g_sink;
    }
    if (sink) {
        sink(event.c_str());
    }
}

void CountObject(int32_t delta) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_liveObjects += delta;
}

class FakeString final : public CPluginString {
public:
    void Release() override {
        CountObject(-1);
        delete this;
    }
    // Null until a non-null text is set, so an unset string can be told from one set to "". The
    // pointer is good only until the next SetText or Release.
    const char* GetText() override { return m_set ? m_text.c_str() : nullptr; }
    const char* SetText(const char* text) override {
        m_set = text != nullptr;
        m_text = text ? text : "";
        return GetText();
    }

private:
    bool m_set = false;
    std::string m_text;
};

class FakeClient final : public CTransportClient {
public:
    explicit FakeClient(const Connection& connection) : m_connection(connection) {}
    void Release() override {
        Record("ClientRelease");
        CountObject(-1);
        delete this;
    }
    int32_t GetInfo(CPluginString*) override { return 0; }
    int32_t GetError() override { return 10054; }
    CPluginString* GetErrorText(int32_t) override { return nullptr; }
    int32_t Create() override { return 1; }
    void Close() override {
        Record("ClientClose");
        std::lock_guard<std::mutex> lock(g_lock);
        m_closed = true;
        g_changed.notify_all();
    }
    int32_t Open(const char*) override { return 0; }
    int32_t IsConnected() override { return m_closed ? 0 : 1; }
    int32_t Receive(void* buffer, int32_t length) override {
        Record("ClientReceive");
        std::unique_lock<std::mutex> lock(g_lock);
        // The request is handed out in pieces of at most length bytes: with length 3 the calls
        // return 3, 3 and 2. This check comes before the closed one, so undelivered bytes are
        // still returned after Close.
        if (m_connection.hasRequest && m_delivered < 8) {
            int32_t count = std::min<int32_t>(length, 8 - m_delivered);
            memcpy(buffer, m_connection.request + m_delivered, static_cast<size_t>(count));
            m_delivered += count;
            return count;
        }
        // With nothing left to deliver the call blocks until Close, which sets m_closed under the
        // same lock and wakes it. Later calls then return 0 at once.
        g_changed.wait(lock, [this] { return m_closed; });
        return 0;
    }
    int32_t Send(const void* data, int32_t length) override {
        Record("ClientSend " + std::to_string(length));
        std::lock_guard<std::mutex> lock(g_lock);
        if (m_closed) {
            return -1;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        g_sent.insert(g_sent.end(), bytes, bytes + length);
        return length;
    }
    int32_t WaitFor(int32_t, int32_t) override { return -1; }
    int32_t GetRemoteAddress(CPluginString*) override { return -1; }
    int32_t GetLocalAddress(CPluginString*) override { return -1; }
    int32_t GetPeerAddress(CPluginString*) override { return -1; }

private:
    Connection m_connection;
    int32_t m_delivered = 0;
    bool m_closed = false; // guarded by g_lock
};

class FakeServer final : public CTransportServer {
public:
    void Release() override {
        Record("Release");
        CountObject(-1);
        delete this;
    }
    int32_t GetInfo(CPluginString*) override { return 0; }
    int32_t GetError() override { return 10048; }
    CPluginString* GetErrorText(int32_t) override { return nullptr; }
    int32_t Create() override {
        Record("Create");
        std::lock_guard<std::mutex> lock(g_lock);
        m_closed = false;
        return g_behaviour.createResult;
    }
    int32_t Close() override {
        Record("Close");
        std::lock_guard<std::mutex> lock(g_lock);
        m_closed = true;
        g_changed.notify_all();
        return 0;
    }
    int32_t Open(const char* config, int32_t backlog) override {
        Record("Open " + std::string(config ? config : "(null)") + " " + std::to_string(backlog));
        std::lock_guard<std::mutex> lock(g_lock);
        if (!config || !*config) {
            return 0;
        }
        return g_behaviour.openResult;
    }
    int32_t Wait(int32_t) override {
        Record("Wait");
        std::unique_lock<std::mutex> lock(g_lock);
        // The timeout argument is ignored. When several conditions hold, closing wins over a
        // requested failure, and the failure over a queued connection, which stays queued for a
        // later Wait. A result of 1 takes nothing from the queue; Accept does that.
        g_changed.wait(lock, [this] { return m_closed || !g_queue.empty() || g_failNextWait; });
        if (m_closed) {
            return -1;
        }
        if (g_failNextWait) {
            g_failNextWait = false;
            return 0;
        }
        return 1;
    }
    CTransportClient* Accept() override {
        Record("Accept");
        Connection connection;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (g_queue.empty()) {
                return nullptr;
            }
            connection = g_queue.front();
            g_queue.pop_front();
            // A refused connection has already left the queue, so the next Wait does not report it
            // again. No client is made for it and none is counted.
            if (connection.refused) {
                return nullptr;
            }
            ++g_liveObjects;
        }
        return new FakeClient(connection);
    }

private:
    bool m_closed = false; // guarded by g_lock
};

} // namespace

#ifndef FAKE_WITHOUT_INITIALIZE
FAKE_EXPORT int32_t InitializePlugin(const char* path) {
    Record(std::string("InitializePlugin ") + (path ? "path" : "null"));
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_behaviour.blockInitialize) {
        // g_initializeReleased stays set until FakeReset, so a release that comes before this call
        // lets it pass at once. The wait gives up the lock, so that FakeReleaseInitialize can take
        // it.
        g_changed.wait(lock, [] { return g_initializeReleased; });
    }
    return g_behaviour.initializeResult;
}
#endif

#ifndef FAKE_WITHOUT_FINALIZE
FAKE_EXPORT int32_t FinalizePlugin(void) {
    Record("FinalizePlugin live=" + std::to_string(g_liveObjects));
    return 0;
}
#endif

#ifndef FAKE_WITHOUT_INFO
FAKE_EXPORT const PluginInfo* QueryPluginInfo(void) {
    static const PluginInfo info = {0x01020304, "Fake transport"};
    Record("QueryPluginInfo");
    return &info;
}
#endif

#ifndef FAKE_WITHOUT_OBJECT
FAKE_EXPORT void* QueryPluginObject(int32_t kind) {
    Record("QueryPluginObject " + std::to_string(kind));
    std::lock_guard<std::mutex> lock(g_lock);
    if (kind == kPluginObjectString) {
        ++g_liveObjects;
        // The cast to the interface comes before the conversion to void*, so the host can cast the
        // pointer straight back to CPluginString. The same holds for the server below.
        return static_cast<CPluginString*>(new FakeString());
    }
    if (kind == kPluginObjectTransportServer && !g_behaviour.serverTransportNull) {
        ++g_liveObjects;
        return static_cast<CTransportServer*>(new FakeServer());
    }
    return nullptr;
}
#endif

// g_liveObjects is left alone: objects handed out before the reset are still to be released, and
// each Release takes one off.
FAKE_EXPORT void FakeReset(FakeEventSink sink) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_sink = sink;
    g_behaviour = FakePluginBehaviour{1, 0, 0, 1, 1};
    g_initializeReleased = false;
    g_failNextWait = false;
    g_queue.clear();
    g_sent.clear();
}

// Gives the live struct, not a copy: a change counts from the next call that reads the field. The
// pointer outlasts FakeReset, which overwrites the contents in place.
FAKE_EXPORT FakePluginBehaviour* FakeBehaviour(void) {
    return &g_behaviour;
}

FAKE_EXPORT void FakeReleaseInitialize(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_initializeReleased = true;
    g_changed.notify_all();
}

FAKE_EXPORT void FakeQueueConnection(int32_t refused, const uint8_t* request) {
    Connection connection{refused != 0, request != nullptr, {}};
    if (request) {
        // Exactly 8 bytes are read and copied here, so the caller's buffer is needed only during
        // the call.
        memcpy(connection.request, request, 8);
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_queue.push_back(connection);
    g_changed.notify_all();
}

FAKE_EXPORT void FakeFailNextWait(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_failNextWait = true;
    g_changed.notify_all();
}

FAKE_EXPORT int32_t FakeLiveObjects(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_liveObjects;
}

// Reading does not empty the record. With 12 bytes sent and size 4, 4 bytes are copied and 12
// returned; size 0 copies nothing and so just asks for the total.
FAKE_EXPORT int32_t FakeSentBytes(uint8_t* buffer, int32_t size) {
    std::lock_guard<std::mutex> lock(g_lock);
    int32_t total = static_cast<int32_t>(g_sent.size());
    if (total > 0 && size > 0) {
        memcpy(buffer, g_sent.data(), static_cast<size_t>(std::min(size, total)));
    }
    return total;
}
