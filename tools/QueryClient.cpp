#include "QueryClient.h"

#include <memory>
#include <vector>

namespace {

// Deleter for the unique_ptr in Query: the plug-in's object goes back through Release instead of
// delete, on the early error returns too.
struct ReleaseObject {
    template <typename T> void operator()(T* object) const { object->Release(); }
};

// Shifts make the byte order independent of the machine: 50 becomes 32 00 00 00 in hex.
void PutLittleEndian(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::string TransportError(CTransportClient* client, const std::string& what) {
    int32_t code = client->GetError();
    std::string text;
    if (CPluginString* message = client->GetErrorText(code)) {
        if (const char* raw = message->GetText()) {
            text = raw;
        }
        message->Release();
    }
    // Trailing blanks and line breaks go so that the error number appended below stays on the same
    // line.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
        text.pop_back();
    }
    return what + ": " + (text.empty() ? "unknown error" : text) + " (error " +
           std::to_string(code) + ")";
}

// Loops because a receive may deliver fewer bytes than asked for. The timeout starts afresh before
// each receive, so a server that trickles bytes can take longer in total than timeoutMs.
bool ReceiveExact(CTransportClient* client, void* buffer, int32_t size, int32_t timeoutMs,
                  std::string& error) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < size) {
        // The transport's readable event tells when a receive will not block, counting bytes the
        // transport already holds (a sealed transport may have read a whole record ahead).
        if (timeoutMs >= 0) {
            int32_t events = client->WaitFor(kTransportReadable, timeoutMs);
            if (events == 0) {
                error =
                    "no reply from the server within " + std::to_string(timeoutMs / 1000) + " s";
                return false;
            }
            if (events < 0) {
                error = TransportError(client, "waiting for the reply failed");
                return false;
            }
        }
        int32_t got = client->Receive(bytes + done, size - done);
        if (got == 0) {
            error = "the server closed the connection without a reply";
            return false;
        }
        if (got < 0) {
            error = TransportError(client, "receiving the reply failed");
            return false;
        }
        done += got;
    }
    return true;
}

} // namespace

CQueryClient::~CQueryClient() = default;

bool CQueryClient::Load(const std::string& pluginPath) {
    switch (m_plugin.Bind(pluginPath)) {
    case CPluginModule::BindResult::Bound:
        return true;
    case CPluginModule::BindResult::NotLoaded:
        m_error = "cannot load the transport plug-in " + pluginPath;
        return false;
    case CPluginModule::BindResult::NotAPlugin:
        m_error = pluginPath + " is not a transport plug-in";
        return false;
    case CPluginModule::BindResult::InitializeFailed:
        m_error = "the transport plug-in " + pluginPath + " failed to initialise";
        return false;
    }
    return false;
}

bool CQueryClient::Query(const std::string& config, uint32_t threshold, uint32_t killFlag,
                         int32_t timeoutMs, std::string& report, std::string& error) const {
    std::unique_ptr<CTransportClient, ReleaseObject> client(
        static_cast<CTransportClient*>(m_plugin.QueryObject(kPluginObjectTransportClient)));
    if (!client) {
        error = "the transport plug-in gave no client transport";
        return false;
    }
    if (!client->Create()) {
        error = TransportError(client.get(), "cannot make a socket");
        return false;
    }
    if (!client->Open(config.c_str())) {
        error = TransportError(client.get(), "cannot connect to " + config);
        return false;
    }
    uint8_t request[8];
    PutLittleEndian(request, threshold);
    PutLittleEndian(request + 4, killFlag);
    // A short count is treated as a failure too; the rest of the request is not sent later.
    if (client->Send(request, sizeof request) != static_cast<int32_t>(sizeof request)) {
        error = TransportError(client.get(), "sending the request failed");
        return false;
    }
    uint8_t lengthBytes[4];
    if (!ReceiveExact(client.get(), lengthBytes, 4, timeoutMs, error)) {
        return false;
    }
    uint32_t length = uint32_t{lengthBytes[0]} | uint32_t{lengthBytes[1]} << 8 |
                      uint32_t{lengthBytes[2]} << 16 | uint32_t{lengthBytes[3]} << 24;
    // Checked before the buffer is allocated, since the length comes from the other end. The limit
    // of 64 MiB also keeps the later cast to int32_t from going negative.
    if (length > 64u * 1024 * 1024) {
        error = "the reply announces " + std::to_string(length) + " bytes: not a load report";
        return false;
    }
    // A length of 0 skips the second receive and yields an empty report with success.
    std::vector<char> text(length);
    if (length > 0 &&
        !ReceiveExact(client.get(), text.data(), static_cast<int32_t>(length), timeoutMs, error)) {
        return false;
    }
    // The caller's report changes only here, once the whole text has arrived.
    report.assign(text.begin(), text.end());
    client->Close();
    return true;
}
