// The dialog templates: what every renderer relies on holds for each of them, and the resource
// script written from them states each control exactly once, as the records say.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "PageTemplates.h"
#include "SealnetPageTemplates.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/ResourceScript.h"

namespace {

// One template under test. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Named {
    const char* name;
    const DialogTemplate* dialog;
};

class EveryTemplate : public ::testing::TestWithParam<Named> {};

TEST_P(EveryTemplate, ControlsLieInsideTheDialogAndIdsAreUnique) {
    const DialogTemplate& dialog = *GetParam().dialog;
    std::set<int32_t> ids;
    for (int32_t i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        SCOPED_TRACE(item.text ? item.text : "(no text)");
        EXPECT_GE(item.x, 0);
        EXPECT_GE(item.y, 0);
        // The right and bottom edges may touch the border: a control at x 85 with width 101 needs
        // a dialog at least 186 wide.
        EXPECT_LE(item.x + item.cx, dialog.cx);
        EXPECT_LE(item.y + item.cy, dialog.cy);
        EXPECT_EQ(item.style & (kStyleChild | kStyleVisible), kStyleChild | kStyleVisible);
        // Items with kIdStatic are never looked up by id, so they may share it; any other id may
        // occur only once, and insert reports a repeat.
        if (item.id != kIdStatic) {
            EXPECT_TRUE(ids.insert(item.id).second) << "id " << item.id << " twice";
        }
    }
}

TEST_P(EveryTemplate, EachRadioGroupStartsAtAGroupMarkWithTheTabStop) {
    const DialogTemplate& dialog = *GetParam().dialog;
    for (int32_t i = 0; i < dialog.itemCount; ++i) {
        const DialogItemTemplate& item = dialog.items[i];
        if (item.kind != kDialogRadioButton) {
            continue;
        }
        // A group is taken to be a run of neighbouring radio buttons. For label, radio, radio only
        // the middle item is first and must carry both marks. Two groups without another control
        // between them would count as one run, and the second group's mark would fail the test.
        bool first = i == 0 || dialog.items[i - 1].kind != kDialogRadioButton;
        EXPECT_EQ((item.style & kStyleGroup) != 0, first) << item.text;
        EXPECT_EQ((item.style & kStyleTabStop) != 0, first) << item.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, EveryTemplate,
    ::testing::Values(Named{"ServerDialog", &kServerDialogTemplate},
                      Named{"AboutBox", &kAboutDialogTemplate},
                      Named{"ServerPage", &tarvex::velnet::kServerPageTemplate},
                      Named{"ClientPage", &tarvex::velnet::kClientPageTemplate},
                      Named{"SealnetServerPage", &tarvex::sealnet::kSealnetServerPageTemplate},
                      Named{"SealnetClientPage", &tarvex::sealnet::kSealnetClientPageTemplate}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceScript, WritesEveryControlOnceWithItsStyleAndTheStringTable) {
    std::string script = dialogkit::WriteResourceScript(kServerDialogResources);
    // The identifier, size, styles and font are compared as one piece of text, so the order of the
    // header lines and their line breaks are checked too.
    EXPECT_NE(script.find("102 DIALOGEX 0, 0, 333, 226\nSTYLE 0x80C800C0\nEXSTYLE 0x00040000\n"
                          "CAPTION \"\"\nFONT 8, \"MS Sans Serif\"\n"),
              std::string::npos);
    EXPECT_NE(script.find("CONTROL \"\", 1005, \"ListBox\", 0x50A10103, 85, 100, 101, 96"),
              std::string::npos);
    EXPECT_NE(script.find("100 DIALOG 0, 0, 235, 55\n"), std::string::npos);
    // The text of this control is a number and is written without quotes, as a resource script
    // does to name a resource by its ordinal.
    EXPECT_NE(script.find("CONTROL 128, -1, \"Static\", 0x50000003, 11, 17"), std::string::npos);
    EXPECT_NE(script.find("STRINGTABLE\nBEGIN\n    101, \"&About Tarvex Server...\"\nEND\n"),
              std::string::npos);
    size_t controls = 0;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        // Adds 1 for a line that begins with the indented keyword and 0 for any other. The sum
        // must equal the item counts of both dialogs, so a control left out or written twice shows
        // up even though few are compared by text.
        controls += line.find("    CONTROL ") == 0;
    }
    EXPECT_EQ(controls, static_cast<size_t>(kServerDialogTemplate.itemCount +
                                            kAboutDialogTemplate.itemCount));
}

TEST(ResourceScript, PagesAreBorderlessControlParentsWithTheirFieldsStyles) {
    std::string script = dialogkit::WriteResourceScript(tarvex::velnet::kPageDialogResources);
    // 0x40000000 is the child style; the caption and popup bits are absent. 0x00010000 is the
    // extended style of a control parent, which lets the Tab key reach the fields inside the page.
    EXPECT_NE(script.find("101 DIALOGEX 0, 0, 132, 112\nSTYLE 0x40000440\nEXSTYLE 0x00010000\n"),
              std::string::npos);
    EXPECT_NE(script.find("102 DIALOGEX 0, 0, 132, 100\n"), std::string::npos);
    // The key field: read-only, right-aligned, border, disabled at start.
    EXPECT_NE(script.find("CONTROL \"\", 1000, \"Edit\", 0x58800882, 7, 82, 67, 14"),
              std::string::npos);
    EXPECT_NE(script.find("CONTROL \"(re)Generate\", 1005, \"Button\", 0x58010000"),
              std::string::npos);
    // Without strings the table is left out altogether, not written empty.
    EXPECT_EQ(script.find("STRINGTABLE"), std::string::npos);
}

// A resource script doubles a quote inside a string instead of putting a backslash before it, and
// doubles a backslash. The caption a"b must therefore come out as a""b, and the single backslash
// after C: as two.
TEST(ResourceScript, QuotesAndBackslashesAreEscaped) {
    const DialogItemTemplate items[] = {
        {"say \"hi\" C:\\x", 5, kDialogLabel, 0, 0, 10, 10, kStyleChild | kStyleVisible, 0, 0, 0}};
    const DialogTemplate dialog = {"a\"b", "MS Sans Serif", items, 9, 0, 0, 0, 20, 20, 0, 0, 8, 1};
    const DialogTemplate* list[] = {&dialog};
    // One dialog and no strings: the null pointer goes with the count of 0.
    std::string script = dialogkit::WriteResourceScript({list, nullptr, 1, 0});
    EXPECT_NE(script.find("CAPTION \"a\"\"b\""), std::string::npos);
    EXPECT_NE(script.find("CONTROL \"say \"\"hi\"\" C:\\\\x\", 5,"), std::string::npos);
}

} // namespace
