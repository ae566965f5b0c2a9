// The Timer dialog's logic: the timeout as minutes and seconds, Reset, and the
// one-run "Disable Timer" switch.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "shell/prompts.h"

// The two numbers the dialog edits, each with its edit and arrows.
enum class TimerField { Minutes, Seconds };

class CTimerDlg {
public:
    // Reads the timeout into MinutesText and SecondsText (32-bit / and %).
    explicit CTimerDlg(IPrompts& prompts);

    // The timeout the dialog hands back when it has closed, whichever way:
    // atoi(MinutesText) * 60 + atoi(SecondsText). Whoever opened it stores it.
    int32_t ChosenTimeoutSeconds() const;

    // The strings exchanged with the edits.
    std::string MinutesText;
    std::string SecondsText;

    // What the controls show: edits 1039 and 1041, box 1047.
    std::string minutesEdit;
    std::string secondsEdit;
    bool disableTimerBox = false;

    struct Range { int lower; int upper; };
    static constexpr Range kMinutesRange{1, 15};  // up-down 1040
    static constexpr Range kSecondsRange{0, 59};  // up-down 1042

    void OnInitDialog();
    // An arrow of the field's up-down control (or an arrow key in its edit): steps
    // the number shown by delta and keeps it within the range, without wrapping.
    void OnSpin(TimerField field, int delta);
    void OnReset();
    void OnDisableTimer();  // after the box toggled itself
    void OnOK();            // reads the edits into the strings
    void OnCancel();        // Esc or the close box: reads nothing

private:
    IPrompts& prompts_;
};
