#include "PageTemplates.h"

#include "PageTemplateStyles.h"

namespace tarvex::velnet {
namespace {

using namespace transport::pages;

// Velnet's key and its generation start greyed: the page enables them for the secure modes.
constexpr uint32_t kGreyedKeyField = kKeyField | kStyleDisabled;
constexpr uint32_t kFirstRadio = kControl | kStyleBsAutoRadio | kStyleGroup | kStyleTabStop;
constexpr uint32_t kRadio = kControl | kStyleBsAutoRadio;

constexpr DialogItemTemplate kServerPageItems[] = {
    {"&Port", kIdStatic, kDialogLabel, 5, 0, 14, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_SERVER_PORT, kDialogEdit, 5, 11, 37, 14, kPortEdit, 0, 0, 0},
    {"Enter server port and security options", kIdStatic, kDialogLabel, 54, 10, 66, 18, kLabel, 0,
     0, 0},
    {"&Security", kIdStatic, kDialogGroupBox, 0, 32, 132, 68, kGroupBox, 0, 0, 0},
    {"Do not permit secure connection", IDC_PLAIN, kDialogRadioButton, 7, 41, 119, 10, kFirstRadio,
     0, 0, 0},
    {"Use secure connection if available", IDC_SECURE_AVAIL, kDialogRadioButton, 7, 52, 121, 10,
     kRadio, 0, 0, 0},
    {"Permit only secure connection", IDC_SECURE_ONLY, kDialogRadioButton, 7, 63, 111, 10, kRadio,
     0, 0, 0},
    {"Key ID", kIdStatic, kDialogLabel, 7, 73, 22, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_KEY_ID, kDialogEdit, 7, 82, 67, 14, kGreyedKeyField, 0, 0, 0},
    {"(re)Generate", IDC_GENERATE, kDialogPushButton, 80, 82, 45, 14, kButton | kStyleDisabled, 0,
     0, 0},
};

constexpr DialogItemTemplate kClientPageItems[] = {
    {"&Host", kIdStatic, kDialogLabel, 0, 0, 16, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_CLIENT_HOST, kDialogEdit, 0, 10, 93, 14, kTextEdit, 0, 0, 0},
    {"&Port", kIdStatic, kDialogLabel, 98, 0, 14, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_CLIENT_PORT, kDialogEdit, 97, 10, 34, 14, kPortEdit, 0, 0, 0},
    {"Enter host address and port in dotted or url notation", kIdStatic, kDialogLabel, 0, 26, 89,
     18, kLabel, 0, 0, 0},
    {"&Security", kIdStatic, kDialogGroupBox, 0, 43, 132, 69, kGroupBox, 0, 0, 0},
    {"Use non-secure connection", IDC_PLAIN, kDialogRadioButton, 5, 52, 103, 10, kFirstRadio, 0, 0,
     0},
    {"Use secure connection if available", IDC_SECURE_AVAIL, kDialogRadioButton, 5, 64, 121, 10,
     kRadio, 0, 0, 0},
    {"Use only secure connection", IDC_SECURE_ONLY, kDialogRadioButton, 5, 76, 104, 10, kRadio, 0,
     0, 0},
    {"Key ID", kIdStatic, kDialogLabel, 6, 86, 22, 8, kLabel, 0, 0, 0},
    {nullptr, IDC_KEY_ID, kDialogEdit, 6, 95, 85, 14, kGreyedKeyField, 0, 0, 0},
};

} // namespace

constinit const DialogTemplate kServerPageTemplate =
    PageTemplate(IDD_SERVER_PAGE, kServerPageHeight, kServerPageItems);
constinit const DialogTemplate kClientPageTemplate =
    PageTemplate(IDD_CLIENT_PAGE, kClientPageHeight, kClientPageItems);

namespace {
const DialogTemplate* const kPageTemplates[] = {&kClientPageTemplate, &kServerPageTemplate};
} // namespace

// The 2 is written by hand and has to match the entries of kPageTemplates, unlike the record
// counts above, which are computed.
const DialogResourceSet kPageDialogResources = {kPageTemplates, nullptr, 2, 0};

} // namespace tarvex::velnet
