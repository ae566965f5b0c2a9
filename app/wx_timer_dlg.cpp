// The Timer dialog (dialog 132): the face of CTimerDlg.
// SPDX-License-Identifier: MIT
#include "app/wx_timer_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include "compress/timeout.h"
#include "widgets/wx_control_colours.h"
#include "resources/ids.h"
#include "settings/settings.h"

// Shows the minutes and seconds held by the timer logic and passes clicks and keys back to it.
// Typing is not followed as it happens: handlers that need the typed text first read both edits
// into the logic, then let it act, then copy its state back into the controls. Arrow buttons and
// the Up and Down keys share one path, Step. The dialog only borrows the logic; RunTimerDialog
// owns it and takes the chosen timeout from it after the dialog has ended.
wxBEGIN_EVENT_TABLE(WxTimerDlg, LayoutDialog)
    EVT_BUTTON(res::kOk, WxTimerDlg::OnOK)
    EVT_BUTTON(wxID_CANCEL, WxTimerDlg::OnCancel)
    EVT_BUTTON(res::kResetButton, WxTimerDlg::OnReset)
    EVT_CHECKBOX(res::kDisableTimerBox, WxTimerDlg::OnDisableTimer)
    EVT_SPIN_UP(res::kMinutesSpin, WxTimerDlg::OnSpinUp)
    EVT_SPIN_UP(res::kSecondsSpin, WxTimerDlg::OnSpinUp)
    EVT_SPIN_DOWN(res::kMinutesSpin, WxTimerDlg::OnSpinDown)
    EVT_SPIN_DOWN(res::kSecondsSpin, WxTimerDlg::OnSpinDown)
    EVT_CHAR_HOOK(WxTimerDlg::OnCharHook)
wxEND_EVENT_TABLE()

namespace {

// The arrows reach one step beyond each end of the range, so that an arrow at
// an end still reports its click; the logic keeps the number in range and the
// arrows are then set back to the number shown.
void SyncArrows(wxSpinButton* spin, const std::string& shown, CTimerDlg::Range range) {
    // The text may hold any number, so it is clamped to the real range, which leaves the extra
    // step free on both sides. With a range of 0 to 59, a typed 75 puts the arrows at 59, and a
    // click up can still move to 60 and be reported.
    spin->SetValue(std::clamp<int>(Atoi(shown), range.lower, range.upper));
}

}  // namespace

WxTimerDlg::WxTimerDlg(wxWindow* owner, CTimerDlg& logic)
    : LayoutDialog(owner, *FindDialog(res::kTimerDialog)), logic_(logic) {
    minutesEdit_ = controls_.As<wxTextCtrl>(res::kMinutesEdit);
    secondsEdit_ = controls_.As<wxTextCtrl>(res::kSecondsEdit);
    minutesSpin_ = controls_.As<wxSpinButton>(res::kMinutesSpin);
    secondsSpin_ = controls_.As<wxSpinButton>(res::kSecondsSpin);
    minutesSpin_->SetRange(CTimerDlg::kMinutesRange.lower - 1, CTimerDlg::kMinutesRange.upper + 1);
    secondsSpin_->SetRange(CTimerDlg::kSecondsRange.lower - 1, CTimerDlg::kSecondsRange.upper + 1);
    // Key events do not travel up to the dialog, so the edits' Up and Down keys are bound on the
    // edits themselves.
    minutesEdit_->Bind(wxEVT_KEY_DOWN, &WxTimerDlg::OnEditKey, this);
    secondsEdit_->Bind(wxEVT_KEY_DOWN, &WxTimerDlg::OnEditKey, this);
    ApplyControlColours(controls_, res::kTimerDialog);

    // The logic must set its fields first, since UpdateControls only copies them.
    logic_.OnInitDialog();
    UpdateControls();
}

void WxTimerDlg::UpdateControls() {
    const std::pair<wxTextCtrl*, const std::string*> edits[] = {
        {minutesEdit_, &logic_.minutesEdit}, {secondsEdit_, &logic_.secondsEdit}};
    for (auto [edit, text] : edits) {
        const wxString shown = wxString::FromUTF8(*text);
        // An edit whose text is already right is left alone, which keeps the caret where the user
        // has it.
        if (edit->GetValue() != shown)
            edit->ChangeValue(shown);
    }
    SyncArrows(minutesSpin_, logic_.minutesEdit, CTimerDlg::kMinutesRange);
    SyncArrows(secondsSpin_, logic_.secondsEdit, CTimerDlg::kSecondsRange);
    controls_.As<wxCheckBox>(res::kDisableTimerBox)->SetValue(logic_.disableTimerBox);
}

// Has to come before any logic call that is followed by UpdateControls, or text typed since the
// last copy would be overwritten by the logic's old value.
void WxTimerDlg::ReadEdits() {
    logic_.minutesEdit = minutesEdit_->GetValue().utf8_string();
    logic_.secondsEdit = secondsEdit_->GetValue().utf8_string();
}

// Both edits are read although one is stepped, because UpdateControls rewrites both. It also sets
// the arrows back to the number shown, so the position a click gave them does not count.
void WxTimerDlg::Step(int spinId, int delta) {
    ReadEdits();
    logic_.OnSpin(spinId == res::kMinutesSpin ? TimerField::Minutes : TimerField::Seconds, delta);
    UpdateControls();
    wxTextCtrl* edit = spinId == res::kMinutesSpin ? minutesEdit_ : secondsEdit_;
    // Replacing the text moves the caret to the start; this puts it behind the number, ready for
    // more typing.
    edit->SetInsertionPointEnd();
}

void WxTimerDlg::OnOK(wxCommandEvent&) {
    ReadEdits();
    logic_.OnOK();
    EndModal(wxID_OK);
}

// The edits are not read, so text typed since the last read never reaches the logic. The close box
// arrives here as well, as the toolkit turns it into a wxID_CANCEL button event.
void WxTimerDlg::OnCancel(wxCommandEvent&) {
    logic_.OnCancel();
    EndModal(wxID_CANCEL);
}

void WxTimerDlg::OnReset(wxCommandEvent&) {
    ReadEdits();
    logic_.OnReset();
    UpdateControls();
}

// The box's new state is not passed on. The logic decides, and UpdateControls sets the box to its
// disableTimerBox.
void WxTimerDlg::OnDisableTimer(wxCommandEvent&) {
    ReadEdits();
    logic_.OnDisableTimer();
    UpdateControls();
}

void WxTimerDlg::OnSpinUp(wxSpinEvent& event) {
    Step(event.GetId(), +1);
}

void WxTimerDlg::OnSpinDown(wxSpinEvent& event) {
    Step(event.GetId(), -1);
}

void WxTimerDlg::OnEditKey(wxKeyEvent& event) {
    // This handler is bound to just the two edits, so a key not from the minutes comes from the
    // seconds.
    const int spinId = event.GetEventObject() == minutesEdit_ ? res::kMinutesSpin : res::kSecondsSpin;
    switch (event.GetKeyCode()) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
        Step(spinId, +1);
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        Step(spinId, -1);
        break;
    default:
        // Without Skip the edit would not receive its ordinary keys and nothing could be typed.
        // The arrow keys are not skipped, so they step the number only.
        event.Skip();
    }
}

void WxTimerDlg::OnCharHook(wxKeyEvent& event) {
    // Esc closes like the close box: without reading the edits. The toolkit's
    // own Esc handling needs a Cancel button, which this dialog has not.
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
        logic_.OnCancel();
        EndModal(wxID_CANCEL);
        return;
    }
    // An unskipped key would stop at this hook and reach neither the edits nor their key handler.
    event.Skip();
}

void RunTimerDialog(wxWindow* owner, IPrompts& prompts) {
    CTimerDlg logic(prompts);
    WxTimerDlg dialog(owner, logic);
    dialog.ShowModal();
    // Runs after either ending, OK or cancel, so the logic's answer must hold for both. The logic
    // is declared before the dialog and so outlives it.
    SetTimeoutSeconds(logic.ChosenTimeoutSeconds());
}
