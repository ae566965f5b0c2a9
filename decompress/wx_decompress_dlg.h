// The Decompress window (dialog 130): the face of CDecompressDlg.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "widgets/wx_dialog_builder.h"
#include "decompress/decompress_dlg.h"
#include "settings/settings.h"

class wxCheckBox;
class wxTextCtrl;

class WxDecompressDlg : public LayoutDialog {
public:
    WxDecompressDlg(wxWindow* owner, CDecompressDlg& logic);

    // Copies the logic's state into the controls; the only place that does.
    void UpdateControls();

    // A close request that takes effect once the current handler has returned.
    void PostClose();

    CDecompressDlg& Logic() { return logic_; }

private:
    void ReadBoxes();
    void ReadSelection();

    void OnOK(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnDecompress(wxCommandEvent& event);
    void OnRefreshList(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnOptionBox(wxCommandEvent& event);
    void OnExitProgramBox(wxCommandEvent& event);
    void OnExitWindowBox(wxCommandEvent& event);
    void OnListSelection(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    CDecompressDlg& logic_;
    wxTextCtrl* folderShown_;
    FileListView* list_;
    wxCheckBox* deleteBox_;
    wxCheckBox* openBox_;
    wxCheckBox* exitProgramBox_;
    wxCheckBox* exitWindowBox_;
    uint64_t shownListVersion_ = ~uint64_t{0};
    uint64_t shownLabelsVersion_ = ~uint64_t{0};
    bool warningQueued_ = false;

    wxDECLARE_EVENT_TABLE();
};

// Menu command 32771 of the main window: creates the window's logic with a
// processing console of its own, runs the window modally over owner and
// destroys both, which saves the Decompress section. uccPath gives the main
// window's UCC path at the time of a run, and jobs how many tool calls a run
// makes at once. A run that asks the main window to close has postCloseMain
// called once this window is gone.
void RunDecompressDialog(wxWindow* owner, IPrompts& prompts, std::function<std::string()> uccPath,
                         std::function<void()> postCloseMain,
                         const std::string& settingsFile = SettingsFileName(),
                         std::function<unsigned()> jobs = [] { return 1u; });
