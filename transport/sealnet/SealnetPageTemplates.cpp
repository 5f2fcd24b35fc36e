#include "SealnetPageTemplates.h"

namespace tarvex::sealnet {
namespace {

constexpr uint32_t kControl = kStyleChild | kStyleVisible;
constexpr uint32_t kLabel = kControl | kStyleSsLeft | kStyleGroup;
constexpr uint32_t kPortEdit =
    kControl | kStyleEsNumber | kStyleEsAutoHScroll | kStyleBorder | kStyleTabStop;
constexpr uint32_t kTextEdit = kControl | kStyleEsAutoHScroll | kStyleBorder | kStyleTabStop;
// Read-only but enabled: the key is always in use, there is no plain choice that would grey it.
constexpr uint32_t kKeyField =
    kControl | kStyleEsReadOnly | kStyleEsRight | kStyleEsAutoHScroll | kStyleBorder;
constexpr uint32_t kButton = kControl | kStyleBsPushButton | kStyleTabStop;
constexpr uint32_t kGroupBox = kControl | kStyleBsGroupBox;
// Borderless child dialogs that let keyboard navigation pass between the host's controls and
// theirs, of the sizes of Velnet's pages, so that a host's page area fits either.
constexpr uint32_t kPageStyle = kStyleChild | kStyleDsControl | kStyleDsSetFont;
constexpr uint32_t kPageExStyle = kExStyleControlParent;

constexpr DialogItemTemplate kServerPageItems[] = {
    {"&Port", kIdStatic, kDialogLabel, 5, 0, 14, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SEALNET_SERVER_PORT, kDialogEdit, 5, 11, 37, 14, kPortEdit, 0, 0, 0},
    {"Enter server port", kIdStatic, kDialogLabel, 54, 10, 76, 18, kLabel, 0, 0, 0},
    {"Pre-shared &key", kIdStatic, kDialogGroupBox, 0, 32, 132, 68, kGroupBox, 0, 0, 0},
    {"Key ID", kIdStatic, kDialogLabel, 7, 42, 22, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SEALNET_KEY_ID, kDialogEdit, 7, 51, 67, 14, kKeyField, 0, 0, 0},
    {"(re)Generate", IDC_SEALNET_GENERATE, kDialogPushButton, 80, 51, 45, 14, kButton, 0, 0, 0},
    {"Copy sealnet.key to every client's Network folder", kIdStatic, kDialogLabel, 7, 68, 70, 28,
     kLabel, 0, 0, 0},
    {"Re&load", IDC_SEALNET_RELOAD, kDialogPushButton, 80, 68, 45, 14, kButton, 0, 0, 0},
};

constexpr DialogItemTemplate kClientPageItems[] = {
    {"&Host", kIdStatic, kDialogLabel, 0, 0, 16, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SEALNET_CLIENT_HOST, kDialogEdit, 0, 10, 93, 14, kTextEdit, 0, 0, 0},
    {"&Port", kIdStatic, kDialogLabel, 98, 0, 14, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SEALNET_CLIENT_PORT, kDialogEdit, 97, 10, 34, 14, kPortEdit, 0, 0, 0},
    {"Enter host address and port in dotted or url notation", kIdStatic, kDialogLabel, 0, 26, 89,
     18, kLabel, 0, 0, 0},
    {"Pre-shared &key", kIdStatic, kDialogGroupBox, 0, 43, 132, 69, kGroupBox, 0, 0, 0},
    {"Key ID", kIdStatic, kDialogLabel, 6, 53, 22, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SEALNET_KEY_ID, kDialogEdit, 6, 62, 67, 14, kKeyField, 0, 0, 0},
    {"Re&load", IDC_SEALNET_RELOAD, kDialogPushButton, 80, 62, 45, 14, kButton, 0, 0, 0},
    {"Copy the server's sealnet.key beside this plug-in, then press Reload", kIdStatic,
     kDialogLabel, 6, 80, 120, 28, kLabel, 0, 0, 0},
};

} // namespace

const DialogTemplate kSealnetServerPageTemplate = {
    nullptr,
    "MS Sans Serif",
    kServerPageItems,
    IDD_SEALNET_SERVER_PAGE,
    1,
    0,
    0,
    132,
    100,
    kPageStyle,
    kPageExStyle,
    8,
    static_cast<int32_t>(sizeof kServerPageItems / sizeof kServerPageItems[0])};

const DialogTemplate kSealnetClientPageTemplate = {
    nullptr,
    "MS Sans Serif",
    kClientPageItems,
    IDD_SEALNET_CLIENT_PAGE,
    1,
    0,
    0,
    132,
    112,
    kPageStyle,
    kPageExStyle,
    8,
    static_cast<int32_t>(sizeof kClientPageItems / sizeof kClientPageItems[0])};

namespace {
const DialogTemplate* const kPageTemplates[] = {&kSealnetClientPageTemplate,
                                                &kSealnetServerPageTemplate};
} // namespace

const DialogResourceSet kSealnetPageDialogResources = {kPageTemplates, nullptr, 2, 0};

} // namespace tarvex::sealnet
