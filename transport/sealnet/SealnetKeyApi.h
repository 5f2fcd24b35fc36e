#pragma once
// Two exports of the sealed plug-in beside the plug-in contract, for the tools that manage its
// key (TarvexQuery --plugin PATH --generate-key / --key-id) and its configuration pages.
#include <cstdint>

extern "C" {
// Makes a new 32-byte key from the system's secure random source, writes the key file
// "sealnet.key" beside the plug-in (owner-only, atomically) and takes the key into use. 1 on
// success; 0 on failure, the file then unchanged.
typedef int32_t (*PFN_SealnetGenerateKey)(void);
// 1 with the identifier of the key that the key file holds now written through id (unless null);
// 0 when there is no valid key file, with nothing written.
typedef int32_t (*PFN_SealnetGetKeyID)(uint32_t* id);
}

#define SEALNET_EXPORT_GENERATE_KEY "SealnetGenerateKey"
#define SEALNET_EXPORT_GET_KEY_ID "SealnetGetKeyID"
// The key file beside the plug-in.
#define SEALNET_KEY_FILE_NAME "sealnet.key"
