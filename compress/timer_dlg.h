// The Timer dialog's logic: the timeout as minutes and seconds, Reset, and the
// one-run "Disable Timer" switch.
#pragma once

#include <string>

#include "shell/prompts.h"

class CTimerDlg {
public:
    // Reads g_timeoutSeconds into MinutesText and SecondsText (32-bit / and %).
    explicit CTimerDlg(IPrompts& prompts);
    // Sets g_timeoutSeconds to atoi(MinutesText) * 60 + atoi(SecondsText).
    ~CTimerDlg();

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
    // An arrow of up-down 1040 or 1042 (or an arrow key in its edit): steps the
    // number shown by delta and keeps it within the range, without wrapping.
    void OnSpin(int spinId, int delta);
    void OnReset();
    void OnDisableTimer();  // after the box toggled itself
    void OnOK();            // reads the edits into the strings
    void OnCancel();        // Esc or the close box: reads nothing

private:
    IPrompts& prompts_;
};
