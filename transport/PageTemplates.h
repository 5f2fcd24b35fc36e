#pragma once
// The configuration pages' dialogs as data: the client page (101) and the server page (102). The
// terminal renderer reads these records; Velnet's Windows resources are generated from them at
// build time.
#include "dialogkit/DialogTemplate.h"

namespace tarvex::velnet {

enum : int32_t {
    IDD_CLIENT_PAGE = 101,
    IDD_SERVER_PAGE = 102,
};

// Control ids of the pages.
enum : int32_t {
    IDC_KEY_ID = 1000,
    IDC_SERVER_PORT = 1001,
    IDC_CLIENT_HOST = 1003,
    IDC_CLIENT_PORT = 1004,
    IDC_GENERATE = 1005,
    IDC_PLAIN = 1007,        // security mode 1
    IDC_SECURE_AVAIL = 1008, // security mode 3
    IDC_SECURE_ONLY = 1009,  // security mode 2
};

extern const DialogTemplate kServerPageTemplate;
extern const DialogTemplate kClientPageTemplate;
extern const DialogResourceSet kPageDialogResources;

} // namespace tarvex::velnet
