// The four exports of every transport plug-in, and the optional fifth that tells hosts the contract
// revision its objects follow. Compiled into each module, which supplies its information and its
// objects' factories through kPluginEntry; each module's .def file lists what it exports.
#include <type_traits>

#include "PluginEntry.h"
#include "TransportPlugin.h"

using tarvex::transport::kPluginEntry;

extern "C" {

int32_t InitializePlugin(const char* /*pluginPath: the module finds its own file name*/) {
    return kPluginEntry.initialize();
}

int32_t FinalizePlugin(void) {
    return kPluginEntry.finalize();
}

const PluginInfo* QueryPluginInfo(void) {
    return &kPluginEntry.info;
}

uint32_t QueryPluginRevision(void) {
    return kPluginRevision;
}

void* QueryPluginObject(int32_t kind) {
    switch (kind) {
    case kPluginObjectString:
        return kPluginEntry.newString();
    case kPluginObjectTransportClient:
        return kPluginEntry.newTransportClient();
    case kPluginObjectTransportServer:
        return kPluginEntry.newTransportServer();
    case kPluginObjectServerPage:
        return kPluginEntry.newServerPage();
    case kPluginObjectClientPage:
        return kPluginEntry.newClientPage();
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
