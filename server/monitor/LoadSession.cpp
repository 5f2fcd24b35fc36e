#include "LoadSession.h"

#include "LoadQueryRequest.h"
#include "LoadReport.h"
#include "SessionRegistry.h"

#include <climits>
#include <system_error>
#include <utility>

CLoadSession::CLoadSession(CSessionRegistry& registry, std::shared_ptr<CSnapshotHub> hub,
                           std::chrono::milliseconds sampleSpacing)
    : m_hub(std::move(hub)), m_sampler(m_hub->Source()), m_registry(registry),
      m_sampleSpacing(sampleSpacing) {
}

CLoadSession::CLoadSession(CSessionRegistry& registry,
                           std::unique_ptr<tarvex::platform::ProcessSource> source,
                           std::chrono::milliseconds sampleSpacing)
    : CLoadSession(registry, std::make_shared<CSnapshotHub>(std::move(source)), sampleSpacing) {
}

CLoadSession::~CLoadSession() {
    Stop();
}

void CLoadSession::SetRequester(std::string peer, const CKillControl* control) {
    m_peer = std::move(peer);
    m_killControl = control;
}

bool CLoadSession::Start(CTransportClient* transport) {
    if (!transport || !m_hub->Bind()) {
        return false;
    }
    // Held until the handle is stored, so that nothing can take the members half set.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_transport || m_worker.Joinable()) {
        return false;
    }
    m_transport = transport;
    if (!m_worker.Start(&CLoadSession::WorkerEntry, this, kWorkerStackBytes)) {
        m_transport = nullptr;
        return false;
    }
    return true;
}

void CLoadSession::Stop() {
    CTransportClient* transport;
    tarvex::platform::Thread worker;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        transport = std::exchange(m_transport, nullptr);
        worker = std::move(m_worker);
    }
    // The worker ending its own session runs this on its own thread: it gives up its handle, as
    // there is no thread to wait for.
    if (worker.Joinable() && worker.IsCurrent()) {
        worker.Detach();
    }
    if (transport) {
        transport->Close();
    }
    if (worker.Joinable()) {
        worker.Join();
    }
    if (transport) {
        transport->Release();
    }
}

CTransportClient* CLoadSession::HeldTransport() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_transport;
}

bool CLoadSession::ReceiveExact(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t received = 0;
    while (received < size) {
        CTransportClient* transport = HeldTransport();
        if (!transport) {
            return false;
        }
        size_t wanted = size - received;
        int32_t asked =
            wanted > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(wanted);
        int32_t count = transport->Receive(bytes + received, asked);
        if (count <= 0 || count > asked) {
            return false;
        }
        received += static_cast<size_t>(count);
    }
    return true;
}

bool CLoadSession::SampleLoad(uint32_t thresholdPercent) {
    std::shared_ptr<const SharedSnapshot> snapshot = m_hub->Take(m_lastSnapshot);
    if (!snapshot) {
        return false;
    }
    m_lastSnapshot = snapshot->Sequence();
    return m_sampler.ApplySnapshot(*snapshot, thresholdPercent);
}

void CLoadSession::ServeRequest() {
    unsigned char bytes[kLoadQueryRequestSize];
    if (!ReceiveExact(bytes, sizeof bytes)) {
        return; // no request, no reply
    }
    LoadQueryRequest request = DecodeLoadQueryRequest(bytes);
    // Four samples one second apart, each due a whole number of spacings after the request (a
    // sample that took long does not push the later ones back); their results are not examined.
    auto start = std::chrono::steady_clock::now();
    for (int sample = 0; sample < 4; ++sample) {
        if (sample != 0) {
            std::this_thread::sleep_until(start + sample * m_sampleSpacing);
        }
        SampleLoad(request.ThresholdPercent);
    }
    if (request.KillFlag != 0 && m_killControl) {
        // The policy as the settings say now, read anew for every kill request.
        KillRequestContext kill{m_peer, request.ThresholdPercent, m_killControl->ReadPolicy(),
                                &m_killControl->Audit()};
        SendReport(BuildLoadReport(m_sampler.Table(), request.KillFlag, m_hub->Source(), &kill));
    } else {
        SendReport(BuildLoadReport(m_sampler.Table(), request.KillFlag, m_hub->Source()));
    }
}

void CLoadSession::SendReport(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return;
    }
    auto length = EncodeReplyLength(static_cast<uint32_t>(text.size()));
    CTransportClient* transport = HeldTransport();
    if (!transport || transport->Send(length.data(), static_cast<int32_t>(length.size())) != 4) {
        return;
    }
    // The text follows only a complete length; what its Send gives is not examined.
    transport = HeldTransport();
    if (transport) {
        transport->Send(text.data(), static_cast<int32_t>(text.size()));
    }
}

void CLoadSession::WorkerEntry(void* session) {
    WorkerThread(static_cast<CLoadSession*>(session));
}

unsigned CLoadSession::WorkerThread(CLoadSession* session) {
    // Read while the session is sure to live: until this thread has ended, whoever stops the
    // session waits for it before freeing anything.
    CSessionRegistry& registry = session->m_registry;
    session->ServeRequest();
    // Either this thread unlinks the session and stops and frees it here (giving up its own handle
    // inside Stop), or the server has unlinked it first and is waiting for this thread: then
    // RemoveSession finds nothing, and the session is not touched again. Giving the handle up
    // before knowing which (as a step of its own) would let a shutdown free the session without
    // waiting for this thread while it still has the registry to call.
    registry.RemoveSession(session);
    return 0;
}
