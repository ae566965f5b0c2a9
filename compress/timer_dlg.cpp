// The Timer dialog's logic: the timeout shown as minutes and seconds and handed back when it closes.
// SPDX-License-Identifier: MIT
#include "compress/timer_dlg.h"

#include <algorithm>
#include <string>

#include "compress/timeout.h"
#include "settings/settings.h"

CTimerDlg::CTimerDlg(IPrompts& prompts) : prompts_(prompts) {
    const int32_t seconds = GetTimeoutSeconds();
    // C++ division truncates toward zero and the remainder keeps the sign of
    // the dividend, as the 32-bit arithmetic of the stored timeout requires.
    MinutesText = std::to_string(seconds / 60);
    SecondsText = std::to_string(seconds % 60);
}

int32_t CTimerDlg::ChosenTimeoutSeconds() const {
    // Unsigned arithmetic wraps instead of overflowing, so every value the
    // constructor split comes back exactly and typed extremes stay defined.
    const uint32_t minutes = static_cast<uint32_t>(Atoi(MinutesText));
    const uint32_t seconds = static_cast<uint32_t>(Atoi(SecondsText));
    return static_cast<int32_t>(minutes * 60u + seconds);
}

void CTimerDlg::OnInitDialog() {
    minutesEdit = MinutesText;
    secondsEdit = SecondsText;
    if (IsTimerDisabled()) disableTimerBox = true;
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnSpin(TimerField field, int delta) {
    const bool minutes = field == TimerField::Minutes;
    const Range range = minutes ? kMinutesRange : kSecondsRange;
    std::string& edit = minutes ? minutesEdit : secondsEdit;
    const int64_t stepped = static_cast<int64_t>(Atoi(edit)) + delta;
    edit = std::to_string(std::clamp<int64_t>(stepped, range.lower, range.upper));
}

void CTimerDlg::OnReset() {
    SetTimeoutSeconds(kDefaultTimeoutSeconds);
    minutesEdit = std::to_string(kDefaultTimeoutSeconds / 60);
    secondsEdit = std::to_string(kDefaultTimeoutSeconds % 60);
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnDisableTimer() {
    SetTimerDisabled(!IsTimerDisabled());
    if (IsTimerDisabled()) prompts_.ShowWarning("The Timer function will be Temporarily Disabled!");
    disableTimerBox = IsTimerDisabled();
}

void CTimerDlg::OnOK() {
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnCancel() {}
