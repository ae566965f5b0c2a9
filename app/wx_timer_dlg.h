// The Timer dialog (dialog 132): the face of CTimerDlg.
// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/wx_dialog_builder.h"
#include "compress/timer_dlg.h"

class wxKeyEvent;
class wxSpinEvent;
class wxSpinButton;
class wxTextCtrl;

class WxTimerDlg : public LayoutDialog {
public:
    WxTimerDlg(wxWindow* owner, CTimerDlg& logic);

    // Copies the logic's state into the controls.
    void UpdateControls();

private:
    void ReadEdits();
    void Step(int spinId, int delta);

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnDisableTimer(wxCommandEvent& event);
    void OnSpinUp(wxSpinEvent& event);
    void OnSpinDown(wxSpinEvent& event);
    void OnEditKey(wxKeyEvent& event);
    void OnCharHook(wxKeyEvent& event);

    CTimerDlg& logic_;
    wxTextCtrl* minutesEdit_;
    wxTextCtrl* secondsEdit_;
    wxSpinButton* minutesSpin_;
    wxSpinButton* secondsSpin_;

    wxDECLARE_EVENT_TABLE();
};

// Menu command 32772: creates the logic, runs the dialog modally over owner and
// destroys the logic, which sets the timeout.
void RunTimerDialog(wxWindow* owner, IPrompts& prompts);
