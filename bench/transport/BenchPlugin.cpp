#include "BenchPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/ModulePath.h"

namespace fs = std::filesystem;

BenchPlugin::BenchPlugin(const std::string& dirPrefix, const std::string& name,
                         const Stage& stage) {
    std::string program = tarvex::platform::ProgramFilePath();
    std::string network = program.substr(0, program.rfind('/')) + "/Network/";
    m_dir = (fs::temp_directory_path() / (dirPrefix + std::to_string(std::random_device()())))
                .string() +
            "/";
    fs::create_directories(m_dir);
    std::string path = m_dir + name + ".so";
    fs::copy_file(network + name + ".so", path);
    stage(network, m_dir);
    m_library = tarvex::platform::DynamicLibrary::LoadFromPath(path);
    auto initialize =
        reinterpret_cast<PFN_InitializePlugin>(m_library.FindExport("InitializePlugin"));
    m_finalize = reinterpret_cast<PFN_FinalizePlugin>(m_library.FindExport("FinalizePlugin"));
    m_object = reinterpret_cast<PFN_QueryPluginObject>(m_library.FindExport("QueryPluginObject"));
    if (!initialize || !initialize(path.c_str())) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::abort();
    }
}

BenchPlugin::~BenchPlugin() {
    m_finalize();
    m_library.Unload();
    fs::remove_all(m_dir);
}

CTransportServer* BenchPlugin::Server() {
    return static_cast<CTransportServer*>(m_object(kPluginObjectTransportServer));
}

CTransportClient* BenchPlugin::Client() {
    return static_cast<CTransportClient*>(m_object(kPluginObjectTransportClient));
}

uint16_t BenchPlugin::PortOf(CTransportServer* server) {
    auto* text = static_cast<CPluginString*>(m_object(kPluginObjectString));
    server->GetInfo(text);
    std::string info = text->GetText() ? text->GetText() : "";
    text->Release();
    return static_cast<uint16_t>(std::atoi(info.c_str() + info.find("port: ") + 6));
}

void WriteRandomFile(const std::string& path, int size) {
    std::ofstream file(path, std::ios::binary);
    std::random_device random;
    for (int i = 0; i < size; ++i) {
        file.put(static_cast<char>(random()));
    }
}
