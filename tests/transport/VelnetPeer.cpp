// A small peer program for the interoperability tests: loads the Velnet plug-in from a directory
// and runs one server or one client exchange, reporting on standard output.
//   velnet_peer <plugin-dir> server <options>          -> "PORT <n>", then "SERVED <secure>"
//   velnet_peer <plugin-dir> client <port> <options>   -> "OPEN <result> <error>", "GOT <reply> <secure>"
// <options> is "-" for none, else ";secureonly" and the like.
#include <cstdio>
#include <cstring>
#include <string>

#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"
#include "platform/ModulePath.h"

namespace {

// Loads the plug-in module, resolves its exports and runs one fixed-size exchange: the client
// sends 8 bytes and the server answers with "reply:" plus those 8, 14 in all. Server and Client
// create their objects through this shared pointer, so main sets it and initialises the plug-in
// before calling either, and finalises after they return. The exit status is 0 for a completed
// exchange, 1 for a failure and 2 for bad usage.
PFN_QueryPluginObject g_object = nullptr;

// Judges by the transport's own info text, so the transport must still be held; no text counts as
// plain.
std::string Secure(CTransport* transport) {
    auto* text = static_cast<CPluginString*>(g_object(kPluginObjectString));
    std::string info = transport->GetInfo(text) && text->GetText() ? text->GetText() : "";
    text->Release();
    return info.find("secure: yes, rc4") != std::string::npos ? "encrypted" : "plain";
}

// Receive may deliver less than asked, so the loop asks for the rest: 14 bytes arriving as 6 and 8
// move got from 0 to 6 to 14. A result of 0 or below before that is a failure.
bool ReceiveAll(CTransportClient* client, char* buffer, int32_t length) {
    int32_t got = 0;
    while (got < length) {
        int32_t result = client->Receive(buffer + got, length - got);
        if (result <= 0) {
            return false;
        }
        got += result;
    }
    return true;
}

int Server(const std::string& options) {
    auto* server = static_cast<CTransportServer*>(g_object(kPluginObjectTransportServer));
    // Port 0 leaves the choice to the system; the port actually taken is read back from the info
    // text below.
    std::string config = "0" + options;
    if (!server->Create() || !server->Open(config.c_str(), 5)) {
        std::printf("FAILED open %d\n", server->GetError());
        return 1;
    }
    auto* text = static_cast<CPluginString*>(g_object(kPluginObjectString));
    server->GetInfo(text);
    std::string info = text->GetText() ? text->GetText() : "";
    text->Release();
    std::printf("PORT %d\n", std::atoi(info.c_str() + info.find("port: ") + 6));
    // A piped stdout is block buffered: without the flush the reader would not learn the port
    // while the server waits for its client.
    std::fflush(stdout);
    CTransportClient* accepted = nullptr;
    // Accept can hand out a null after a successful Wait, so the loop goes on until it has a
    // client or 60 waits are used up.
    for (int i = 0; i < 60 && !accepted; ++i) {
        if (server->Wait(1000) > 0) {
            accepted = server->Accept();
        }
    }
    int status = 1;
    char request[8];
    if (accepted && ReceiveAll(accepted, request, 8)) {
        std::string reply = "reply:" + std::string(request, 8);
        accepted->Send(reply.data(), static_cast<int32_t>(reply.size()));
        std::printf("SERVED %s %s\n", std::string(request, 8).c_str(), Secure(accepted).c_str());
        status = 0;
    } else {
        std::printf("FAILED serve\n");
    }
    std::fflush(stdout);
    if (accepted) {
        accepted->Release();
    }
    server->Release();
    return status;
}

int Client(int port, const std::string& options) {
    auto* client = static_cast<CTransportClient*>(g_object(kPluginObjectTransportClient));
    client->Create();
    std::string config = "127.0.0.1:" + std::to_string(port) + options;
    int32_t open = client->Open(config.c_str());
    std::printf("OPEN %d %d\n", open, open ? 0 : client->GetError());
    int status = 1;
    if (open && client->Send("request!", 8) == 8) {
        char reply[14];
        if (ReceiveAll(client, reply, 14)) {
            std::printf("GOT %s %s\n", std::string(reply, 14).c_str(), Secure(client).c_str());
            status = 0;
        }
    }
    std::fflush(stdout);
    client->Release();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velnet_peer <plugin-dir> server <options> | client <port> <options>\n");
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != tarvex::platform::PathSeparator()) {
        dir += tarvex::platform::PathSeparator();
    }
    std::string path = dir + "Velnet" + tarvex::platform::DynamicLibrary::FileExtension();
    auto library = tarvex::platform::DynamicLibrary::LoadFromPath(path);
    auto initialize = reinterpret_cast<PFN_InitializePlugin>(library.FindExport("InitializePlugin"));
    auto finalize = reinterpret_cast<PFN_FinalizePlugin>(library.FindExport("FinalizePlugin"));
    g_object = reinterpret_cast<PFN_QueryPluginObject>(library.FindExport("QueryPluginObject"));
    // The short circuit calls initialize last, once the three exports are known to exist.
    if (!initialize || !finalize || !g_object || !initialize(path.c_str())) {
        std::printf("FAILED load %s\n", path.c_str());
        return 1;
    }
    bool server = std::strcmp(argv[2], "server") == 0;
    // A client without options falls back to argv[3], its port; the call below then passes an
    // empty string instead.
    std::string options = argv[server ? 3 : 4 < argc ? 4 : 3];
    if (options == "-") {
        options.clear();
    }
    int status = server ? Server(options) : Client(std::atoi(argv[3]), argc > 4 ? options : "");
    finalize();
    return status;
}
