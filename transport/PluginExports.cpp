// The plug-in's four exports, and the optional fifth that tells hosts the contract revision its
// objects follow.
#include <new>
#include <type_traits>

#include "VelnetClientPage.h"
#include "VelnetModule.h"
#include "VelnetPluginString.h"
#include "VelnetServerPage.h"
#include "VelnetTransportClient.h"
#include "VelnetTransportServer.h"
#include "TransportPlugin.h"

namespace {
const PluginInfo kPluginInfo = {0x01000300u, "TCP/IP module"};
} // namespace

extern "C" {

int32_t InitializePlugin(const char* /*pluginPath: the module finds its own file name*/) {
    return tarvex::velnet::VelnetModule::Instance().Initialize();
}

int32_t FinalizePlugin(void) {
    return tarvex::velnet::VelnetModule::Instance().Finalize();
}

const PluginInfo* QueryPluginInfo(void) {
    return &kPluginInfo;
}

uint32_t QueryPluginRevision(void) {
    return kPluginRevision;
}

void* QueryPluginObject(int32_t kind) {
    using namespace tarvex::velnet;
    switch (kind) {
    case kPluginObjectString:
        return static_cast<CPluginString*>(CVelnetPluginString::New());
    case kPluginObjectTransportClient:
        return static_cast<CTransportClient*>(CVelnetTransportClient::New());
    case kPluginObjectTransportServer:
        return static_cast<CTransportServer*>(CVelnetTransportServer::New());
    case kPluginObjectServerPage:
        return static_cast<CConfigPage*>(CVelnetServerPage::New());
    case kPluginObjectClientPage:
        return static_cast<CConfigPage*>(CVelnetClientPage::New());
    default:
        return nullptr;
    }
}

} // extern "C"

// The exports must match the contract's types exactly.
static_assert(std::is_same_v<decltype(&InitializePlugin), PFN_InitializePlugin>);
static_assert(std::is_same_v<decltype(&FinalizePlugin), PFN_FinalizePlugin>);
static_assert(std::is_same_v<decltype(&QueryPluginInfo), PFN_QueryPluginInfo>);
static_assert(std::is_same_v<decltype(&QueryPluginObject), PFN_QueryPluginObject>);
static_assert(std::is_same_v<decltype(&QueryPluginRevision), PFN_QueryPluginRevision>);
