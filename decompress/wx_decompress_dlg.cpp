// The Decompress window (dialog 130): builds its controls from the layout data,
// routes each event by id to CDecompressDlg and shows the logic's state.
// SPDX-License-Identifier: MIT
#include "decompress/wx_decompress_dlg.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include "widgets/wx_control_colours.h"
#include "widgets/wx_file_drop.h"
#include "console/wx_console_frame.h"
#include "resources/ids.h"

// Turns window events into calls on the CDecompressDlg logic and draws the resulting state back
// into the controls. Where the logic needs what a control holds, the handler first copies it in
// with ReadBoxes or ReadSelection, then calls the logic, and UpdateControls copies the state out
// again. List and label colours are redrawn only when their version numbers have moved. Closing
// and paint warnings are queued with CallAfter, so they run after the current handler has
// returned. RunDecompressDialog owns the console, logic and window, and fixes the order in which
// they end.
wxBEGIN_EVENT_TABLE(WxDecompressDlg, LayoutDialog)
    EVT_BUTTON(res::kOk, WxDecompressDlg::OnOK)
    EVT_BUTTON(res::kBrowseDecompressFolderButton, WxDecompressDlg::OnBrowse)
    EVT_BUTTON(res::kDecompressButton, WxDecompressDlg::OnDecompress)
    EVT_BUTTON(res::kRefreshListButton, WxDecompressDlg::OnRefreshList)
    EVT_BUTTON(res::kRemoveButton, WxDecompressDlg::OnRemove)
    EVT_BUTTON(res::kAddButton, WxDecompressDlg::OnAdd)
    EVT_CHECKBOX(res::kDeleteFilesBox, WxDecompressDlg::OnOptionBox)
    EVT_CHECKBOX(res::kOpenFolderBox, WxDecompressDlg::OnOptionBox)
    EVT_CHECKBOX(res::kExitProgramBox, WxDecompressDlg::OnExitProgramBox)
    EVT_CHECKBOX(res::kExitWindowBox, WxDecompressDlg::OnExitWindowBox)
    EVT_FILE_LIST_SELECTION(res::kUzList, WxDecompressDlg::OnListSelection)
    EVT_PAINT(WxDecompressDlg::OnPaint)
    EVT_CHAR_HOOK(WxDecompressDlg::OnCharHook)
    EVT_CLOSE(WxDecompressDlg::OnClose)
wxEND_EVENT_TABLE()

namespace {

wxCheckBoxState ToCheckBoxState(TriState state) {
    switch (state) {
    case TriState::Checked:
        return wxCHK_CHECKED;
    case TriState::Indeterminate:
        return wxCHK_UNDETERMINED;
    case TriState::Unchecked:
        break;
    }
    // Unchecked breaks out of the switch to here, so a value outside the three states also gives
    // an unchecked box.
    return wxCHK_UNCHECKED;
}

}  // namespace

WxDecompressDlg::WxDecompressDlg(wxWindow* owner, CDecompressDlg& logic)
    : LayoutDialog(owner, *FindDialog(res::kDecompressDialog)), logic_(logic) {
    // These pointers must be set before the first UpdateControls, which uses them without a null
    // test.
    folderShown_ = controls_.As<wxTextCtrl>(res::kDecompressFolderList);
    list_ = controls_.As<FileListView>(res::kUzList);
    deleteBox_ = controls_.As<wxCheckBox>(res::kDeleteFilesBox);
    openBox_ = controls_.As<wxCheckBox>(res::kOpenFolderBox);
    exitProgramBox_ = controls_.As<wxCheckBox>(res::kExitProgramBox);
    exitWindowBox_ = controls_.As<wxCheckBox>(res::kExitWindowBox);

    // The folder is read from the logic when files are dropped, so a folder chosen later with
    // Browse is the one used.
    AcceptDroppedFiles(list_, [this](const std::vector<std::string>& paths) {
        logic_.files.OnDropFiles(logic_.DecompressFolder, paths, logic_.Prompts());
        UpdateControls();
    });

    logic_.OnInitDialog();
    UpdateControls();
}

void WxDecompressDlg::UpdateControls() {
    const wxString shown = wxString::FromUTF8(logic_.decompressFolderShown);
    // ChangeValue sends no text event, and the comparison leaves the field untouched when its text
    // is already right.
    if (folderShown_->GetValue() != shown) folderShown_->ChangeValue(shown);

    deleteBox_->SetValue(logic_.boxes.deleteBaseFiles);
    openBox_->SetValue(logic_.boxes.openFolder);
    exitProgramBox_->SetValue(logic_.boxes.exitProgram);
    exitWindowBox_->Set3StateValue(ToCheckBoxState(logic_.boxes.exitWindow));

    const ListViewModel& model = logic_.files.list;
    // The shown version starts at the largest uint64_t, so a model still at version 0 differs from
    // it and the first call fills the list.
    if (model.version != shownListVersion_) {
        list_->ShowItems(model);
        shownListVersion_ = model.version;
    }

    if (logic_.labelsVersion != shownLabelsVersion_) {
        ApplyControlColours(controls_, res::kDecompressDialog, [this](int labelId) {
            return labelId == res::kDecompressFolderLabel && logic_.DecompressFolderInvalid != 0;
        });
        if (wxWindow* label = Control(res::kDecompressFolderLabel)) label->Refresh(true);
        shownLabelsVersion_ = logic_.labelsVersion;
    }
}

void WxDecompressDlg::PostClose() {
    CallAfter([this] { Close(); });
}

// The exit window box is left out on purpose: its state flows only from the logic to the control.
void WxDecompressDlg::ReadBoxes() {
    logic_.boxes.deleteBaseFiles = deleteBox_->GetValue();
    logic_.boxes.openFolder = openBox_->GetValue();
    logic_.boxes.exitProgram = exitProgramBox_->GetValue();
}

// The selection and mark the user made in the list; a list that does not show
// the model's latest state yet has nothing to give.
void WxDecompressDlg::ReadSelection() {
    if (logic_.files.list.version == shownListVersion_) list_->ReadSelection(logic_.files.list);
}

void WxDecompressDlg::OnOK(wxCommandEvent&) {
    ReadBoxes();
    logic_.OnOK();
    UpdateControls();
}

void WxDecompressDlg::OnBrowse(wxCommandEvent&) {
    logic_.BrowseDecompressFolder();
    UpdateControls();
}

void WxDecompressDlg::OnDecompress(wxCommandEvent&) {
    // No ReadBoxes is needed here, as each click on a box has already passed its state to the
    // logic.
    logic_.OnDecompress();
    UpdateControls();
}

void WxDecompressDlg::OnRefreshList(wxCommandEvent&) {
    logic_.OnRefreshList();
    UpdateControls();
}

void WxDecompressDlg::OnRemove(wxCommandEvent&) {
    // Works from the selection that OnListSelection last stored in the model.
    logic_.OnRemove();
    UpdateControls();
}

void WxDecompressDlg::OnAdd(wxCommandEvent&) {
    logic_.OnAdd();
    UpdateControls();
}

void WxDecompressDlg::OnOptionBox(wxCommandEvent&) {
    ReadBoxes();
    logic_.OnBoxClicked();
    UpdateControls();
}

void WxDecompressDlg::OnExitProgramBox(wxCommandEvent&) {
    ReadBoxes();
    logic_.OnExitProgramClicked();
    UpdateControls();
}

void WxDecompressDlg::OnExitWindowBox(wxCommandEvent&) {
    // The box toggled itself; UpdateControls puts back what the logic says it shows.
    logic_.OnExitWindowClicked();
    UpdateControls();
}

void WxDecompressDlg::OnListSelection(wxCommandEvent&) {
    ReadSelection();
}

void WxDecompressDlg::OnPaint(wxPaintEvent&) {
    // A paint handler must create this even when it draws nothing; on Windows the area would
    // otherwise stay invalid and paint events would keep coming.
    wxPaintDC dc(this);
    // A message box cannot be shown from inside a paint handler; it follows
    // right after, once per paint series.
    if (warningQueued_) return;
    warningQueued_ = true;
    CallAfter([this] {
        // Cleared before the logic runs, so a paint arriving during OnPaint can queue another
        // call. Three paints before this callback give one call.
        warningQueued_ = false;
        logic_.OnPaint();
        UpdateControls();
    });
}

void WxDecompressDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Close();
        return;
    }
    // Without Skip the other keys would never reach the focused control.
    event.Skip();
}

void WxDecompressDlg::OnClose(wxCloseEvent&) {
    // Ends the modal loop without destroying the window, which lives on the stack of
    // RunDecompressDialog. A queued Close that comes after the loop has ended does nothing.
    if (IsModal()) EndModal(wxID_CANCEL);
}

void RunDecompressDialog(wxWindow* owner, IPrompts& prompts, std::function<std::string()> uccPath,
                         std::function<void()> postCloseMain, const std::string& settingsFile,
                         std::function<unsigned()> jobs) {
    WxProcessingConsole console(&prompts);
    WxDecompressDlg* view = nullptr;
    bool mainAsked = false;
    {
        // Declared before the dialog, so it is destroyed after it and the dialog's reference stays
        // valid. The close callback captures view by reference because the dialog does not exist
        // yet.
        CDecompressDlg logic(CDecompressDlg::Services{
            prompts, console, settingsFile, std::move(uccPath),
            [&view] {
                if (view) view->PostClose();
            },
            [&mainAsked] { mainAsked = true; }, std::move(jobs)});
        WxDecompressDlg dialog(owner, logic);
        view = &dialog;
        dialog.ShowModal();
        // From here a close request from the logic is ignored and cannot reach a dialog being
        // destroyed.
        view = nullptr;
    }
    // The main window encloses this one: it closes only once this window is
    // gone and its section saved.
    if (mainAsked && postCloseMain) postCloseMain();
}
