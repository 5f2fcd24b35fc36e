// The dialogs in the built files are the templates' records, control for control: each dialog
// resource of TarvexServer.exe, Velnet.dll and Sealnet.dll is read back and compared with the
// record it was generated from, and the string table with its records.
#include <gtest/gtest.h>

#include <string>
#include <windows.h>

#include "DialogResource.h"
#include "PageTemplates.h"
#include "SealnetPageTemplates.h"
#include "ServerDialogTemplates.h"
#include "platform/ModulePath.h"

namespace {

// Finds files beside the test program rather than in the working directory. The + 1 keeps the
// backslash, so "C:\t\test.exe" gives the prefix "C:\t\". A path without a backslash gives npos,
// which wraps to 0 and leaves just the relative name.
std::string BuiltFile(const char* relative) {
    std::string program = tarvex::platform::ProgramFilePath();
    return program.substr(0, program.find_last_of('\\') + 1) + relative;
}

// Group boxes, radio buttons and push buttons share one window class and differ only in style
// bits, which the test compares separately. Icons have no case of their own and fall to STATIC.
std::string ExpectedClass(int32_t kind) {
    switch (kind) {
    case kDialogEdit:
        return "EDIT";
    case kDialogGroupBox:
    case kDialogRadioButton:
    case kDialogPushButton:
        return "BUTTON";
    case kDialogListBox:
        return "LISTBOX";
    default:
        return "STATIC";
    }
}

// Window class names are case-insensitive in Windows, so the spelling read from the file must not
// decide the comparison. The cast to unsigned char is needed because toupper is undefined for
// negative values other than EOF.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The record pointer is borrowed from a global template. The name becomes the suffix of the
// generated test name, so it must be unique and made of letters, digits or underscores.
struct BuiltDialog {
    const char* file;
    const DialogTemplate* record;
    const char* name;
};

class BuiltDialogs : public ::testing::TestWithParam<BuiltDialog> {};

TEST_P(BuiltDialogs, ResourceIsTheTemplateRecord) {
    const BuiltDialog& built = GetParam();
    const DialogTemplate& record = *built.record;
    DataModule module(BuiltFile(built.file));
    ASSERT_NE(module.Get(), nullptr) << built.file;
    auto dialog = ReadDialogResource(module.Get(), static_cast<uint16_t>(record.id));
    ASSERT_TRUE(dialog) << "dialog " << record.id << " missing or damaged in " << built.file;

    EXPECT_EQ(dialog->extended, record.extended != 0);
    EXPECT_EQ(dialog->style, record.style);
    EXPECT_EQ(dialog->exStyle, record.exStyle);
    EXPECT_EQ(dialog->x, record.x);
    EXPECT_EQ(dialog->y, record.y);
    EXPECT_EQ(dialog->cx, record.cx);
    EXPECT_EQ(dialog->cy, record.cy);
    // A null title in the record stands for an empty one, and comparing a std::string with a null
    // pointer would be undefined.
    EXPECT_EQ(dialog->title, record.title ? record.title : "");
    EXPECT_EQ(dialog->pointSize, record.fontPointSize);
    EXPECT_EQ(dialog->typeface, record.fontName);
    // Fatal on purpose: the loop indexes dialog->items by the record's count, so a shorter
    // resource would be read past its end.
    ASSERT_EQ(dialog->items.size(), static_cast<size_t>(record.itemCount));
    // Items are matched by position, because their order in the resource is also the creation and
    // tab order of the controls.
    for (int32_t i = 0; i < record.itemCount; ++i) {
        const DialogItemTemplate& want = record.items[i];
        const DialogResourceItem& got = dialog->items[i];
        SCOPED_TRACE("item " + std::to_string(i) + " (" + (want.text ? want.text : "") + ")");
        // Ids are a WORD in a plain template, a DWORD in an extended one; -1 is "no id" in both.
        uint32_t id =
            dialog->extended ? static_cast<uint32_t>(want.id) : static_cast<uint16_t>(want.id);
        // An id of -1 is thus expected as 0xFFFFFFFF from an extended dialog and as 0xFFFF from a
        // plain one.
        EXPECT_EQ(got.id, id);
        EXPECT_EQ(Upper(got.windowClass), ExpectedClass(want.kind));
        if (want.kind == kDialogIcon) {
            EXPECT_EQ(got.iconOrdinal, want.iconResource);
        } else {
            EXPECT_EQ(got.text, want.text ? want.text : "");
        }
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.exStyle, want.exStyle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BuiltDialogs,
    ::testing::Values(BuiltDialog{"TarvexServer.exe", &kServerDialogTemplate, "ServerDialog"},
                      BuiltDialog{"TarvexServer.exe", &kAboutDialogTemplate, "AboutBox"},
                      BuiltDialog{"Network\\Velnet.dll", &tarvex::velnet::kServerPageTemplate,
                                  "VelnetServerPage"},
                      BuiltDialog{"Network\\Velnet.dll", &tarvex::velnet::kClientPageTemplate,
                                  "VelnetClientPage"},
                      BuiltDialog{"Network\\Sealnet.dll",
                                  &tarvex::sealnet::kSealnetServerPageTemplate,
                                  "SealnetServerPage"},
                      BuiltDialog{"Network\\Sealnet.dll",
                                  &tarvex::sealnet::kSealnetClientPageTemplate,
                                  "SealnetClientPage"}),
    [](const ::testing::TestParamInfo<BuiltDialog>& info) { return info.param.name; });

// What the window system makes of the resources: the pages are borderless child dialogs that let
// the keyboard pass between the host's controls and theirs, the server dialog has its caption and
// system menu, and the about box its title.
TEST(BuiltDialogStyles, PagesAreBorderlessControlParentChildren) {
    for (const char* file : {"Network\\Velnet.dll", "Network\\Sealnet.dll"}) {
        DataModule plugin(BuiltFile(file));
        ASSERT_NE(plugin.Get(), nullptr) << file;
        for (uint16_t id : {101, 102}) {
            SCOPED_TRACE(std::string(file) + " dialog " + std::to_string(id));
            auto page = ReadDialogResource(plugin.Get(), id);
            ASSERT_TRUE(page);
            EXPECT_TRUE(page->style & WS_CHILD);
            EXPECT_FALSE(page->style & (WS_CAPTION | WS_BORDER | WS_POPUP | WS_THICKFRAME));
            EXPECT_TRUE(page->exStyle & WS_EX_CONTROLPARENT);
            EXPECT_EQ(page->typeface, "MS Sans Serif");
            EXPECT_EQ(page->pointSize, 8);
        }
    }
    DataModule server(BuiltFile("TarvexServer.exe"));
    auto dialog = ReadDialogResource(server.Get(), 102);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->extended);
    EXPECT_EQ(dialog->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    EXPECT_TRUE(dialog->exStyle & WS_EX_APPWINDOW);
    EXPECT_EQ(dialog->cx, 333);
    EXPECT_EQ(dialog->cy, 226);
    auto about = ReadDialogResource(server.Get(), 100);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->title, "About Tarvex Server");
}

TEST(BuiltStrings, ProgramStringTableIsTheRecords) {
    DataModule server(BuiltFile("TarvexServer.exe"));
    ASSERT_NE(server.Get(), nullptr);
    // An empty table would let the loop below pass without comparing anything.
    ASSERT_GT(kServerDialogResources.stringCount, 0);
    for (int32_t i = 0; i < kServerDialogResources.stringCount; ++i) {
        const DialogStringResource& want = kServerDialogResources.strings[i];
        char text[256] = {};
        // LoadStringA returns the number of characters copied without the terminator, and 0 for a
        // missing string. The buffer holds 255 characters, so a longer string would be cut and
        // fail the comparison.
        ASSERT_GT(LoadStringA(server.Get(), want.id, text, sizeof text), 0) << want.id;
        EXPECT_STREQ(text, want.text);
    }
    char about[256] = {};
    ASSERT_GT(LoadStringA(server.Get(), 101, about, sizeof about), 0);
    EXPECT_STREQ(about, "&About Tarvex Server...");
}

} // namespace
