// The sealed plug-in's exports: the four of the plug-in contract and the two of its key.
#include <new>
#include <type_traits>

#include "SealKey.h"
#include "SealnetClientPage.h"
#include "SealnetKeyApi.h"
#include "SealnetModule.h"
#include "SealnetServerPage.h"
#include "SealnetTransportClient.h"
#include "SealnetTransportServer.h"
#include "TransportPlugin.h"
#include "VelnetPluginString.h"

namespace {
const PluginInfo kPluginInfo = {0x01000000u, "Sealed TCP module"};
} // namespace

extern "C" {

int32_t InitializePlugin(const char* /*pluginPath: the module finds its own file name*/) {
    return tarvex::sealnet::SealnetModule::Instance().Initialize();
}

int32_t FinalizePlugin(void) {
    return tarvex::sealnet::SealnetModule::Instance().Finalize();
}

const PluginInfo* QueryPluginInfo(void) {
    // The info is a static constant, so the pointer stays valid while the module is loaded and the
    // caller must not free it.
    return &kPluginInfo;
}

uint32_t QueryPluginRevision(void) {
    return kPluginRevision;
}

void* QueryPluginObject(int32_t kind) {
    using namespace tarvex::sealnet;
    switch (kind) {
    case kPluginObjectString:
        return static_cast<CPluginString*>(tarvex::velnet::CVelnetPluginString::New());
    case kPluginObjectTransportClient:
        return static_cast<CTransportClient*>(CSealnetTransportClient::New());
    case kPluginObjectTransportServer:
        return static_cast<CTransportServer*>(CSealnetTransportServer::New());
    case kPluginObjectServerPage:
        return static_cast<CConfigPage*>(CSealnetServerPage::New());
    case kPluginObjectClientPage:
        return static_cast<CConfigPage*>(CSealnetClientPage::New());
    default:
        return nullptr;
    }
}

int32_t SealnetGenerateKey(void) {
    return tarvex::sealnet::SealnetModule::Instance().GenerateKey() ? 1 : 0;
}

// Gives 1 when the key file yields an identifier, else 0. The value is read into a local first, so
// the caller's variable is left untouched on failure.
int32_t SealnetGetKeyID(uint32_t* id) {
    uint32_t value = 0;
    if (!tarvex::sealnet::SealnetModule::KeyFileId(value)) {
        return 0;
    }
    // A null id is allowed: the call then only tells whether there is an identifier.
    if (id) {
        *id = value;
    }
    return 1;
}

} // extern "C"

// The exports must match the contract's types exactly.
static_assert(std::is_same_v<decltype(&InitializePlugin), PFN_InitializePlugin>);
static_assert(std::is_same_v<decltype(&FinalizePlugin), PFN_FinalizePlugin>);
static_assert(std::is_same_v<decltype(&QueryPluginInfo), PFN_QueryPluginInfo>);
static_assert(std::is_same_v<decltype(&QueryPluginObject), PFN_QueryPluginObject>);
static_assert(std::is_same_v<decltype(&QueryPluginRevision), PFN_QueryPluginRevision>);
static_assert(std::is_same_v<decltype(&SealnetGenerateKey), PFN_SealnetGenerateKey>);
static_assert(std::is_same_v<decltype(&SealnetGetKeyID), PFN_SealnetGetKeyID>);
