// Message boxes, file dialogs and the folder picker of the desktop.
// SPDX-License-Identifier: MIT
#include "widgets/wx_prompts.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/numdlg.h>
#include <wx/toplevel.h>

// Joins the filters into one wx wildcard string. {"Images", {"*.png", "*.jpg"}} followed by
// {"Text", {"*.txt"}} gives "Images|*.png;*.jpg|Text|*.txt"; no filters give an empty string.
std::string WildcardFromFilters(const std::vector<FileFilter>& filters) {
    std::string wildcard;
    for (const FileFilter& f : filters) {
        std::string patterns;
        for (const std::string& p : f.patterns)
            patterns += (patterns.empty() ? "" : ";") + p;
        // Each pass adds at least one "|", so wildcard is empty for the first filter alone and no
        // separator leads the string.
        wildcard += (wildcard.empty() ? "" : "|") + f.description + "|" + patterns;
    }
    return wildcard;
}

// Looked up afresh for each prompt, so a box opened while a modal dialog is up belongs to that
// dialog. A fixed owner_ is returned without checking whether it is shown or enabled.
wxWindow* WxPrompts::Owner() const {
    if (owner_)
        return owner_;
    // The newest top-level window that is shown and enabled is the one taking
    // input: the open modal dialog, or else the main window.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if ((*it)->IsShown() && (*it)->IsEnabled())
            return *it;
    // wx accepts a null parent, so a prompt can still open when no window qualifies.
    return nullptr;
}

void WxPrompts::ShowWarning(const std::string& text) {
    wxMessageBox(wxString::FromUTF8(text), kAppTitle, wxOK | wxICON_WARNING, Owner());
}

std::optional<int> WxPrompts::AskNumber(const std::string& text, int value, int min, int max) {
    const long chosen = wxGetNumberFromUser(wxString::FromUTF8(text), "", kAppTitle, value, min, max, Owner());
    // wxGetNumberFromUser returns -1 on cancel: with min 1 and max 10, -1 falls below 1 and
    // becomes nullopt, while 1 itself is kept.
    if (chosen < min) return std::nullopt;
    return static_cast<int>(chosen);
}

// No is the preselected button, and any result other than wxYES counts as a refusal.
bool WxPrompts::Confirm(const std::string& text) {
    return wxMessageBox(wxString::FromUTF8(text), kAppTitle, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, Owner()) == wxYES;
}

std::vector<std::string> WxPrompts::ChooseFiles(const FileDialogRequest& request) {
    long style = wxFD_OPEN;
    if (request.multiple)
        style |= wxFD_MULTIPLE;
    if (request.mustExist)
        style |= wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(Owner(), wxString::FromUTF8(request.title), wxEmptyString, wxEmptyString,
                        wxString::FromUTF8(WildcardFromFilters(request.filters)), style);
    std::vector<std::string> chosen;
    // Cancelling gives an empty list, not an error.
    if (dialog.ShowModal() != wxID_OK)
        return chosen;
    wxArrayString paths;
    // GetPath is meant for single selection; a dialog opened with wxFD_MULTIPLE must be read
    // through GetPaths.
    if (request.multiple)
        dialog.GetPaths(paths);
    else
        paths.Add(dialog.GetPath());
    for (const wxString& p : paths)
        chosen.push_back(p.utf8_string());
    return chosen;
}

std::string WxPrompts::ChooseFolder(const std::string& title, const std::string& startFolder) {
    wxDirDialog dialog(Owner(), wxString::FromUTF8(title), wxString::FromUTF8(startFolder),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    // An empty string tells the caller that the picker was cancelled.
    if (dialog.ShowModal() != wxID_OK)
        return {};
    return dialog.GetPath().utf8_string();
}
