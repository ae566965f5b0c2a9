// The Build Redirect window (dialog 133): builds its controls from the layout
// data, routes each event by id to CRedirectDlg and shows the logic's state.
// SPDX-License-Identifier: MIT
#include "app/wx_redirect_dlg.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "resources/ids.h"
#include "widgets/wx_control_colours.h"

wxBEGIN_EVENT_TABLE(WxRedirectDlg, LayoutDialog)
    EVT_BUTTON(res::kOk, WxRedirectDlg::OnCloseButton)
    EVT_BUTTON(res::kBrowseGameFolderButton, WxRedirectDlg::OnBrowseGame)
    EVT_BUTTON(res::kBrowseRedirectFolderButton, WxRedirectDlg::OnBrowseRedirect)
    EVT_BUTTON(res::kBuildButton, WxRedirectDlg::OnBuild)
    EVT_CHECKBOX(res::kUpdateOnlyBox, WxRedirectDlg::OnUpdateOnlyBox)
    EVT_CHAR_HOOK(WxRedirectDlg::OnCharHook)
    EVT_CLOSE(WxRedirectDlg::OnCloseWindow)
wxEND_EVENT_TABLE()

WxRedirectDlg::WxRedirectDlg(wxWindow* owner, CRedirectDlg& logic)
    : LayoutDialog(owner, *FindDialog(res::kRedirectDialog)), logic_(logic) {
    gameShown_ = controls_.As<wxTextCtrl>(res::kGameFolderList);
    redirectShown_ = controls_.As<wxTextCtrl>(res::kRedirectFolderList);
    updateOnlyBox_ = controls_.As<wxCheckBox>(res::kUpdateOnlyBox);
    ApplyControlColours(controls_, res::kRedirectDialog);

    logic_.OnInitDialog();
    UpdateControls();
}

void WxRedirectDlg::UpdateControls() {
    const std::pair<wxTextCtrl*, const std::string*> boxes[] = {{gameShown_, &logic_.gamePathShown},
                                                                {redirectShown_, &logic_.redirectPathShown}};
    for (auto [box, text] : boxes) {
        const wxString shown = wxString::FromUTF8(*text);
        if (box->GetValue() != shown) box->ChangeValue(shown);
    }
    updateOnlyBox_->SetValue(logic_.UpdateOnly);
}

void WxRedirectDlg::PostClose() {
    CallAfter([this] { Close(); });
}

void WxRedirectDlg::OnCloseButton(wxCommandEvent&) {
    logic_.OnClose();
    UpdateControls();
}

void WxRedirectDlg::OnBrowseGame(wxCommandEvent&) {
    logic_.BrowseGamePath();
    UpdateControls();
}

void WxRedirectDlg::OnBrowseRedirect(wxCommandEvent&) {
    logic_.BrowseRedirectPath();
    UpdateControls();
}

void WxRedirectDlg::OnUpdateOnlyBox(wxCommandEvent&) {
    // Nothing else follows from the box until a build reads it.
    logic_.UpdateOnly = updateOnlyBox_->GetValue();
}

void WxRedirectDlg::OnBuild(wxCommandEvent&) {
    logic_.OnBuild();
    UpdateControls();
}

void WxRedirectDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
        Close();
        return;
    }
    event.Skip();
}

void WxRedirectDlg::OnCloseWindow(wxCloseEvent&) {
    // Saved while the window is still on screen, so a failure's box has it as its owner.
    logic_.SaveSettings();
    if (IsModal()) EndModal(wxID_CANCEL);
}

void RunRedirectDialog(wxWindow* owner, IPrompts& prompts, IConsole& console, std::function<std::string()> uccPath,
                       std::function<unsigned()> jobs, const std::string& settingsFile) {
    WxRedirectDlg* view = nullptr;
    CRedirectDlg logic(CRedirectDlg::Services{prompts, console, settingsFile, std::move(uccPath), std::move(jobs),
                                              [&view] {
                                                  if (view) view->PostClose();
                                              }});
    WxRedirectDlg dialog(owner, logic);
    view = &dialog;
    dialog.ShowModal();
    view = nullptr;
}
