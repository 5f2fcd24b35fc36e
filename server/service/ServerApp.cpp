#include "ServerApp.h"

#include "LoadSession.h"
#include "PeerAddressReader.h"
#include "PluginModule.h"
#include "ServiceContext.h"
#include "ServerSettings.h"
#include "platform/ProcessSource.h"
#include "platform/ProfileFile.h"

namespace {
constexpr uint32_t kRunningWaitHintMs = 3000;
constexpr uint32_t kStopWaitHintMs = 11000;
// The listen backlog. Five was the most Winsock 1.1 allowed; today a queue that short overflows
// under a burst of monitoring clients, and since the server speaks first on a connection, a client
// whose handshake the kernel dropped waits in vain until its open time-out, or at best retries it
// a second later. The queue holds as many as the transports' default connection cap (4096), so
// that a burst of a thousand queries from one monitoring host is queued whole while the loop takes
// them; the system clamps it to its own maximum.
constexpr int32_t kListenBacklog = 4096;
} // namespace

CServerApp::CServerApp(CServiceSystem& system, std::string settingsDirectory)
    : CApplication(), CService("Tarvex", "Tarvex Service", system),
      m_settingsDirectory(std::move(settingsDirectory)) {
}

CServerApp::~CServerApp() = default;

bool CServerApp::InitInstance() {
    // The class library's three-dimensional look for dialog controls is the system's own look on
    // every platform this program runs on; there is nothing to switch on.
    return true;
}

int CServerApp::RunInstance() {
    if (m_pfnRunHook) {
        return m_pfnRunHook(*this);
    }
    if (IsServiceContext()) {
        RunService();
    }
    return 0;
}

std::string CServerApp::SettingsFile() const {
    return ServerSettingsFile(m_settingsDirectory);
}

std::string CServerApp::GetTransportPath() {
    return tarvex::platform::ReadProfileString(SettingsFile(), kSettingsSection, kTransportPathKey,
                                               "");
}

void CServerApp::SetTransportPath(const std::string& path) {
    WriteSetting(kTransportPathKey, path);
}

std::string CServerApp::GetTransportConfig() {
    return tarvex::platform::ReadProfileString(SettingsFile(), kSettingsSection,
                                               kTransportConfigKey, "");
}

void CServerApp::SetTransportConfig(const std::string& config) {
    WriteSetting(kTransportConfigKey, config);
}

bool CServerApp::WriteSetting(const char* key, const std::string& value) {
    return tarvex::platform::WriteProfileString(SettingsFile(), kSettingsSection, key,
                                                value.c_str());
}

CServerApp::LoopEnd CServerApp::LastLoopEnd() {
    std::lock_guard<std::mutex> lock(m_transportLock);
    return m_lastLoopEnd;
}

void CServerApp::FinishLoop(LoopEnd end) {
    std::lock_guard<std::mutex> lock(m_transportLock);
    m_lastLoopEnd = end;
}

bool CServerApp::StopRequestedOrPublish(CTransportServer* transport) {
    std::lock_guard<std::mutex> lock(m_transportLock);
    if (m_bStopRequested) {
        return true;
    }
    if (transport) {
        m_pServerTransport = transport;
    }
    return false;
}

const char* CServerApp::LoopEndText(LoopEnd end) {
    switch (end) {
    case LoopEnd::NotRun:
        return "the server loop never ran (the service's start could not be reported)";
    case LoopEnd::NoPlugin:
        return "the transport plug-in named in the settings cannot be loaded (is one stored? see "
               "--status and --set-transport)";
    case LoopEnd::PluginPathCut:
        return "the transport plug-in path in the settings is too long to be read whole (259 "
               "characters or more), so it is not loaded: a cut path may name another file";
    case LoopEnd::NotAPlugin:
        return "the library named in the settings is not a transport plug-in";
    case LoopEnd::InitializeFailed:
        return "the transport plug-in failed to initialise";
    case LoopEnd::NoTransport:
        return "the transport plug-in gave no server transport";
    case LoopEnd::CreateFailed:
        return "the server transport could not be created";
    case LoopEnd::OpenFailed:
        return "the server transport could not be opened with the stored configuration string "
               "(is the port free, and the string not empty?)";
    case LoopEnd::StoppedBeforeAccepting:
    case LoopEnd::Stopped:
        break;
    }
    return nullptr;
}

void CServerApp::EndWithoutServing(LoopEnd end, const std::string& path,
                                   const std::string& config) {
    // A service that cannot work says why, in one line of the system log: nobody watches its
    // console.
    std::string line = std::string("The service cannot serve: ") + LoopEndText(end) +
                       ". Transport DLL path: \"" + path + "\", configuration string: \"" + config +
                       "\".";
    LogEvent(line.c_str(), kEventError, 0xFFFFFFFFu);
    FinishLoop(end);
}

void CServerApp::Run(uint32_t, char**) {
    // Running (for systemd: ready) is reported only once the transport listens, so that a service
    // that cannot work never looks started.
    std::string path = GetTransportPath();
    std::string config = GetTransportConfig();
    // A cut path is never loaded: "/opt/tarvex/Network/Velnet.so" cut short may be another file.
    if (tarvex::platform::ProfileValueMayBeCut(path)) {
        EndWithoutServing(LoopEnd::PluginPathCut, path, config);
        return;
    }
    CPluginModule plugin;
    switch (plugin.Bind(path)) {
    case CPluginModule::BindResult::NotLoaded:
        EndWithoutServing(LoopEnd::NoPlugin, path, config);
        return;
    case CPluginModule::BindResult::NotAPlugin:
        EndWithoutServing(LoopEnd::NotAPlugin, path, config);
        return;
    case CPluginModule::BindResult::InitializeFailed:
        EndWithoutServing(LoopEnd::InitializeFailed, path, config);
        return;
    case CPluginModule::BindResult::Bound:
        break;
    }

    // A stop that came while the plug-in was being bound ends the loop here.
    LoopEnd end = LoopEnd::Stopped;
    CTransportServer* transport = nullptr;
    if (StopRequestedOrPublish(nullptr)) {
        end = LoopEnd::StoppedBeforeAccepting;
    } else {
        transport =
            static_cast<CTransportServer*>(plugin.QueryObject(kPluginObjectTransportServer));
        if (!transport) {
            end = LoopEnd::NoTransport;
        }
    }
    if (transport) {
        bool opened = false;
        if (!transport->Create()) {
            end = LoopEnd::CreateFailed;
        } else if (StopRequestedOrPublish(nullptr)) {
            end = LoopEnd::StoppedBeforeAccepting;
        } else if (!transport->Open(config.c_str(), kListenBacklog)) {
            end = LoopEnd::OpenFailed;
        } else if (StopRequestedOrPublish(transport)) {
            end = LoopEnd::StoppedBeforeAccepting;
        } else {
            opened = true;
        }
        if (opened) {
            ReportStatus(kServiceRunning, kRunningWaitHintMs, 0);
            // Read at every kill request by the sessions, which all end in StopAll below.
            CKillControl killControl(SettingsFile(), kSettingsSection, *m_killAudit);
            CPeerAddressReader peers(plugin);
            // One source of process snapshots for every session, so that sessions whose samples
            // fall due together share a snapshot.
            auto snapshots =
                std::make_shared<CSnapshotHub>(tarvex::platform::MakeSystemProcessSource());
            AcceptConnections(transport, peers, killControl, snapshots);
            m_sessions.StopAll();
            std::lock_guard<std::mutex> lock(m_transportLock);
            m_pServerTransport = nullptr;
        }
        if (end != LoopEnd::CreateFailed) {
            transport->Close();
        }
        transport->Release();
    }
    plugin.Finalize();
    if (LoopEndText(end)) {
        EndWithoutServing(end, path, config);
    } else {
        FinishLoop(end);
    }
}

void CServerApp::AcceptConnections(CTransportServer* transport, CPeerAddressReader& peers,
                                   const CKillControl& killControl,
                                   const std::shared_ptr<CSnapshotHub>& snapshots) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_transportLock);
            if (m_bStopRequested) {
                return;
            }
            m_bWaiting = true;
        }
        int32_t ready = transport->Wait(-1);
        {
            std::lock_guard<std::mutex> lock(m_transportLock);
            m_bWaiting = false;
            if (m_bStopRequested) {
                return;
            }
        }
        if (ready <= 0) {
            return; // a failing transport ends the loop as the stop does
        }
        // A connection refused by the negotiation gives null: wait again.
        if (CTransportClient* client = transport->Accept()) {
            StartSession(client, peers.Read(client), killControl, snapshots);
        }
    }
}

int32_t CServerApp::OnStop() {
    int32_t result = ReportStatus(kServiceStopPending, kStopWaitHintMs, 0) ? 1 : 0;
    std::lock_guard<std::mutex> lock(m_transportLock);
    m_bStopRequested = true;
    // Closing is what wakes a blocked Wait. Outside Wait the loop looks at the flag itself before
    // it waits again, so the transport is never closed under an Open or an Accept.
    if (m_pServerTransport && m_bWaiting) {
        result = m_pServerTransport->Close();
    }
    return result;
}

void CServerApp::StartSession(CTransportClient* client, std::string peer,
                              const CKillControl& killControl,
                              const std::shared_ptr<CSnapshotHub>& snapshots) {
    // The registry lock is held while the session is made, started and listed, so that a worker
    // that ends at once finds its session in the list.
    auto held = m_sessions.Lock();
    auto session = std::make_unique<CLoadSession>(m_sessions, snapshots);
    session->SetRequester(std::move(peer), &killControl);
    if (session->Start(client)) {
        m_sessions.Add(held, std::move(session));
    } else {
        client->Release(); // dropped without a reply; the session is freed with its owner
    }
}

void CServerApp::RemoveSession(CLoadSession* session) {
    m_sessions.RemoveSession(session);
}
