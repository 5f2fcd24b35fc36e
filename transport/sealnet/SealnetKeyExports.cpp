// Sealnet's own two exports, beside the four every transport plug-in has (PluginExports.cpp): the
// key's generation and its identifier, for the tools that manage the key.
#include <type_traits>

#include "SealnetKeyApi.h"
#include "SealnetModule.h"

extern "C" {

int32_t SealnetGenerateKey(void) {
    return tarvex::sealnet::SealnetModule::Instance().GenerateKey() ? 1 : 0;
}

int32_t SealnetGetKeyID(uint32_t* id) {
    uint32_t value = 0;
    if (!tarvex::sealnet::SealnetModule::KeyFileId(value)) {
        return 0;
    }
    if (id) {
        *id = value;
    }
    return 1;
}

} // extern "C"

// The exports must match the key header's types exactly.
static_assert(std::is_same_v<decltype(&SealnetGenerateKey), PFN_SealnetGenerateKey>);
static_assert(std::is_same_v<decltype(&SealnetGetKeyID), PFN_SealnetGetKeyID>);
