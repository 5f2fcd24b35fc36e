/*
 * Describes the host dialog as constant data: two button items feed one template, and a resource
 * set with a single entry makes that template available to the dialog kit.
 */
#include "ClientConfigTemplate.h"

#include "dialogkit/DialogWindow.h"

namespace {

constexpr uint32_t kControl = kStyleChild | kStyleVisible;
// DS_CENTER: the dialog manager centres the dialog on the screen.
constexpr uint32_t kStyleDsCenter = 0x00000800u;

constexpr DialogItemTemplate kItems[] = {
    {"OK", kIdOk, kDialogPushButton, 37, 126, 50, 14,
     kControl | kStyleBsDefPushButton | kStyleTabStop, 0, 0, 0},
    {"Cancel", kIdCancel, kDialogPushButton, 89, 126, 50, 14,
     kControl | kStyleBsPushButton | kStyleTabStop, 0, 0, 0},
};

const DialogTemplate* const kTemplates[] = {&kClientConfigTemplate};

} // namespace

// The item count at the end is computed from kItems, so adding a button needs no second edit here.
const DialogTemplate kClientConfigTemplate = {
    "Client connection",
    "MS Sans Serif",
    kItems,
    IDD_CLIENT_CONFIG,
    1,
    0,
    0,
    146,
    147,
    kStylePopup | kStyleCaption | kStyleSysMenu | kStyleDsModalFrame | kStyleDsSetFont |
        kStyleDsCenter,
    kExStyleAppWindow,
    8,
    static_cast<int32_t>(sizeof kItems / sizeof kItems[0])};

// Left, top, right, bottom: 139 - 7 = 132 wide and 119 - 7 = 112 high, which ends 7 units above
// the buttons at 126.
const DialogRect kClientConfigPageArea = {7, 7, 139, 119};

const DialogResourceSet kClientConfigResources = {kTemplates, nullptr, 1, 0};
