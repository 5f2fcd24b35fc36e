// The in-memory dialog follows the dialog manager's rules that the dialog logic relies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogkit/MemoryDialog.h"

using namespace dialogkit;

namespace {

constexpr uint32_t kControl = kStyleChild | kStyleVisible;

// One control for each rule under test. 11 to 13 form a radio group, and the group mark on 14
// starts the next one. 15 is both read-only and disabled, so that each reason can be tested by
// itself. 10 is the first tab stop and takes digits only, 16 sorts its entries, and 18 is a
// disabled button.
const DialogItemTemplate kItems[] = {
    {"&Port", kIdStatic, kDialogLabel, 0, 0, 20, 8, kControl | kStyleGroup, 0, 0, 0},
    {nullptr, 10, kDialogEdit, 0, 10, 40, 14, kControl | kStyleEsNumber | kStyleTabStop, 0, 0, 0},
    {"A", 11, kDialogRadioButton, 0, 30, 40, 10, kControl | kStyleBsAutoRadio | kStyleGroup, 0, 0,
     0},
    {"B", 12, kDialogRadioButton, 0, 40, 40, 10, kControl | kStyleBsAutoRadio, 0, 0, 0},
    {"C", 13, kDialogRadioButton, 0, 50, 40, 10, kControl | kStyleBsAutoRadio, 0, 0, 0},
    {"X", 14, kDialogRadioButton, 0, 60, 40, 10, kControl | kStyleBsAutoRadio | kStyleGroup, 0, 0,
     0},
    {nullptr, 15, kDialogEdit, 0, 70, 40, 14, kControl | kStyleEsReadOnly | kStyleDisabled, 0, 0,
     0},
    {nullptr, 16, kDialogListBox, 50, 0, 60, 60,
     kControl | kStyleLbsNotify | kStyleLbsSort | kStyleTabStop, 0, 0, 0},
    {"Other", 17, kDialogPushButton, 50, 70, 40, 14, kControl | kStyleTabStop, 0, 0, 0},
    {"Off", 18, kDialogPushButton, 50, 90, 40, 14, kControl | kStyleTabStop | kStyleDisabled, 0, 0,
     0},
    {"OK", kIdOk, kDialogPushButton, 100, 90, 40, 14,
     kControl | kStyleBsDefPushButton | kStyleTabStop, 0, 0, 0},
    {"Cancel", kIdCancel, kDialogPushButton, 150, 90, 40, 14, kControl | kStyleTabStop, 0, 0, 0},
};
const DialogTemplate kDialog = {"Test",
                                "MS Sans Serif",
                                kItems,
                                7,
                                1,
                                0,
                                0,
                                200,
                                110,
                                kStylePopup | kStyleCaption | kStyleSysMenu,
                                0,
                                8,
                                sizeof kItems / sizeof kItems[0]};
// The same controls as a child page, so its ids repeat those of the parent dialog; a click on 13
// in the page is a different button from 13 in the parent.
const DialogTemplate kPage = {nullptr,
                              "MS Sans Serif",
                              kItems,
                              8,
                              1,
                              0,
                              0,
                              200,
                              110,
                              kStyleChild,
                              0,
                              8,
                              sizeof kItems / sizeof kItems[0]};

// Records what the dialog tells its logic; optionally posts a click at initialisation.
struct RecordingHandler : CDialogHandler {
    // Pairs of control id and notification code, in order of arrival.
    std::vector<std::pair<int32_t, int32_t>> commands;
    std::vector<int32_t> sysCommands;
    int32_t destroyed = 0;
    // The id of the control to click during initialisation; 0 posts nothing.
    int32_t postAtInit = 0;
    bool handleOk = false;

    int32_t OnInitDialog(CDialogWindow* window) override {
        if (postAtInit) {
            window->PostClick(postAtInit);
            // The click waits for the message loop: nothing is checked yet.
            EXPECT_EQ(window->IsItemChecked(postAtInit), 0);
        }
        return 1;
    }
    int32_t OnCommand(CDialogWindow*, int32_t id, int32_t code) override {
        commands.emplace_back(id, code);
        // 1 tells the dialog that the command is dealt with. With handleOk set, OK therefore
        // leaves the dialog open.
        return id == kIdOk && handleOk ? 1 : 0;
    }
    int32_t OnSysCommand(CDialogWindow*, int32_t command) override {
        sysCommands.push_back(command);
        // The low four bits of a system command are not part of its identity, so they are masked
        // off: 0x13 gives 0x10 and counts as handled.
        return (command & 0xFFF0) == 0x10 ? 1 : 0;
    }
    void OnDestroy(CDialogWindow*) override { ++destroyed; }
};

// Each test gets a new desktop and handler. Both are members, so they outlive the dialogs a test
// body holds in its local variables.
class MemoryDialogTest : public ::testing::Test {
protected:
    CHeadlessDesktop desktop;
    RecordingHandler handler;
};

TEST_F(MemoryDialogTest, ARadioClickChecksOnlyItsOwnGroup) {
    auto dialog = desktop.Open(kDialog, &handler);
    // Checked first, so that the later clicks on 11 and 13 would show it if they reached beyond
    // their own group.
    dialog->Click(14); // the second group
    dialog->Click(11);
    dialog->Click(13);
    EXPECT_EQ(dialog->IsItemChecked(11), 0);
    EXPECT_EQ(dialog->IsItemChecked(12), 0);
    EXPECT_EQ(dialog->IsItemChecked(13), 1);
    EXPECT_EQ(dialog->IsItemChecked(14), 1) << "another group keeps its check";
    EXPECT_EQ(handler.commands.back(), std::make_pair(13, int32_t{kNotifyClicked}));
}

TEST_F(MemoryDialogTest, APostedClickRunsAfterInitialisationAsAUserClick) {
    handler.postAtInit = 12;
    auto dialog = desktop.Open(kDialog, &handler);
    // No call runs the queue here: the posted click has already been carried out by the time Open
    // returns, and it notifies the handler once like a click by the user.
    EXPECT_EQ(dialog->IsItemChecked(12), 1);
    ASSERT_EQ(handler.commands.size(), 1u);
    EXPECT_EQ(handler.commands[0].first, 12);
}

TEST_F(MemoryDialogTest, DisabledControlsRefuseTheUser) {
    auto dialog = desktop.Open(kDialog, &handler);
    EXPECT_FALSE(dialog->Click(18));
    EXPECT_FALSE(dialog->TypeText(15, "x")) << "disabled, read-only";
    // Removes one of the two reasons for refusal, so that the next check meets the read-only style
    // alone.
    dialog->EnableItem(15, 1);
    EXPECT_FALSE(dialog->TypeText(15, "x")) << "read-only";
    EXPECT_TRUE(handler.commands.empty());
}

TEST_F(MemoryDialogTest, ADigitsOnlyFieldDropsWhatIsNoDigit) {
    auto dialog = desktop.Open(kDialog, &handler);
    EXPECT_TRUE(dialog->TypeText(10, "30a8-1"));
    EXPECT_EQ(dialog->Text(10), "3081");
    // Room for two characters and the terminator, so "3081" is cut to "30" and the returned length
    // is 2.
    char buffer[3];
    EXPECT_EQ(dialog->GetItemText(10, buffer, sizeof buffer), 2) << "cut to the buffer";
    EXPECT_STREQ(buffer, "30");
}

TEST_F(MemoryDialogTest, ASortedListAnswersTheIndexOfTheSortedPlace) {
    auto dialog = desktop.Open(kDialog, &handler);
    EXPECT_EQ(dialog->ListAddString(16, "delta"), 0);
    // Sorts before "delta", so it takes index 0 and moves "delta" to 1.
    EXPECT_EQ(dialog->ListAddString(16, "Alpha"), 0);
    dialog->ListSetItemData(16, 0, 42);
    dialog->ListSetCurSel(16, 1); // delta
    // The order becomes Alpha, charlie, delta. The new entry lands at 1, and the selected "delta"
    // moves from 1 to 2, taking the selection with it.
    EXPECT_EQ(dialog->ListAddString(16, "charlie"), 1);
    EXPECT_EQ(dialog->ListGetCurSel(16), 2) << "the selection stays on its entry";
    EXPECT_EQ(dialog->ListGetItemData(16, 0), 42);
    // Three entries end at index 2, so index 3 answers -1.
    EXPECT_EQ(dialog->ListGetItemData(16, 3), -1);
    char text[16];
    dialog->ListGetText(16, 2, text, sizeof text);
    EXPECT_STREQ(text, "delta");
    EXPECT_TRUE(handler.commands.empty()) << "programmatic changes notify nothing";
    // Selecting as the user does notifies the handler, unlike ListSetCurSel above.
    EXPECT_TRUE(dialog->SelectListEntry(16, 0));
    EXPECT_EQ(handler.commands.back(), std::make_pair(16, int32_t{kNotifySelectionChange}));
}

TEST_F(MemoryDialogTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    // Keeps the dialog open after the first Enter, so that a second one can be tried in it.
    handler.handleOk = true;
    auto dialog = desktop.Open(kDialog, &handler);
    EXPECT_EQ(desktop.FocusId(), 10) << "the first tab stop that takes the focus";
    // The focus is in an edit field, which is no button, so the default button OK is pressed.
    dialog->PressEnter();
    EXPECT_EQ(handler.commands.back().first, kIdOk);
    dialog->SetItemFocus(17);
    dialog->PressEnter();
    EXPECT_EQ(handler.commands.back().first, 17);
    EXPECT_FALSE(dialog->HasEnded()) << "the logic handled OK itself";
}

TEST_F(MemoryDialogTest, EscapeAndTheCloseCommandEndTheDialogAsCancel) {
    auto dialog = desktop.Open(kDialog, &handler);
    // The handler answers 1 for this command, so the dialog does nothing more with it; the close
    // command below is left to the dialog, which ends as Cancel.
    dialog->SysCommand(0x13);
    EXPECT_FALSE(dialog->HasEnded());
    EXPECT_EQ(handler.sysCommands.back(), 0x13);
    dialog->SysCommand(kSysCommandClose);
    EXPECT_TRUE(dialog->HasEnded());
    EXPECT_EQ(dialog->Result(), kIdCancel);
    auto other = desktop.Open(kDialog, &handler);
    other->PressEscape();
    EXPECT_EQ(other->Result(), kIdCancel);
}

TEST_F(MemoryDialogTest, AChildPageIsPlacedInitialisedAndFreedByItsDestroy) {
    auto dialog = desktop.Open(kDialog, &handler);
    RecordingHandler pageHandler;
    pageHandler.postAtInit = 13;
    // The expected values divide horizontal units by 4 and vertical ones by 8: 100 becomes 25, 16
    // becomes 2, 200 becomes 50 and 96 becomes 12.
    DialogRect area{100, 16, 200, 96};
    ASSERT_EQ(dialog->MapDialogUnits(&area), 1);
    EXPECT_EQ(area.left, 25);
    EXPECT_EQ(area.top, 2);
    EXPECT_EQ(area.right, 50);
    EXPECT_EQ(area.bottom, 12);
    CDialogWindow* page = dialog->CreateChildDialog(&kPage, &area, &pageHandler);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(dialog->Children().size(), 1u);
    EXPECT_EQ(dialog->Child(0)->Placement().left, 25);
    // Carries out the click that the page's handler posted while it was being initialised.
    desktop.RunPosted();
    EXPECT_EQ(page->IsItemChecked(13), 1);
    // A click posted to a page that goes away is dropped with it.
    page->PostClick(11);
    // Frees the page, so from here on only pageHandler and the parent are looked at. pageHandler
    // is declared after dialog and so is destroyed before it, which is another reason for the page
    // to go first.
    EXPECT_EQ(page->Destroy(), 1);
    EXPECT_EQ(pageHandler.destroyed, 1);
    EXPECT_TRUE(dialog->Children().empty());
    desktop.RunPosted();
    // The one command is the click on 13 from initialisation; the click on 11 never arrived.
    EXPECT_EQ(pageHandler.commands.size(), 1u);
    EXPECT_EQ(dialog->Destroy(), 0) << "a top-level dialog ends by EndModal, not Destroy";
}

TEST_F(MemoryDialogTest, MessagesWithoutCaptionCarryTheApplicationName) {
    desktop.SetApplicationName("TarvexServer");
    auto dialog = desktop.Open(kDialog, &handler);
    // A null caption is replaced by the application name, while a given one is kept. Both calls
    // are answered at once and recorded in desktop.messages.
    EXPECT_EQ(dialog->ShowMessage("text", nullptr, kMessageOk), kAnswerOk);
    EXPECT_EQ(dialog->ShowMessage("other", "Security", kMessageIconError), kAnswerOk);
    ASSERT_EQ(desktop.messages.size(), 2u);
    EXPECT_EQ(desktop.messages[0].caption, "TarvexServer");
    EXPECT_EQ(desktop.messages[1].caption, "Security");
    EXPECT_EQ(desktop.messages[1].type, kMessageIconError);
}

} // namespace
