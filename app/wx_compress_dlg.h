// The main window (dialog 102 with menu 131): the face of CCompressDlg.
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include <wx/frame.h>

#include "app/compress_dlg.h"
#include "widgets/wx_dialog_builder.h"

class wxEventLoopBase;
class wxMenuEvent;
class wxPanel;

// The main window is a frame, since only a frame holds a menu bar here, run
// modally by ShowModal. It builds its controls from the layout, routes every
// event by id to the logic, and after each handler copies the logic's state
// into the controls in UpdateControls.
class WxCompressDlg : public wxFrame {
public:
    explicit WxCompressDlg(CCompressDlg& logic);
    ~WxCompressDlg() override;

    // Shows the window and returns once it has closed ("Exit", Esc, the close
    // box or a posted close request). The window is hidden then, not destroyed.
    int ShowModal();
    // A close request that takes effect once the current handler has returned.
    void PostClose();

    void UpdateControls();

    const BuiltControls& Controls() const { return controls_; }
    wxWindow* Control(int id) const { return controls_.Get(id); }
    wxPanel* Panel() const { return panel_; }
    CCompressDlg& Logic() const { return logic_; }

private:
    // Runs one handler of the logic, then brings the controls up to date.
    template <class Handler>
    void Dispatch(Handler&& handler);
    void FillList();

    void OnExit(wxCommandEvent& event);
    void OnBrowseUccPath(wxCommandEvent& event);
    void OnBrowseWorkingFolder(wxCommandEvent& event);
    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnRefreshList(wxCommandEvent& event);
    void OnCompress(wxCommandEvent& event);
    void OnBox(wxCommandEvent& event);
    void OnDecompressCommand(wxCommandEvent& event);
    void OnTimerCommand(wxCommandEvent& event);
    void OnUpdateOnlyCommand(wxCommandEvent& event);
    void OnKeepSourcesCommand(wxCommandEvent& event);
    void OnJobsCommand(wxCommandEvent& event);
    void OnRedirectCommand(wxCommandEvent& event);
    void OnAboutCommand(wxCommandEvent& event);
    void OnListSelection(wxCommandEvent& event);
    void OnPanelPaint(wxPaintEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnMenuClose(wxMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    CCompressDlg& logic_;
    wxPanel* panel_;
    BuiltControls controls_;
    FileListView* list_;
    uint64_t shownListVersion_ = 0;  // the model's version the list shows
    uint64_t shownLabelsVersion_ = 0;
    int busy_ = 0;                  // handlers running (a run nests the event loop)
    bool paintCheckPending_ = false;
    bool paintCheckAfterHandler_ = false;
    bool closeAfterHandler_ = false;
    wxEventLoopBase* loop_ = nullptr;
    bool menuOpen_ = false;       // a menu of the menu bar is open: Esc is the menu's
    uint64_t menuOpenings_ = 0;   // menus opened so far

    wxDECLARE_EVENT_TABLE();
};

// The logic and the view of the main window, wired together: the logic's
// close requests reach the view. Destroying it destroys the view, then the
// logic, which saves the settings.
class MainWindow {
public:
    MainWindow(IPrompts& prompts, IConsole& console, std::string settingsFile = SettingsFileName());
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    CCompressDlg& Logic() { return *logic_; }
    WxCompressDlg& View() { return *view_; }
    int ShowModal() { return view_->ShowModal(); }

private:
    std::unique_ptr<CCompressDlg> logic_;
    WxCompressDlg* view_ = nullptr;
};

// The program: the main window on the desktop's prompts and the window
// console, run modally with the given settings file.
void RunMainWindow(const std::string& settingsFile);
