// The Timer dialog driven by id: what each way of closing leaves in the
// timeout, the arrows and their ends, and the "Disable Timer" box.
// SPDX-License-Identifier: MIT
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "app/wx_timer_dlg.h"
#include "compress/timeout.h"
#include "resources/ids.h"
#include "support.h"
#include "window_rig.h"

using namespace windowrig;

namespace {

// Checks what closing the Timer dialog does to the stored timeout and the disabled flag, which
// live outside the dialog and carry over between tests. Each test sets the state, queues a script
// with WhenModalOpen and then calls RunTimerDialog, which returns only once the script has ended
// the dialog. The script must therefore be queued first, and the results are read afterwards.
void KeyInEdit(wxWindow* dialog, int editId, int keyCode) {
    wxWindow* edit = Find(dialog, editId);
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.SetEventObject(edit);
    edit->ProcessWindowEvent(event);
}

// Times are in whole seconds. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits.
struct TimerCase {
    const char* name;
    int32_t before;
    std::function<void(WxTimerDlg*)> script;  // ends the dialog
    int32_t after;
};

const TimerCase kCases[] = {
    {"OkWithoutChanges", 185,
     [](WxTimerDlg* d) {
         // 185 splits into 3 minutes (180) and 5 seconds.
         EXPECT_EQ(TextOf(d, res::kMinutesEdit), "3");
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "5");
         ClickButton(d, res::kOk);
     },
     185},
    {"OkTakesTheTypedTime", 185,
     [](WxTimerDlg* d) {
         SetEditText(d, res::kMinutesEdit, "2");
         SetEditText(d, res::kSecondsEdit, "30");
         ClickButton(d, res::kOk);
     },
     150},
    {"OkTakesTextAsAtoiReadsIt", 185,
     [](WxTimerDlg* d) {
         // atoi reads text without leading digits as 0, so the total is 0 * 60 + 45 = 45.
         SetEditText(d, res::kMinutesEdit, "abc");
         SetEditText(d, res::kSecondsEdit, "45");
         ClickButton(d, res::kOk);
     },
     45},
    {"EscapeKeepsTheTime", 185,
     [](WxTimerDlg* d) {
         SetEditText(d, res::kMinutesEdit, "2");
         SetEditText(d, res::kSecondsEdit, "30");
         PressKey(d, WXK_ESCAPE);
     },
     185},
    {"CloseBoxKeepsTheTime", 185,
     [](WxTimerDlg* d) {
         SetEditText(d, res::kMinutesEdit, "2");
         d->Close();
     },
     185},
    {"ResetThenEscapeGivesTheDefault", 200,
     [](WxTimerDlg* d) {
         // Reset stores the default at once: starting from 200 (3:20), Escape leaves 180 and does
         // not bring 200 back.
         ClickButton(d, res::kResetButton);
         EXPECT_EQ(TextOf(d, res::kMinutesEdit), "3");
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "0");
         PressKey(d, WXK_ESCAPE);
     },
     180},
    {"ArrowsStopAtTheEndsOfTheirRanges", 15 * 60,
     [](WxTimerDlg* d) {
         Spin(d, res::kMinutesSpin, +1);
         EXPECT_EQ(TextOf(d, res::kMinutesEdit), "15");
         // The seconds stand at 0 here, and a step down must not wrap round to 59.
         Spin(d, res::kSecondsSpin, -1);
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "0");
         // The limit of 15 applies to the minutes alone, so 15:02, or 902 seconds, is accepted.
         Spin(d, res::kSecondsSpin, +1);
         Spin(d, res::kSecondsSpin, +1);
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "2");
         ClickButton(d, res::kOk);
     },
     15 * 60 + 2},
    {"ArrowsStepTheTypedNumber", 185,
     [](WxTimerDlg* d) {
         // One step down from 75 is 74, still above the range, so the field lands on 59.
         SetEditText(d, res::kSecondsEdit, "75");
         Spin(d, res::kSecondsSpin, -1);
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "59");
         // The minutes arrow has 1 as its lower end, so stepping down from 0 raises the field to
         // 1.
         SetEditText(d, res::kMinutesEdit, "0");
         Spin(d, res::kMinutesSpin, -1);
         EXPECT_EQ(TextOf(d, res::kMinutesEdit), "1");
         ClickButton(d, res::kOk);
     },
     60 + 59},
    {"ArrowKeysInTheEditsStepToo", 185,
     [](WxTimerDlg* d) {
         KeyInEdit(d, res::kMinutesEdit, WXK_UP);
         KeyInEdit(d, res::kSecondsEdit, WXK_DOWN);
         EXPECT_EQ(TextOf(d, res::kMinutesEdit), "4");
         EXPECT_EQ(TextOf(d, res::kSecondsEdit), "4");
         ClickButton(d, res::kOk);
     },
     4 * 60 + 4},
};

}  // namespace

class TimerWindowTest : public testing::TestWithParam<TimerCase> {
protected:
    testsupport::ScriptedPrompts prompts;

    void SetUp() override { SetTimerDisabled(false); }
    // Puts back the 180 seconds that Reset also gives, so that no test depends on which one ran
    // before it.
    void TearDown() override {
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
    }
};

TEST_P(TimerWindowTest, ClosingLeavesTheTimeout) {
    SetTimeoutSeconds(GetParam().before);
    WhenModalOpen<WxTimerDlg>(GetParam().script);
    RunTimerDialog(nullptr, prompts);
    EXPECT_EQ(GetTimeoutSeconds(), GetParam().after);
    // No case touches the box, so a warning here would come from an ordinary close.
    EXPECT_TRUE(prompts.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerWindowTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TimerCase>& info) { return info.param.name; });

// Runs without a parameter although the fixture takes one, so neither this body nor SetUp and
// TearDown may call GetParam().
TEST_F(TimerWindowTest, DisableTimerWarnsWhenSwitchedOnAndOutlastsEscape) {
    WhenModalOpen<WxTimerDlg>([](WxTimerDlg* d) {
        // Three clicks switch on, off and on again. Two warnings are expected, so switching off
        // must stay silent.
        ClickCheckBox(d, res::kDisableTimerBox);
        ClickCheckBox(d, res::kDisableTimerBox);
        ClickCheckBox(d, res::kDisableTimerBox);
        EXPECT_TRUE(static_cast<wxCheckBox*>(Find(d, res::kDisableTimerBox))->GetValue());
        PressKey(d, WXK_ESCAPE);
    });
    RunTimerDialog(nullptr, prompts);
    // Escape drops typed times but keeps this switch.
    EXPECT_TRUE(IsTimerDisabled());
    EXPECT_EQ(prompts.warnings,
              (std::vector<std::string>(2, "The Timer function will be Temporarily Disabled!")));

    // The next opening shows the switch as it was left.
    WhenModalOpen<WxTimerDlg>([](WxTimerDlg* d) {
        EXPECT_TRUE(static_cast<wxCheckBox*>(Find(d, res::kDisableTimerBox))->GetValue());
        ClickButton(d, res::kOk);
    });
    RunTimerDialog(nullptr, prompts);
}
