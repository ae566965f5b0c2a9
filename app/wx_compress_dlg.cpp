// The main window (dialog 102 with menu 131): the face of CCompressDlg.
// SPDX-License-Identifier: MIT
#include "app/wx_compress_dlg.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "app/wx_about_dlg.h"
#include "app/wx_redirect_dlg.h"
#include "widgets/wx_control_colours.h"
#include "widgets/wx_file_drop.h"
#include "widgets/wx_prompts.h"
#include "app/wx_timer_dlg.h"
#include "console/wx_console_frame.h"
#include "decompress/wx_decompress_dlg.h"
#include "resources/ids.h"

namespace {

// Where the window has no system menu to carry the About item, a menu of this
// name at the end of the menu bar does.
constexpr const char* kHelpMenuTitle = "Help";

// Builds the bar from the layout's popups, giving each item the id MenuItemId makes of its
// resource id. The event table uses the same mapping, so both must go through it or a command
// finds no handler. The bar owns the menus appended to it and the frame owns the bar once it is
// set, so nothing here is deleted.
wxMenuBar* MakeMenuBar(const MenuSpec& spec) {
    auto* bar = new wxMenuBar;
    for (const PopupMenuSpec& popup : spec.popups) {
        auto* menu = new wxMenu;
        for (const MenuItemSpec& item : popup.items)
            if (item.check)
                menu->AppendCheckItem(MenuItemId(item.id), wxString::FromUTF8(item.text));
            else
                menu->Append(MenuItemId(item.id), wxString::FromUTF8(item.text));
        bar->Append(menu, wxString::FromUTF8(popup.text));
    }
    const std::string about = ResourceString(res::kAboutString);
    if (!about.empty()) {
        auto* help = new wxMenu;
        help->Append(MenuItemId(res::kAboutCommand), wxString::FromUTF8(about));
        bar->Append(help, kHelpMenuTitle);
    }
    return bar;
}

// Writes a text display only when its text differs, so an unchanged one keeps its caret and scroll
// position. ChangeValue, unlike SetValue, sends no text event. The cast is unchecked: control must
// be a wxTextCtrl.
void SetText(wxWindow* control, const std::string& text) {
    auto* display = static_cast<wxTextCtrl*>(control);
    const wxString shown = wxString::FromUTF8(text);
    if (display->GetValue() != shown)
        display->ChangeValue(shown);
}

}  // namespace

wxBEGIN_EVENT_TABLE(WxCompressDlg, wxFrame)
    EVT_BUTTON(res::kOk, WxCompressDlg::OnExit)
    EVT_BUTTON(res::kBrowseUccButton, WxCompressDlg::OnBrowseUccPath)
    EVT_BUTTON(res::kBrowseWorkingFolderButton, WxCompressDlg::OnBrowseWorkingFolder)
    EVT_BUTTON(res::kAddButton, WxCompressDlg::OnAdd)
    EVT_BUTTON(res::kRemoveButton, WxCompressDlg::OnRemove)
    EVT_BUTTON(res::kRefreshListButton, WxCompressDlg::OnRefreshList)
    EVT_BUTTON(res::kCompressButton, WxCompressDlg::OnCompress)
    EVT_CHECKBOX(res::kDeleteFilesBox, WxCompressDlg::OnBox)
    EVT_CHECKBOX(res::kZipFilesBox, WxCompressDlg::OnBox)
    EVT_CHECKBOX(res::kOpenFolderBox, WxCompressDlg::OnBox)
    EVT_CHECKBOX(res::kExitProgramBox, WxCompressDlg::OnBox)
    EVT_MENU(MenuItemId(res::kDecompressCommand), WxCompressDlg::OnDecompressCommand)
    EVT_MENU(MenuItemId(res::kTimerCommand), WxCompressDlg::OnTimerCommand)
    EVT_MENU(MenuItemId(res::kUpdateOnlyCommand), WxCompressDlg::OnUpdateOnlyCommand)
    EVT_MENU(MenuItemId(res::kJobsCommand), WxCompressDlg::OnJobsCommand)
    EVT_MENU(MenuItemId(res::kKeepSourcesCommand), WxCompressDlg::OnKeepSourcesCommand)
    EVT_MENU(MenuItemId(res::kRedirectCommand), WxCompressDlg::OnRedirectCommand)
    EVT_MENU(MenuItemId(res::kAboutCommand), WxCompressDlg::OnAboutCommand)
    EVT_FILE_LIST_SELECTION(res::kPackageList, WxCompressDlg::OnListSelection)
    EVT_CHAR_HOOK(WxCompressDlg::OnCharHook)
    EVT_CLOSE(WxCompressDlg::OnCloseWindow)
wxEND_EVENT_TABLE()

WxCompressDlg::WxCompressDlg(CCompressDlg& logic)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(FindDialog(res::kMainDialog)->caption),
              wxDefaultPosition, wxDefaultSize, FrameStyleOf(*FindDialog(res::kMainDialog))),
      logic_(logic) {
    const DialogSpec& spec = *FindDialog(res::kMainDialog);
    SetMenuBar(MakeMenuBar(*FindMenu(spec.menuId)));
    SetIcons(ResourceIconBundle(res::kAppIcon));
    panel_ = new wxPanel(this);
    controls_ = BuildControls(panel_, spec);
    SetClientSize(controls_.clientSize);
    RelayoutWhenShown(this, panel_, spec, controls_);
    FocusFirstTabStop(controls_);
    // Has to be set before the first UpdateControls below, which fills the list through it.
    list_ = controls_.As<FileListView>(res::kPackageList);
    // Paint events do not travel up from a child to its parent, so the frame's event table would
    // not see the panel's.
    panel_->Bind(wxEVT_PAINT, &WxCompressDlg::OnPanelPaint, this);
    Bind(wxEVT_MENU_OPEN, &WxCompressDlg::OnMenuOpen, this);
    Bind(wxEVT_MENU_CLOSE, &WxCompressDlg::OnMenuClose, this);
    AcceptDroppedFiles(list_, [this](const std::vector<std::string>& paths) {
        // While a handler runs (a run, the Decompress window) the folder is not the list's to change.
        if (busy_ == 0)
            Dispatch([&] { logic_.packages.OnDropFiles(logic_.WorkingFolder, paths, logic_.Prompts()); });
    });

    logic_.OnInitDialog();
    // Both shown versions are made to differ from the model's, so the first UpdateControls fills
    // the list and colours the labels whatever the versions are. Left at their initial 0, they
    // would match a model still at version 0 and skip both.
    shownListVersion_ = logic_.packages.list.version - 1;
    shownLabelsVersion_ = logic_.labelsVersion - 1;
    UpdateControls();
    Centre();
}

WxCompressDlg::~WxCompressDlg() = default;

// A frame has no modal mode of its own, so a nested event loop holds the caller here until
// OnCloseWindow ends it. The result is the code given to Exit, which is 0.
int WxCompressDlg::ShowModal() {
    Show();
    Raise();
    wxGUIEventLoop loop;
    loop_ = &loop;
    const int result = loop.Run();
    // The loop lives on this stack frame, so the pointer must not outlast it. OnCloseWindow takes
    // null to mean that no modal loop is running.
    loop_ = nullptr;
    return result;
}

// The request is queued, so it may be made from within a handler. If the queue is served by an
// event loop nested in that handler, busy_ is still above 0 and the request is kept for Dispatch
// to carry out.
void WxCompressDlg::PostClose() {
    CallAfter([this] {
        if (busy_ > 0)
            closeAfterHandler_ = true;
        else
            Close();
    });
}

void WxCompressDlg::UpdateControls() {
    SetText(Control(res::kUccPathList), logic_.uccPathShown);
    SetText(Control(res::kWorkingFolderList), logic_.workingFolderShown);

    const std::pair<int, bool> boxes[] = {
        {res::kDeleteFilesBox, logic_.boxes.deleteSourceFiles},
        {res::kZipFilesBox, logic_.boxes.zipFiles},
        {res::kOpenFolderBox, logic_.boxes.openFolder},
        {res::kExitProgramBox, logic_.boxes.exitProgram},
    };
    for (auto [id, on] : boxes)
        controls_.As<wxCheckBox>(id)->SetValue(on);
    GetMenuBar()->Check(MenuItemId(res::kUpdateOnlyCommand), logic_.UpdateOnly != 0);
    GetMenuBar()->Check(MenuItemId(res::kKeepSourcesCommand), logic_.KeepSources != 0);

    if (logic_.labelsVersion != shownLabelsVersion_) {
        shownLabelsVersion_ = logic_.labelsVersion;
        ApplyControlColours(controls_, res::kMainDialog, [this](int labelId) {
            return labelId == res::kUccPathLabel ? logic_.UccPathInvalid != 0
                                                 : labelId == res::kWorkingFolderLabel &&
                                                       logic_.WorkingFolderInvalid != 0;
        });
    }
    if (logic_.packages.list.version != shownListVersion_)
        FillList();
}

// The version is recorded after the items are shown. A selection event sent during the fill
// therefore still finds the versions unequal, and OnListSelection ignores it instead of writing a
// half-filled list's selection into the model.
void WxCompressDlg::FillList() {
    list_->ShowItems(logic_.packages.list);
    shownListVersion_ = logic_.packages.list.version;
}

// Handlers can nest, because a run or a modal window serves events while its own handler is still
// on the stack. With Compress running busy_ is 1; a handler arriving then raises it to 2 and
// leaves it at 1, so it refreshes the controls but leaves the postponed work to the outer one.
template <class Handler>
void WxCompressDlg::Dispatch(Handler&& handler) {
    ++busy_;
    handler();
    --busy_;
    UpdateControls();
    if (busy_ > 0)
        return;
    // The paint check comes before the close, so its warning can still appear over an open window.
    // Each flag is cleared before its action, so a request made during the action is not lost.
    if (paintCheckAfterHandler_) {
        paintCheckAfterHandler_ = false;
        logic_.OnPaint();
    }
    if (closeAfterHandler_) {
        closeAfterHandler_ = false;
        // busy_ is 0 here, so OnCloseWindow does not veto this close.
        Close();
    }
}

// The window is not closed here. The logic asks for that through its close callback, which arrives
// at PostClose.
void WxCompressDlg::OnExit(wxCommandEvent&) {
    Dispatch([this] { logic_.OnExit(); });
}

void WxCompressDlg::OnBrowseUccPath(wxCommandEvent&) {
    Dispatch([this] { logic_.BrowseUccPath(); });
}

void WxCompressDlg::OnBrowseWorkingFolder(wxCommandEvent&) {
    Dispatch([this] { logic_.BrowseWorkingFolder(); });
}

void WxCompressDlg::OnAdd(wxCommandEvent&) {
    Dispatch([this] { logic_.OnAdd(); });
}

void WxCompressDlg::OnRemove(wxCommandEvent&) {
    Dispatch([this] { logic_.OnRemove(); });
}

void WxCompressDlg::OnRefreshList(wxCommandEvent&) {
    Dispatch([this] { logic_.OnRefreshList(); });
}

void WxCompressDlg::OnCompress(wxCommandEvent&) {
    Dispatch([this] { logic_.OnCompress(); });
}

// Serves all four boxes and reads every one, whichever was clicked. The values must be in the
// model before the handler ends, since UpdateControls then writes the model back and would undo a
// click that had not been read.
void WxCompressDlg::OnBox(wxCommandEvent&) {
    Dispatch([this] {
        CCompressDlg::Boxes& boxes = logic_.boxes;
        boxes.deleteSourceFiles = controls_.As<wxCheckBox>(res::kDeleteFilesBox)->GetValue();
        boxes.zipFiles = controls_.As<wxCheckBox>(res::kZipFilesBox)->GetValue();
        boxes.openFolder = controls_.As<wxCheckBox>(res::kOpenFolderBox)->GetValue();
        boxes.exitProgram = controls_.As<wxCheckBox>(res::kExitProgramBox)->GetValue();
        logic_.OnBoxClicked();
    });
}

void WxCompressDlg::OnDecompressCommand(wxCommandEvent&) {
    Dispatch([this] {
        // The tool path is passed as a function, so it is read from the logic when asked for
        // rather than fixed at opening. Closing from there goes through PostClose and waits until
        // this handler has returned.
        RunDecompressDialog(
            this, logic_.Prompts(), [this] { return logic_.UccPath; }, [this] { PostClose(); },
            logic_.SettingsFile, [this] { return logic_.RunJobs(); });
    });
}

void WxCompressDlg::OnTimerCommand(wxCommandEvent&) {
    Dispatch([this] { RunTimerDialog(this, logic_.Prompts()); });
}

void WxCompressDlg::OnUpdateOnlyCommand(wxCommandEvent&) {
    Dispatch([this] { logic_.OnUpdateOnly(); });
}

void WxCompressDlg::OnKeepSourcesCommand(wxCommandEvent&) {
    Dispatch([this] { logic_.OnKeepSources(); });
}

void WxCompressDlg::OnJobsCommand(wxCommandEvent&) {
    Dispatch([this] { logic_.OnJobs(); });
}

void WxCompressDlg::OnRedirectCommand(wxCommandEvent&) {
    Dispatch([this] {
        RunRedirectDialog(
            this, logic_.Prompts(), logic_.Console(), [this] { return logic_.UccPath; },
            [this] { return logic_.RunJobs(); }, logic_.SettingsFile);
    });
}

void WxCompressDlg::OnAboutCommand(wxCommandEvent&) {
    Dispatch([this] { ShowAboutDialog(this); });
}

// Bypasses Dispatch, so a change of selection does not rewrite the controls and is also taken
// while a handler runs.
void WxCompressDlg::OnListSelection(wxCommandEvent&) {
    // The user's selection and mark go into the model as they are made; a
    // list that does not show the model's latest state yet has nothing to give.
    if (shownListVersion_ == logic_.packages.list.version)
        list_->ReadSelection(logic_.packages.list);
}

void WxCompressDlg::OnPanelPaint(wxPaintEvent&) {
    // Needed even though nothing is drawn: on some platforms a paint handler that creates no
    // wxPaintDC leaves the area invalid and is called again without end.
    wxPaintDC dc(panel_);
    // The warning is raised after painting, outside the paint handler, and
    // only once for a series of paints.
    if (paintCheckPending_)
        return;
    paintCheckPending_ = true;
    CallAfter([this] {
        paintCheckPending_ = false;
        // During a run or an open dialog the check is put off, so its warning does not interrupt
        // them; Dispatch makes it once the outermost handler is done.
        if (busy_ > 0)
            paintCheckAfterHandler_ = true;
        else
            Dispatch([this] { logic_.OnPaint(); });
    });
}

void WxCompressDlg::OnMenuOpen(wxMenuEvent& event) {
    menuOpen_ = true;
    ++menuOpenings_;
    event.Skip();
}

void WxCompressDlg::OnMenuClose(wxMenuEvent& event) {
    // The key that closed the menu may reach the key hook after this event,
    // so the menu counts as open until the events of now have been handled.
    CallAfter([this, opening = menuOpenings_] {
        // Moving from one menu to the next can open the second before this call runs. If the first
        // was opening 1, the call holds 1 while the counter is already 2, so the flag stays set
        // for the menu now open.
        if (opening == menuOpenings_)
            menuOpen_ = false;
    });
    event.Skip();
}

// Esc takes the same path as the close box, so it too is refused while a handler runs. Other keys
// are skipped on to the control with the focus.
void WxCompressDlg::OnCharHook(wxKeyEvent& event) {
    // Esc on an open menu closes only the menu.
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && !menuOpen_)
        Close();
    else
        event.Skip();
}

void WxCompressDlg::OnCloseWindow(wxCloseEvent& event) {
    // A run in progress finishes first; its own close request comes after it.
    if (busy_ > 0 && event.CanVeto()) {
        // A vetoed close is dropped, not remembered; only PostClose leaves a request for later. A
        // close that cannot be vetoed goes on even while busy.
        event.Veto();
        return;
    }
    // Saved while the window is still on screen, so a failure's box has it as its owner.
    logic_.SaveSettings();
    // Hidden and not destroyed, because MainWindow owns the frame and deletes it. loop_ is null
    // when the window was shown without ShowModal.
    Hide();
    if (loop_)
        loop_->Exit(0);
}

MainWindow::MainWindow(IPrompts& prompts, IConsole& console, std::string settingsFile) {
    CCompressDlg::Services services{prompts, console, std::move(settingsFile),
                                    [this] {
                                        // The logic is built before the view, so a close request
                                        // can come while there is no view; it is then ignored.
                                        if (view_)
                                            view_->PostClose();
                                    }};
    logic_ = std::make_unique<CCompressDlg>(std::move(services));
    view_ = new WxCompressDlg(*logic_);
    wxTheApp->SetTopWindow(view_);
}

MainWindow::~MainWindow() {
    // The view goes first, while the logic it shows still exists; the logic
    // then saves the settings.
    WxCompressDlg* view = view_;
    // Cleared before the delete, so a close request from the logic during the teardown does not
    // reach a dying window.
    view_ = nullptr;
    // Deleted directly because Destroy puts off the deletion of a frame, and the view would then
    // outlive the logic it refers to.
    delete view;
    logic_.reset();
}

// The order of the locals matters: the window uses the console and the prompts, and the console
// holds a pointer to the prompts, so they are destroyed in reverse.
void RunMainWindow(const std::string& settingsFile) {
    WxPrompts prompts;
    WxProcessingConsole console(&prompts);
    MainWindow window(prompts, console, settingsFile);
    window.ShowModal();
}
