#pragma once
// Sealnet's configuration pages as data: the client page (101) and the server page (102). The
// terminal renderer reads these records; Sealnet's Windows resources are generated from them at
// build time. Every connection is sealed, so unlike Velnet's pages there is no security choice:
// the pages show the address and the pre-shared key's identifier.
#include "dialogkit/DialogTemplate.h"

namespace tarvex::sealnet {

enum : int32_t {
    IDD_SEALNET_CLIENT_PAGE = 101,
    IDD_SEALNET_SERVER_PAGE = 102,
};

// Control ids of the pages: the ids of Velnet's controls of the same purpose.
enum : int32_t {
    IDC_SEALNET_KEY_ID = 1000,
    IDC_SEALNET_SERVER_PORT = 1001,
    IDC_SEALNET_CLIENT_HOST = 1003,
    IDC_SEALNET_CLIENT_PORT = 1004,
    IDC_SEALNET_GENERATE = 1005,
    IDC_SEALNET_RELOAD = 1006, // reads the key file again (after a copy into the folder)
};

extern const DialogTemplate kSealnetServerPageTemplate;
extern const DialogTemplate kSealnetClientPageTemplate;
extern const DialogResourceSet kSealnetPageDialogResources;

} // namespace tarvex::sealnet
