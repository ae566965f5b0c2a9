// The Timer dialog's logic: the timeout shown as minutes and seconds and written back on destruction.
#include "compress/timer_dlg.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "compress/timeout.h"
#include "settings/settings.h"

namespace {

constexpr int kMinutesSpin = 1040;
constexpr int kSecondsSpin = 1042;
constexpr int32_t kDefaultTimeout = 180;

}  // namespace

CTimerDlg::CTimerDlg(IPrompts& prompts) : prompts_(prompts) {
    const int32_t seconds = GetTimeoutSeconds();
    // C++ division truncates toward zero and the remainder keeps the sign of
    // the dividend, as the 32-bit arithmetic of the stored timeout requires.
    MinutesText = std::to_string(seconds / 60);
    SecondsText = std::to_string(seconds % 60);
}

CTimerDlg::~CTimerDlg() {
    // Unsigned arithmetic wraps instead of overflowing, so every value the
    // constructor split comes back exactly and typed extremes stay defined.
    const uint32_t minutes = static_cast<uint32_t>(Atoi(MinutesText));
    const uint32_t seconds = static_cast<uint32_t>(Atoi(SecondsText));
    SetTimeoutSeconds(static_cast<int32_t>(minutes * 60u + seconds));
}

void CTimerDlg::OnInitDialog() {
    minutesEdit = MinutesText;
    secondsEdit = SecondsText;
    if (g_timerDisabled) disableTimerBox = true;
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnSpin(int spinId, int delta) {
    const bool minutes = spinId == kMinutesSpin;
    if (!minutes && spinId != kSecondsSpin) return;
    const Range range = minutes ? kMinutesRange : kSecondsRange;
    std::string& edit = minutes ? minutesEdit : secondsEdit;
    const int64_t stepped = static_cast<int64_t>(Atoi(edit)) + delta;
    edit = std::to_string(std::clamp<int64_t>(stepped, range.lower, range.upper));
}

void CTimerDlg::OnReset() {
    SetTimeoutSeconds(kDefaultTimeout);
    minutesEdit = std::to_string(kDefaultTimeout / 60);
    secondsEdit = std::to_string(kDefaultTimeout % 60);
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnDisableTimer() {
    g_timerDisabled = !g_timerDisabled;
    if (g_timerDisabled) prompts_.ShowWarning("The Timer function will be Temporarily Disabled!");
    disableTimerBox = g_timerDisabled;
}

void CTimerDlg::OnOK() {
    MinutesText = minutesEdit;
    SecondsText = secondsEdit;
}

void CTimerDlg::OnCancel() {}
