#include "SealnetPageTemplates.h"

#include "PageTemplateStyles.h"

namespace tarvex::sealnet {
namespace {

// The plug-ins' shared controls and page frame. The key field stays enabled: the key is always in
// use, there is no plain choice that would grey it.
using namespace transport::pages;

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

constinit const DialogTemplate kSealnetServerPageTemplate =
    PageTemplate(IDD_SEALNET_SERVER_PAGE, kServerPageHeight, kServerPageItems);
constinit const DialogTemplate kSealnetClientPageTemplate =
    PageTemplate(IDD_SEALNET_CLIENT_PAGE, kClientPageHeight, kClientPageItems);

namespace {
const DialogTemplate* const kPageTemplates[] = {&kSealnetClientPageTemplate,
                                                &kSealnetServerPageTemplate};
} // namespace

const DialogResourceSet kSealnetPageDialogResources = {kPageTemplates, nullptr, 2, 0};

} // namespace tarvex::sealnet
