// Tests of the Timer dialog's logic: what it shows, and the timeout each way of closing leaves.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "compress/timeout.h"
#include "compress/timer_dlg.h"
#include "support.h"

namespace {

constexpr TimerField kMinutesSpin = TimerField::Minutes;
constexpr TimerField kSecondsSpin = TimerField::Seconds;

// One opening of the dialog; closing it stores the timeout it hands back, as
// the window that opens it does.
struct Opened {
    explicit Opened(IPrompts& prompts) : dlg(prompts) {}
    // The body runs while the dlg member is still alive, so the value can be read from it. The
    // timeout is stored at the closing brace of the scope, which is why the tests check it after
    // that brace.
    ~Opened() { SetTimeoutSeconds(dlg.ChosenTimeoutSeconds()); }
    CTimerDlg dlg;
};

class TimerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
    }
    // The timeout and the disabled flag are shared by the whole process, so the same defaults are
    // put back for whichever test runs next.
    void TearDown() override { SetUp(); }

    testsupport::ScriptedPrompts prompts;
};

// One opening of the dialog: its setup, what the user does, and how it closed.
struct Session {
    const char* name;
    int32_t timeout;                       // before the dialog opens
    std::function<void(CTimerDlg&)> user;  // ends with OnOK or OnCancel
    int32_t expected;                      // after the dialog object is destroyed
};

void Type(CTimerDlg& dlg, const std::string& minutes, const std::string& seconds) {
    dlg.minutesEdit = minutes;
    dlg.secondsEdit = seconds;
}

// Uses EXPECT rather than ASSERT, so a mismatch is reported and the session still goes on to its
// OnOK or OnCancel.
void ExpectShown(const CTimerDlg& dlg, const std::string& minutes, const std::string& seconds) {
    EXPECT_EQ(dlg.minutesEdit, minutes);
    EXPECT_EQ(dlg.secondsEdit, seconds);
}

// Most sessions start from 185 (3 min 5 s) rather than the default 180, so a kept timeout can be
// told from a reset one. A negative timeout splits towards zero: -90 shows as -1 and -30, and -1 *
// 60 - 30 gives -90 again.
const Session kSessions[] = {
    {"Shows185AndKeepsItOnOk", 185, [](CTimerDlg& d) { ExpectShown(d, "3", "5"); d.OnOK(); }, 185},
    {"TypedThenOk", 185, [](CTimerDlg& d) { Type(d, "2", "30"); d.OnOK(); }, 150},
    {"TypedThenEsc", 185, [](CTimerDlg& d) { Type(d, "2", "30"); d.OnCancel(); }, 185},
    {"ResetThenEsc", 185,
     [](CTimerDlg& d) {
         d.OnReset();
         ExpectShown(d, "3", "0");
         // Reset stores the default at once, before the dialog closes. That is why Esc afterwards
         // leaves 180 and not the 185 it opened with.
         EXPECT_EQ(GetTimeoutSeconds(), 180);
         d.OnCancel();
     },
     180},
    {"ResetTypedThenOk", 185, [](CTimerDlg& d) { d.OnReset(); Type(d, "1", "15"); d.OnOK(); }, 75},
    {"ResetTypedThenEsc", 185, [](CTimerDlg& d) { d.OnReset(); Type(d, "1", "15"); d.OnCancel(); }, 180},
    {"LettersReadAsZero", 185, [](CTimerDlg& d) { Type(d, "abc", "45"); d.OnOK(); }, 45},
    {"SecondsBeyond59Accepted", 185, [](CTimerDlg& d) { Type(d, "1", "75"); d.OnOK(); }, 135},
    {"ZeroAndNegativeAccepted", 185, [](CTimerDlg& d) { Type(d, "0", "-5"); d.OnOK(); }, -5},
    {"NegativeShownAndKept", -90, [](CTimerDlg& d) { ExpectShown(d, "-1", "-30"); d.OnOK(); }, -90},
    {"ArrowWritesTheEditOnlyUntilOk", 185,
     [](CTimerDlg& d) {
         d.OnSpin(kMinutesSpin, +1);
         d.OnSpin(kSecondsSpin, -1);
         // From 3 and 5 the arrows give 3 + 1 = 4 and 5 - 1 = 4. MinutesText still holds the old
         // 3, and Esc then drops both steps.
         ExpectShown(d, "4", "4");
         EXPECT_EQ(d.MinutesText, "3");
         d.OnCancel();
     },
     185},
    {"ArrowsThenOk", 185, [](CTimerDlg& d) { d.OnSpin(kMinutesSpin, +1); d.OnOK(); }, 245},
    {"ArrowsStopAtTheirBounds", 185,
     [](CTimerDlg& d) {
         // Starts at the upper bound of the minutes and the lower bound of the seconds; the second
         // pair below takes the opposite bounds, 1 and 59. OK then stores 1 * 60 + 59 = 119.
         Type(d, "15", "0");
         d.OnSpin(kMinutesSpin, +1);
         d.OnSpin(kSecondsSpin, -1);
         ExpectShown(d, "15", "0");
         Type(d, "1", "59");
         d.OnSpin(kMinutesSpin, -1);
         d.OnSpin(kSecondsSpin, +1);
         ExpectShown(d, "1", "59");
         d.OnOK();
     },
     119},
    {"ArrowBringsTypedTextIntoRange", 185,
     [](CTimerDlg& d) {
         // The step comes first and the bounds after it: "abc" reads as 0, plus 1 is 1, and 75 + 1
         // is cut to 59. Bounding first would turn "abc" into 1 and then 2.
         Type(d, "abc", "75");
         d.OnSpin(kMinutesSpin, +1);
         d.OnSpin(kSecondsSpin, +1);
         ExpectShown(d, "1", "59");
         // 40 - 1 = 39 is cut to 15, where bounding first would have given 14; -8 - 1 = -9 is
         // raised to 0. The stored result is 15 * 60 = 900.
         Type(d, "40", "-8");
         d.OnSpin(kMinutesSpin, -1);
         d.OnSpin(kSecondsSpin, -1);
         ExpectShown(d, "15", "0");
         d.OnOK();
     },
     900},
};

TEST_F(TimerDialog, EachWayOfClosingLeavesTheTimeoutItsRuleSays) {
    for (const Session& s : kSessions) {
        SCOPED_TRACE(s.name);
        // Must come before the dialog object is made, so that the dialog starts from this
        // session's timeout.
        SetTimeoutSeconds(s.timeout);
        {
            Opened opened(prompts);
            CTimerDlg& dlg = opened.dlg;
            dlg.OnInitDialog();
            s.user(dlg);
        }
        EXPECT_EQ(GetTimeoutSeconds(), s.expected);
    }
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(TimerDialog, OpeningAndClosingGivesBackEveryTimeout) {
    // The limits check that splitting and joining lose nothing: the minimum is -35791394 min and
    // -8 s, which multiplies back without overflow.
    const int32_t values[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                              0, -1, 59, 60, -61, 185};
    for (int32_t value : values) {
        SCOPED_TRACE(value);
        SetTimeoutSeconds(value);
        { Opened untouched(prompts); }
        EXPECT_EQ(GetTimeoutSeconds(), value);
        {
            Opened opened(prompts);
            CTimerDlg& dlg = opened.dlg;
            dlg.OnInitDialog();
            dlg.OnOK();
        }
        EXPECT_EQ(GetTimeoutSeconds(), value);
    }
}

TEST_F(TimerDialog, HugeTypedNumbersGiveADefinedTimeout) {
    {
        Opened opened(prompts);
        CTimerDlg& dlg = opened.dlg;
        dlg.OnInitDialog();
        Type(dlg, "99999999999", "99999999999");
        dlg.OnOK();
    }
    // Both saturate at the 32-bit maximum; the product and sum wrap in 32 bits.
    EXPECT_EQ(GetTimeoutSeconds(), static_cast<int32_t>(2147483647u * 60u + 2147483647u));
}

// The box acts as a toggle: pressing it three times sets, clears and sets the flag, and the two
// settings warn while the clearing does not. The flag changes at each press, so Esc has nothing to
// undo.
TEST_F(TimerDialog, DisableTimerWarnsWhenSetAndSurvivesEsc) {
    {
        Opened opened(prompts);
        CTimerDlg& dlg = opened.dlg;
        dlg.OnInitDialog();
        EXPECT_FALSE(dlg.disableTimerBox);
        dlg.OnDisableTimer();
        EXPECT_TRUE(IsTimerDisabled());
        EXPECT_TRUE(dlg.disableTimerBox);
        EXPECT_EQ(prompts.warnings, std::vector<std::string>{"The Timer function will be Temporarily Disabled!"});
        dlg.OnDisableTimer();
        EXPECT_FALSE(IsTimerDisabled());
        EXPECT_FALSE(dlg.disableTimerBox);
        EXPECT_EQ(prompts.warnings.size(), 1u);
        dlg.OnDisableTimer();
        EXPECT_EQ(prompts.warnings.size(), 2u);
        dlg.OnCancel();
    }
    EXPECT_TRUE(IsTimerDisabled());
    EXPECT_EQ(GetTimeoutSeconds(), 180);

    // A plain dialog without the Opened wrapper, so its end stores no timeout; it checks that a
    // new dialog reads the flag the first one left.
    CTimerDlg again(prompts);
    again.OnInitDialog();
    EXPECT_TRUE(again.disableTimerBox);
}

}  // namespace
