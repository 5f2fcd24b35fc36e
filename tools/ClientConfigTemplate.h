#pragma once
// TarvexQuery's host dialog for a transport plug-in's client configuration page (--configure):
// the page's area, OK and Cancel. The Windows resource of TarvexQuery.exe is generated from it.
#include "dialogkit/DialogTemplate.h"

enum : int32_t {
    IDD_CLIENT_CONFIG = 200,
};

extern const DialogTemplate kClientConfigTemplate;
// Where the page goes, in the host dialog's units: the size of the client page (132 x 112).
extern const DialogRect kClientConfigPageArea;
extern const DialogResourceSet kClientConfigResources;
