#pragma once
// CServerApp: the server program's one application object. The application part makes the mode
// choice at start-up (service, admin command or configuration face); the CService part runs the
// server loop as the service's work: it binds the transport plug-in named in the server settings,
// opens its server transport and serves each accepted connection with a load-query session until
// the service is stopped.
//
// Threads and locks: Run runs on the service thread and OnStop on the thread that receives the
// stop (the dispatcher's main thread, or a console control thread on Windows in the foreground).
// m_transportLock guards the server transport member, the stop flag and the waiting flag; the loop
// publishes the transport only once it is open and takes it back before it closes and releases
// it, so OnStop never touches a transport that is being opened or has been released. The session
// registry has its own lock (taken by the loop and by each session's worker); the two locks are
// never held together.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Application.h"
#include "KillAudit.h"
#include "Service.h"
#include "SessionRegistry.h"
#include "TransportPlugin.h"

class CPeerAddressReader;
class CSnapshotHub;

class CServerApp : public CApplication, public CService {
public:
    // How the last server loop ended; the foreground command and the tests read it.
    enum class LoopEnd {
        NotRun,
        NoPlugin,         // no path stored, or the library cannot be loaded
        PluginPathCut,    // the stored path fills what is read of it: it may name another file
        NotAPlugin,       // an export is missing
        InitializeFailed, // InitializePlugin returned 0
        NoTransport,      // QueryPluginObject gave no server transport
        CreateFailed,
        OpenFailed,
        StoppedBeforeAccepting, // a stop came while the plug-in was bound or the transport opened
        Stopped,                // the accept loop ran and ended
    };

    // The settings directory is the program's own; only tests name another one.
    explicit CServerApp(CServiceSystem& system = PlatformServiceSystem(),
                        std::string settingsDirectory = std::string());
    ~CServerApp() override;

    bool InitInstance() override;
    // The run hook: the program's own (SetRunHook) when it has one, else the bare mode choice
    // (the service when IsServiceContext says so, nothing otherwise); returns the exit code.
    int RunInstance() override;

    // What the run hook does. The program plugs in its admin commands and its configuration face
    // here: they use this object, never the other way round.
    using RunHook = int (*)(CServerApp& app);
    void SetRunHook(RunHook hook) { m_pfnRunHook = hook; }

    // The server loop, on the service thread.
    void Run(uint32_t argc, char** argv) override;
    // Reports stop pending and ends the loop; returns Close's result, or the report's when no
    // server transport is open.
    int32_t OnStop() override;

    std::string GetTransportPath();
    void SetTransportPath(const std::string& path);
    std::string GetTransportConfig();
    void SetTransportConfig(const std::string& config);
    // True when the stored value could be written (the Parts' operations ignore it).
    bool WriteSetting(const char* key, const std::string& value);

    // Takes the session out of the registry, stops and frees it; nothing when it is not listed.
    void RemoveSession(CLoadSession* session);

    // Where the audit of terminations goes: the system's log unless a test puts another log in
    // its place (before Run).
    void SetKillAuditLog(KillAuditLog& log) { m_killAudit = &log; }

    LoopEnd LastLoopEnd();
    // Why a loop that ended this way never served, in words for the log and the console; null for
    // the ends that a stop request caused.
    static const char* LoopEndText(LoopEnd end);
    std::string SettingsFile() const;

private:
    // The loop's steps 7's accept loop; returns when Wait gives 0 or less or a stop came.
    void AcceptConnections(CTransportServer* transport, CPeerAddressReader& peers,
                           const CKillControl& killControl,
                           const std::shared_ptr<CSnapshotHub>& snapshots);
    void StartSession(CTransportClient* client, std::string peer, const CKillControl& killControl,
                      const std::shared_ptr<CSnapshotHub>& snapshots);
    // True when a stop has been asked for; the transport, when given, is published if not.
    bool StopRequestedOrPublish(CTransportServer* transport);
    void FinishLoop(LoopEnd end);
    // Logs the reason as one error event, then finishes the loop with it.
    void EndWithoutServing(LoopEnd end, const std::string& path, const std::string& config);

    std::string m_settingsDirectory;
    RunHook m_pfnRunHook = nullptr;

    std::mutex m_transportLock;
    CTransportServer* m_pServerTransport = nullptr;
    bool m_bStopRequested = false;
    bool m_bWaiting = false;
    LoopEnd m_lastLoopEnd = LoopEnd::NotRun;

    KillAuditLog* m_killAudit = &SystemKillAuditLog();
    CSessionRegistry m_sessions;
};
