#pragma once
// A transport plug-in as the transport benchmarks load it: from a temporary copy of bin/Network
// with fresh files of its own beside it, through the plug-in's own exports.
//
// Threads: made and ended on the benchmark's main thread (a function-local static); the objects
// it hands out follow the plug-in contract's rules.
#include <cstdint>
#include <functional>
#include <string>

#include "TransportPlugin.h"
#include "platform/DynamicLibrary.h"

class BenchPlugin {
public:
    // Writes what the plug-in reads beside it into dir; network is bin/Network. Both end in '/'.
    using Stage = std::function<void(const std::string& network, const std::string& dir)>;

    // Copies bin/Network/<name>.so into a fresh folder <dirPrefix><random>/ of the temporary
    // folder, stages the rest and initialises the copy; aborts when it cannot.
    BenchPlugin(const std::string& dirPrefix, const std::string& name, const Stage& stage);
    ~BenchPlugin();
    BenchPlugin(const BenchPlugin&) = delete;
    BenchPlugin& operator=(const BenchPlugin&) = delete;

    CTransportServer* Server();
    CTransportClient* Client();
    // The port a server transport of this plug-in listens on, from its information text.
    uint16_t PortOf(CTransportServer* server);

private:
    std::string m_dir;
    tarvex::platform::DynamicLibrary m_library;
    PFN_QueryPluginObject m_object = nullptr;
    PFN_FinalizePlugin m_finalize = nullptr;
};

// size bytes of random data in a new file at path (a fresh key).
void WriteRandomFile(const std::string& path, int size);
