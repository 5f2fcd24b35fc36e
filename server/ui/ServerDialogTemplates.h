#pragma once
// The server program's dialogs as data: the configuration dialog (102), the about box (100) and the
// string table. The terminal renderer reads these records directly; the Windows resources of
// TarvexServer.exe are generated from them at build time, so there is no second copy to keep.
#include "dialogkit/DialogTemplate.h"

// Resource ids.
enum : int32_t {
    IDD_ABOUTBOX = 100,
    IDD_SERVER_DIALOG = 102,
    IDR_MAINFRAME = 128,   // the program's icon (32x32 and 16x16 images)
    IDS_ABOUTBOX = 101,    // the system menu entry of the about box
    IDM_ABOUTBOX = 0x0010, // its system menu command
};

// Control ids of the configuration dialog.
enum : int32_t {
    IDC_INSTALL = 1000,
    IDC_UNINSTALL = 1001,
    IDC_SERVICE_STATUS = 1004,
    IDC_PLUGIN_LIST = 1005,
};

extern const DialogTemplate kServerDialogTemplate;
extern const DialogTemplate kAboutDialogTemplate;
// The area of the configuration dialog, in its dialog units, where the plug-in's page is placed.
extern const DialogRect kServerPageArea;
// Everything TarvexServer's resources hold that comes from these records.
extern const DialogResourceSet kServerDialogResources;
