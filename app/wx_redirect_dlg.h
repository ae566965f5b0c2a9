// The Build Redirect window (dialog 133): the face of CRedirectDlg.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "redirect/redirect_dlg.h"
#include "settings/settings.h"
#include "widgets/wx_dialog_builder.h"

class wxCheckBox;
class wxTextCtrl;

class WxRedirectDlg : public LayoutDialog {
public:
    WxRedirectDlg(wxWindow* owner, CRedirectDlg& logic);

    // Copies the logic's state into the controls; the only place that does.
    void UpdateControls();

    // A close request that takes effect once the current handler has returned.
    void PostClose();

    CRedirectDlg& Logic() { return logic_; }

private:
    void OnCloseButton(wxCommandEvent& event);
    void OnBrowseGame(wxCommandEvent& event);
    void OnBrowseRedirect(wxCommandEvent& event);
    void OnUpdateOnlyBox(wxCommandEvent& event);
    void OnBuild(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    CRedirectDlg& logic_;
    wxTextCtrl* gameShown_;
    wxTextCtrl* redirectShown_;
    wxCheckBox* updateOnlyBox_;

    wxDECLARE_EVENT_TABLE();
};

// Menu command 32776 of the main window: creates the window's logic, runs the
// window modally over owner and destroys both, which saves the Redirect
// section. A build runs in console, the main window's processing console;
// uccPath gives the main window's UCC path at the time of a build (the tool
// of an install without one), and jobs how many tool calls it makes at once.
void RunRedirectDialog(wxWindow* owner, IPrompts& prompts, IConsole& console, std::function<std::string()> uccPath,
                       std::function<unsigned()> jobs, const std::string& settingsFile = SettingsFileName());
