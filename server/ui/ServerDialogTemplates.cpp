/*
 * Describes both dialogs as constant tables: the style sets come first, then the controls built
 * from them, then the templates that point at the controls, and last the resource set that gathers
 * templates and strings. Nothing is executed here; CServerDialog reads the string table for its
 * system menu entry and the page area for placing a plug-in's page.
 */
#include "ServerDialogTemplates.h"

#include "dialogkit/DialogWindow.h"

namespace {

constexpr uint32_t kControl = kStyleChild | kStyleVisible;
// Each label carries the group style, which on Windows starts a new group for arrow-key movement.
constexpr uint32_t kLabel = kControl | kStyleSsLeft | kStyleGroup;
constexpr uint32_t kButton = kControl | kStyleBsPushButton | kStyleTabStop;
// Used for the OK button of both dialogs; on Windows the Enter key presses the default button.
constexpr uint32_t kDefaultButton = kControl | kStyleBsDefPushButton | kStyleTabStop;
constexpr uint32_t kGroupBox = kControl | kStyleBsGroupBox;

// The four numbers after the control kind are left, top, width and height in dialog units. Cancel,
// for example, starts at 279 and is 50 wide, so it ends at 329, inside the dialog's width of 333.
constexpr DialogItemTemplate kServerItems[] = {
    {"Install service", IDC_INSTALL, kDialogPushButton, 10, 137, 60, 14, kButton, 0, 0, 0},
    {"Uninstall service", IDC_UNINSTALL, kDialogPushButton, 10, 156, 60, 14, kButton, 0, 0, 0},
    {"This program represents the server part of the Tarvex Plugin. Please:", kIdStatic,
     kDialogLabel, 11, 10, 268, 15, kLabel, 0, 0, 0},
    {"1. Configure the networking protocol (below) that should be used to communicate between "
     "this server and the client plugin on the computer used to run the monitoring software",
     kIdStatic, kDialogLabel, 12, 25, 269, 25, kLabel, 0, 0, 0},
    {"2. Install the service by clicking the appropriate button below", kIdStatic, kDialogLabel, 12,
     51, 265, 10, kLabel, 0, 0, 0},
    {"3. Exit this program and start the service from the Windows Control Panel", kIdStatic,
     kDialogLabel, 12, 62, 263, 10, kLabel, 0, 0, 0},
    {"4. Configure the client plugin installed into the monitoring program", kIdStatic,
     kDialogLabel, 12, 75, 267, 9, kLabel, 0, 0, 0},
    {nullptr, kIdStatic, kDialogGroupBox, 4, 4, 325, 83, kGroupBox, 0, 0, 0},
    {"Service status", kIdStatic, kDialogGroupBox, 4, 89, 71, 113, kGroupBox, 0, 0, 0},
    {"Service installed?", IDC_SERVICE_STATUS, kDialogLabel, 11, 120, 59, 11, kLabel, 0, 0, 0},
    {"Network protocol configuration", kIdStatic, kDialogGroupBox, 79, 89, 250, 113, kGroupBox, 0,
     0, 0},
    {nullptr, IDC_PLUGIN_LIST, kDialogListBox, 85, 100, 101, 96,
     kControl | kStyleLbsNotify | kStyleLbsSort | kStyleVScroll | kStyleBorder |
         kStyleLbsNoIntegralHeight | kStyleTabStop,
     0, 0, 0},
    {"OK", kIdOk, kDialogPushButton, 221, 208, 50, 14, kDefaultButton, 0, 0, 0},
    {"Cancel", kIdCancel, kDialogPushButton, 279, 208, 50, 14, kButton, 0, 0, 0},
};

constexpr DialogItemTemplate kAboutItems[] = {
    {nullptr, kIdStatic, kDialogIcon, 11, 17, 20, 20, kControl | kStyleSsIcon, 0, IDR_MAINFRAME, 0},
    {"Tarvex Server Version 1.0", kIdStatic, kDialogLabel, 40, 10, 119, 8, kLabel, 0, 0, 0},
    {"Server side of the Tarvex CPU-load watchdog", kIdStatic, kDialogLabel, 40, 25, 153, 8, kLabel,
     0, 0, 0},
    {"OK", kIdOk, kDialogPushButton, 178, 7, 50, 14, kDefaultButton, 0, 0, 0},
};

constexpr uint32_t kModalDialog =
    kStyleDsModalFrame | kStylePopup | kStyleCaption | kStyleSysMenu | kStyleDsSetFont;

// On Windows the ampersand marks the following letter as the menu entry's keyboard shortcut.
constexpr DialogStringResource kServerStrings[] = {
    {"&About Tarvex Server...", IDS_ABOUTBOX},
};

} // namespace

// The header's extern declaration gives this constant external linkage; a namespace-level const
// would otherwise be private to its source file. The item count is computed from the array, so it
// follows added controls.
const DialogTemplate kServerDialogTemplate = {
    "",
    "MS Sans Serif",
    kServerItems,
    IDD_SERVER_DIALOG,
    1,
    0,
    0,
    333,
    226,
    kModalDialog,
    kExStyleAppWindow,
    8,
    static_cast<int32_t>(sizeof kServerItems / sizeof kServerItems[0])};

const DialogTemplate kAboutDialogTemplate = {
    "About Tarvex Server",
    "MS Sans Serif",
    kAboutItems,
    IDD_ABOUTBOX,
    0,
    0,
    0,
    235,
    55,
    kModalDialog,
    0,
    8,
    static_cast<int32_t>(sizeof kAboutItems / sizeof kAboutItems[0])};

// Left, top, right and bottom, unlike the items' width and height. The area is 132 by 101 units:
// it begins 5 units right of the list box, which ends at 186, and stays inside the group box,
// which ends at 329 and 202.
const DialogRect kServerPageArea = {191, 96, 323, 197};

namespace {
const DialogTemplate* const kServerTemplates[] = {&kServerDialogTemplate, &kAboutDialogTemplate};
} // namespace

// The template count is written by hand and must change with kServerTemplates; the string count is
// computed.
const DialogResourceSet kServerDialogResources = {
    kServerTemplates, kServerStrings, 2,
    static_cast<int32_t>(sizeof kServerStrings / sizeof kServerStrings[0])};
