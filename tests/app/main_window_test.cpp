// The main window driven by id: every button, box and menu command reaches its
// handler, the controls follow the logic, and every way of closing saves.
// SPDX-License-Identifier: MIT
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "app/wx_about_dlg.h"
#include "widgets/wx_column_list.h"
#include "app/wx_compress_dlg.h"
#include "app/wx_timer_dlg.h"
#include "compress/timeout.h"
#include "tests/support/recording_console.h"
#include "decompress/wx_decompress_dlg.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "resources/control_colours.h"
#include "resources/ids.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support.h"
#include "window_rig.h"

using namespace windowrig;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Compared exactly, both with a label's attributes and, for the background, with pixels of the
// drawn window.
const wxColour kAlarmTextColour(255, 0, 100);
const wxColour kAlarmBackgroundColour(255, 255, 0);

// Puts at path what can neither be read as a settings file nor be replaced by
// one: a FIFO, which a careless read would wait on for ever, or on Windows,
// which has none, a folder.
bool MakeUnreadableSettingsFile(const std::string& path) {
#ifdef _WIN32
    return platform::CreateFolder(path);
#else
    // mkfifo fails when the path already exists, so no settings file may have been written there
    // before.
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

// The Use checks demand colours set on the label itself, so a theme that happens to have the same
// colours does not count as an alarm.
bool Highlighted(wxWindow* label) {
    return label->UseBackgroundColour() && label->GetBackgroundColour() == kAlarmBackgroundColour &&
           label->UseForegroundColour() && label->GetForegroundColour() == kAlarmTextColour;
}

}  // namespace

// Drives a real main window against a temporary folder, with scripted prompts and a recording
// console in place of real boxes. A test usually writes files, calls Settings, then Open, and acts
// on controls by id; the window reads the settings file as it is built, so Settings must come
// before Open.
class MainWindowTest : public testing::Test {
protected:
    // Stands first because the paths below are built from it.
    testsupport::TempDir dir{"vx-window"};
    std::string work = dir / "work";
    std::string ucc = dir / "UCC.exe";
    std::string ini = dir / "Velmorantix.ini";
    // Tests queue answers for the file and folder pickers here before a click, and read back the
    // warnings and requests afterwards.
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    std::vector<std::string> opened;  // folders shown in the file browser
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        ASSERT_TRUE(platform::CreateFolder(work));
        WriteFile(ucc, "a tool");
        // The timeout, the timer switch, the browse folder and the folder opener live outside the
        // window, so a value left by another test would carry over without these calls.
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
        SetBrowseStartFolder("");
        SetFolderOpener([this](const std::string& path) { opened.push_back(path); });
    }

    void TearDown() override {
        // The window goes first, while the folder opener it may still call is in place.
        window.reset();
        // The opener captured this fixture, so it must be taken out before the fixture is
        // destroyed.
        SetFolderOpener({});
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
    }

    // Writes the settings file that the next Open loads. Options without a parameter here keep the
    // defaults of CompressSettings.
    void Settings(const std::string& uccPath, const std::string& folder, int deleteFiles = 0,
                  int exitApp = 0) {
        CompressSettings values;
        values.uccPath = uccPath;
        values.workingFolder = folder;
        values.deleteFiles = deleteFiles;
        values.exitApp = exitApp;
        // Differs from the 180 set in SetUp, so a test can tell a loaded value from the default:
        // 185 seconds is 3 minutes and 5 seconds.
        values.timeoutSeconds = 185;
        ASSERT_TRUE(SaveCompressSettings(ini, values));
    }

    // Opens the window (shown, not modal) and lets it paint.
    WxCompressDlg& Open() {
        // Replaces a window still open from before, so references into the old view must not be
        // used after a second call.
        window = std::make_unique<MainWindow>(prompts, console, ini);
        WxCompressDlg& view = window->View();
        view.Show();
        PumpUntil([&] { return view.IsShownOnScreen(); });
        // Being shown does not mean being painted; the extra time lets the first paint and what it
        // sets off happen.
        Pump(std::chrono::milliseconds(100));
        return view;
    }

    // Runs the open window modally: script runs once the loop is going and must close it.
    void RunModally(const std::function<void(WxCompressDlg&)>& script) {
        WxCompressDlg& view = window->View();
        wxTimer guard;
        // Without this guard a window that fails to close would hang the whole test program. After
        // ten seconds it records a failure and forces the close, so ShowModal returns.
        guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ADD_FAILURE() << "the window did not close";
            view.Close(true);
        });
        guard.StartOnce(10000);
        // Queued before ShowModal, which blocks, and run by its event loop. Capturing by reference
        // is fine, since this method does not return before the loop has ended.
        view.CallAfter([&] { script(view); });
        view.ShowModal();
    }

    // Destroys the window, so a test can read the file it saved or open a second one on the same
    // settings.
    void Close() { window.reset(); }

    // Gives null when the control is of another type; the callers use the result without a check.
    FileListView* List() { return dynamic_cast<FileListView*>(Find(&window->View(), res::kPackageList)); }

    // Returns the names in the order the list shows them. Tests that do not care about the order
    // sort the result or compare just its size.
    std::vector<std::string> Listed() {
        FileListView* list = List();
        std::vector<std::string> names;
        for (int i = 0; i < list->GetItemCount(); ++i)
            names.push_back(list->GetItemText(i).utf8_string());
        return names;
    }

    // The cast is unchecked, so the id must be that of a check box.
    bool Checked(int id) { return static_cast<wxCheckBox*>(Find(&window->View(), id))->GetValue(); }
};

TEST_F(MainWindowTest, OpensWithTheStoredPathsOptionsAndPackages) {
    for (const char* name : {"DM-Deck16.unr", "Song.umx", "Map.unr.uz", "readme.txt"})
        WriteFile(work + "/" + name, "data");
    // Delete is stored as 1 and exit as 2; the checks below expect the latter to arrive as a
    // ticked box and the option value 1.
    Settings(ucc, work, 1, 2);
    WxCompressDlg& view = Open();

    EXPECT_EQ(TextOf(&view, res::kUccPathList), ucc);
    EXPECT_EQ(TextOf(&view, res::kWorkingFolderList), work);
    auto names = Listed();
    // Sorted because this test makes no claim about the order of the list. The finished .uz and
    // the text file must be absent.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DM-Deck16.unr", "Song.umx"}));
    EXPECT_TRUE(Checked(res::kDeleteFilesBox));
    EXPECT_FALSE(Checked(res::kZipFilesBox));
    EXPECT_FALSE(Checked(res::kOpenFolderBox));
    EXPECT_TRUE(Checked(res::kExitProgramBox));
    EXPECT_EQ(window->Logic().ExitProgram, 1);
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_FALSE(Highlighted(Find(&view, res::kUccPathLabel)));

    wxMenuBar* bar = view.GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "Tools");
    EXPECT_EQ(bar->GetLabel(MenuItemId(res::kDecompressCommand)), "Decompress");
    EXPECT_EQ(bar->GetLabel(MenuItemId(res::kTimerCommand)), "Timer");
    EXPECT_EQ(bar->GetLabel(MenuItemId(res::kUpdateOnlyCommand)), "Update Only");
    // Positions count from zero, so 2 is the third entry.
    EXPECT_EQ(bar->GetMenu(0)->FindItemByPosition(2)->GetId(), MenuItemId(res::kUpdateOnlyCommand))
        << "new items come after the Tools menu's two";
    EXPECT_FALSE(bar->IsChecked(MenuItemId(res::kUpdateOnlyCommand)));
    // GetLabelText strips the mnemonic and accelerator marks, leaving the words the user reads.
    EXPECT_EQ(wxMenuItem::GetLabelText(bar->GetLabel(MenuItemId(res::kAboutCommand))), "About Velmorantix...");
    EXPECT_EQ(view.GetTitle(), "Velmorantix" + std::string(23, ' ') + "By: *XQV*Moonlantern");
    SaveScreenshot(Render(&view), "main-window-packages");
}

TEST_F(MainWindowTest, RefreshListRescansTheWorkingFolder) {
    WriteFile(work + "/First.u", "data");
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    ASSERT_EQ(Listed(), std::vector<std::string>{"First.u"});

    // Created behind the window's back: the list has to pick it up through the button.
    WriteFile(work + "/Second.utx", "data");
    ClickButton(&view, res::kRefreshListButton);
    EXPECT_EQ(Listed().size(), 2u);
    EXPECT_TRUE(prompts.warnings.empty());

    ASSERT_TRUE(platform::DeleteFile(work + "/First.u"));
    ASSERT_TRUE(platform::DeleteFile(work + "/Second.utx"));
    ClickButton(&view, res::kRefreshListButton);
    EXPECT_TRUE(Listed().empty());
    // The refresh that found two packages gave no warning, so this single entry belongs to the
    // refresh of the emptied folder.
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{"The Directory is Empty!"});
}

TEST_F(MainWindowTest, RemoveTakesTheNamesSelectedInTheList) {
    // More names than fit, so the list shows its scroll bar in the screenshot.
    for (int i = 0; i < 70; ++i)
        WriteFile(work + "/" + (i % 4 ? "DM-Arena" : "CTF-Fortress") + std::to_string(i) +
                      (i % 3 ? ".unr" : ".utx"),
                  "data");
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    FileListView* list = List();
    const std::vector<std::string> before = Listed();
    // Each name contains its own number, so the 70 files cannot overwrite one another. For
    // example, 12 gives CTF-Fortress12.utx and 5 gives DM-Arena5.unr.
    ASSERT_EQ(before.size(), 70u);
    // The range further down ends on item 2 * rows, the first of the third column, so at least
    // three columns are needed.
    ASSERT_GT(list->ColumnCount(), 2);
    EXPECT_TRUE(list->HasScrollBar());

    // Clicks in the list are what the user does; the model follows.
    const int rows = list->RowsPerColumn();
    ClickListItem(list, 0);
    // Items run down one column and then the next, so this is the second name of the second
    // column; with 20 rows it is item 21. Control adds it to the selection instead of replacing
    // the first.
    ClickListItem(list, rows + 1, wxMOD_CONTROL);
    EXPECT_EQ(window->Logic().packages.list.selectionMark, rows + 1);
    SaveScreenshot(Render(&view), "main-window-list");
    ClickButton(&view, res::kRemoveButton);
    std::vector<std::string> kept = before;
    // The higher index is erased first, since removing item 0 would shift the other one down.
    kept.erase(kept.begin() + rows + 1);
    kept.erase(kept.begin());
    EXPECT_EQ(Listed(), kept);
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    // The rows have moved up, so an old mark would point at another name; Remove resets it.
    EXPECT_EQ(list->GetSelectionMark(), -1);

    // A range from the mark to an item in another column.
    ClickListItem(list, 1);
    // Shift selects from the mark at item 1 through this item, both included. With 20 rows that is
    // items 1 to 40.
    ClickListItem(list, 2 * rows, wxMOD_SHIFT);
    ClickButton(&view, res::kRemoveButton);
    // The end of an erase range is excluded, hence the + 1: with 20 rows, items 1 to 40 go, and
    // the old item 41 follows item 0.
    kept.erase(kept.begin() + 1, kept.begin() + 2 * rows + 1);
    EXPECT_EQ(Listed(), kept);

    // Everything, from the keyboard.
    ClickListItem(list, 0);
    PressListKey(list, 'A', wxMOD_CONTROL);
    ClickButton(&view, res::kRemoveButton);
    EXPECT_TRUE(Listed().empty());

    // The list is empty and has no mark, so this click warns. The removals above added nothing to
    // the warnings.
    ClickButton(&view, res::kRemoveButton);
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{"There is nothing selected!"});
}

TEST_F(MainWindowTest, RemoveAfterAClickBesideTheNamesTakesNothing) {
    for (const char* name : {"A.u", "B.u", "C.u"})
        WriteFile(work + "/" + name, "data");
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    FileListView* list = List();
    const std::vector<std::string> before = Listed();

    // The click beside the names clears the selection; the mark stays, so
    // Remove has no warning to give, takes nothing and drops the mark.
    ClickListItem(list, 1);
    // The rectangle of the third and last name; three pixels below its bottom edge lies empty list
    // space.
    const wxRect last = list->GetItemRect(2);
    ClickListAt(list, wxPoint(last.x + 1, last.GetBottom() + 3));
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    EXPECT_EQ(window->Logic().packages.list.selectionMark, 1);
    ClickButton(&view, res::kRemoveButton);
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_EQ(Listed(), before);
    EXPECT_EQ(list->GetSelectionMark(), -1);

    // The first Remove dropped the mark, so the same click now finds neither a selection nor a
    // mark and warns.
    ClickButton(&view, res::kRemoveButton);
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{"There is nothing selected!"});
}

TEST_F(MainWindowTest, AddCopiesTheChosenFilesIntoTheFolder) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    WriteFile(dir / "Outside.utx", "texture");
    // The answer must be queued before the click, because the picker is asked while the click is
    // being handled.
    prompts.fileAnswers.push_back({dir / "Outside.utx"});

    ClickButton(&view, res::kAddButton);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "Select Files to Velmorantix");
    // The file was written outside the work folder, so finding its content here shows that Add
    // copied it and did not merely list its name.
    EXPECT_EQ(ReadFile(work + "/Outside.utx"), "texture");
    EXPECT_EQ(Listed(), std::vector<std::string>{"Outside.utx"});
}

TEST_F(MainWindowTest, BrowseButtonsAdoptTheChosenPaths) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    const std::string otherUcc = dir / "ucc-bin", otherWork = dir / "other";
    WriteFile(otherUcc, "another tool");
    ASSERT_TRUE(platform::CreateFolder(otherWork));
    WriteFile(otherWork + "/There.u", "data");

    // One entry answers one picker, and the inner list holds the files chosen in it.
    prompts.fileAnswers.push_back({otherUcc});
    ClickButton(&view, res::kBrowseUccButton);
    EXPECT_EQ(TextOf(&view, res::kUccPathList), otherUcc);
    EXPECT_EQ(window->Logic().UccPath, otherUcc);

    prompts.folderAnswers.push_back(otherWork);
    ClickButton(&view, res::kBrowseWorkingFolderButton);
    ASSERT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_EQ(prompts.folderRequests[0].second, work);  // the picker starts at the old folder
    EXPECT_EQ(TextOf(&view, res::kWorkingFolderList), otherWork);
    // Adopting a folder also rescans it, with no click on Refresh.
    EXPECT_EQ(Listed(), std::vector<std::string>{"There.u"});

    // A cancelled pick keeps what is shown.
    ClickButton(&view, res::kBrowseUccButton);
    // Both answers were used up above, and a picker without a queued answer counts as cancelled.
    ClickButton(&view, res::kBrowseWorkingFolderButton);
    EXPECT_EQ(TextOf(&view, res::kUccPathList), otherUcc);
    EXPECT_EQ(TextOf(&view, res::kWorkingFolderList), otherWork);
}

TEST_F(MainWindowTest, FlaggedLabelsShowTheAlarmUntilABrowseFindsThePath) {
    // Neither path exists, and the tool lacks even its parent folder, so both labels must raise
    // the alarm.
    const std::string missingUcc = dir / "System/UCC.exe", missingWork = dir / "gone";
    Settings(missingUcc, missingWork);
    WxCompressDlg& view = Open();
    wxWindow* uccLabel = Find(&view, res::kUccPathLabel);
    wxWindow* workLabel = Find(&view, res::kWorkingFolderLabel);

    // Both paths flagged: one warning when the window is first drawn, none
    // for the repaints that follow it.
    ASSERT_TRUE(PumpUntil([&] { return !prompts.warnings.empty(); }));
    // Refresh marks the window for painting and Update paints at once. A warning tied to each
    // paint would add entries to the list compared below.
    view.Refresh();
    view.Update();
    Pump(std::chrono::milliseconds(150));
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{kInvalidPathText});

    EXPECT_TRUE(Highlighted(uccLabel));
    EXPECT_TRUE(Highlighted(workLabel));
    // Attributes alone do not prove that the colour reaches the screen, so the pixels are counted
    // too. More than half of each label must be exactly the alarm yellow, which leaves room for
    // the text drawn on it.
    const wxImage flagged = Render(&view);
    SaveScreenshot(flagged, "main-window-flagged");
    // The yellow band is the label's own text cell, drawn on screen.
    for (wxWindow* label : {uccLabel, workLabel})
        EXPECT_GT(CountPixels(flagged, RectIn(&view, label), kAlarmBackgroundColour),
                  label->GetSize().GetWidth() * label->GetSize().GetHeight() / 2);

    // Cancelled pickers clear a flag once the path exists by then.
    ASSERT_TRUE(platform::CreateFolder(dir / "System"));
    WriteFile(missingUcc, "a tool");
    // No answer is queued, so the picker is cancelled, yet the path is checked again. Each Browse
    // button clears its own label's flag, so the other label stays highlighted.
    ClickButton(&view, res::kBrowseUccButton);
    EXPECT_FALSE(Highlighted(uccLabel));
    EXPECT_TRUE(Highlighted(workLabel));

    ASSERT_TRUE(platform::CreateFolder(missingWork));
    ClickButton(&view, res::kBrowseWorkingFolderButton);
    EXPECT_FALSE(Highlighted(workLabel));
    const wxImage cleared = Render(&view);
    SaveScreenshot(cleared, "main-window");
    // Counts over the whole window, so a patch that was not repainted would be found wherever it
    // lies.
    EXPECT_EQ(CountPixels(cleared, wxRect(cleared.GetSize()), kAlarmBackgroundColour), 0);
    EXPECT_EQ(prompts.warnings.size(), 1u);
}

TEST_F(MainWindowTest, BoxesAndOptionsStayInStep) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    CCompressDlg& logic = window->Logic();
    // Pairs a check box with the logic's option through a pointer to member, so one loop can test
    // them all.
    struct Box {
        int id;
        int CCompressDlg::*option;
    };
    const Box boxes[] = {{res::kDeleteFilesBox, &CCompressDlg::DeleteSourceFiles},
                         {res::kZipFilesBox, &CCompressDlg::ZipFiles},
                         {res::kOpenFolderBox, &CCompressDlg::OpenFolder},
                         {res::kExitProgramBox, &CCompressDlg::ExitProgram}};
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.id);
        // Settings stores the options as 0, so the first click has to give 1 and the second 0
        // again. A handler wired to another box's option would fail here.
        ClickCheckBox(&view, box.id);
        EXPECT_EQ(logic.*box.option, 1);
        ClickCheckBox(&view, box.id);
        EXPECT_EQ(logic.*box.option, 0);
    }

    // A browse copies the options back into the boxes; they must still agree.
    SetCheckBox(&view, res::kZipFilesBox, true);
    SetCheckBox(&view, res::kOpenFolderBox, true);
    // Two boxes are ticked and two are not at this point, so options copied to the wrong boxes
    // would show.
    ClickButton(&view, res::kBrowseUccButton);
    for (const Box& box : boxes)
        EXPECT_EQ(Checked(box.id), logic.*box.option != 0) << box.id;
}

// The parameter of the closing test below: the Exit button, the Escape key, and a plain close
// request like that of the title bar.
enum class CloseWay { Exit, Escape, CloseBox };

// The window icon comes in every size up to 128 pixels, so it stays sharp at 200 % scale.
TEST_F(MainWindowTest, WindowIconComesInEverySizeUpTo128) {
    Settings(ucc, work);
    const wxIconBundle icons = Open().GetIcons();
    for (int size : {16, 32, 48, 64, 128}) {
        SCOPED_TRACE(size);
        // FALLBACK_NONE returns an icon of exactly this size or an invalid one. With a fallback, a
        // neighbouring size could stand in and hide the gap.
        const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetWidth(), size);
        EXPECT_EQ(icon.GetHeight(), size);
    }
}

// Files dropped on the list from the file manager go in as Add puts them in; a
// file the list does not take is named in a warning and left where it is.
TEST_F(MainWindowTest, FilesDroppedOnTheListAreAdded) {
    WriteFile(work + "/DM-Old.unr", "old");
    Settings(ucc, work);
    Open();
    // A folder of its own for the sources, so the copy in the work folder and the original can be
    // checked separately.
    testsupport::TempDir source{"vx-drop"};
    WriteFile(source / "DM-New.unr", "new");
    WriteFile(source / "notes.txt", "notes");

    // The drop is handed straight to the list's drop target, so no drag with a real pointer is
    // needed.
    auto* target = dynamic_cast<wxFileDropTarget*>(List()->GetDropTarget());
    ASSERT_NE(target, nullptr) << "the list takes no drops";
    wxArrayString names;
    names.Add(wxString::FromUTF8(source / "DM-New.unr"));
    names.Add(wxString::FromUTF8(source / "notes.txt"));
    EXPECT_TRUE(target->OnDropFiles(10, 10, names));
    // The list may change after the drop call has returned, so the events are pumped until both
    // packages are listed.
    ASSERT_TRUE(PumpUntil([&] { return Listed().size() == 2; })) << "the dropped package is not listed";

    std::vector<std::string> listed = Listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"DM-New.unr", "DM-Old.unr"}));
    EXPECT_EQ(ReadFile(work + "/DM-New.unr"), "new");
    // The source still has its content: a drop copies and does not move.
    EXPECT_EQ(ReadFile(source / "DM-New.unr"), "new");
    EXPECT_FALSE(FileExists(work + "/notes.txt"));
    EXPECT_EQ(prompts.warnings, (std::vector<std::string>{"Not added, since this list takes no such files:\nnotes.txt"}));
    // The names came with the drop, so no file picker may be asked for them.
    EXPECT_TRUE(prompts.fileRequests.empty());
}

// The option labels' blue reads on the theme's background: the pure blue on a
// light theme, the lighter one on a dark theme. The dark-theme run of this test
// (GTK_THEME=Adwaita:dark) also leaves the screenshot main-window-dark.
TEST_F(MainWindowTest, OptionLabelsTakeABlueThatReadsOnTheTheme) {
    for (const char* name : {"DM-Deck16.unr", "CTF-Face.unr", "Botpack.u"})
        WriteFile(work + "/" + name, "data");
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    // Null when the variable is unset, so it is tested before a string is made from it.
    const char* theme = std::getenv("GTK_THEME");
    const bool darkTheme = theme && std::string(theme).ends_with(":dark");
    const wxColour back = window->View().Panel()->GetBackgroundColour();
    const bool dark = IsDarkBackground({back.Red(), back.Green(), back.Blue()});
    // Compares the background really in use with the theme asked for, so a dark run in which the
    // theme did not load fails instead of testing the light colours again.
    EXPECT_EQ(dark, darkTheme) << "background " << back.GetAsString(wxC2S_HTML_SYNTAX);
    const Rgb blue = dark ? kOptionBlueOnDark : kOptionBlue;
    for (int id : {res::kOnCompleteGroup, res::kDeleteFilesBox, res::kZipFilesBox, res::kOpenFolderBox,
                   res::kExitProgramBox}) {
        SCOPED_TRACE(id);
        wxWindow* control = Find(&view, id);
        // Without a colour of its own a control would report an inherited one, so this has to hold
        // before the comparison means something.
        ASSERT_TRUE(control->UseForegroundColour());
        EXPECT_EQ(control->GetForegroundColour(), wxColour(blue.r, blue.g, blue.b));
    }
    // The boxes' text stands on the background drawn around them, which the
    // group's inside shows beside its last box.
    const wxImage shot = Render(&view);
    const wxRect group = RectIn(&view, Find(&view, res::kOnCompleteGroup));
    // Four pixels in from the right edge at half height, inside the frame and beside the boxes.
    const wxPoint beside(group.GetRight() - 4, group.y + group.height / 2);
    const wxColour drawn(shot.GetRed(beside.x, beside.y), shot.GetGreen(beside.x, beside.y),
                         shot.GetBlue(beside.x, beside.y));
    for (int id : {res::kDeleteFilesBox, res::kZipFilesBox, res::kOpenFolderBox, res::kExitProgramBox}) {
        SCOPED_TRACE(id);
        wxRect label = RectIn(&view, Find(&view, id));
        label.x += label.height;  // past the box itself
        // The check mark is taken to be about as wide as the label is high. A 120 by 20 control
        // keeps 100 by 20 pixels for its text, of which more than 1333 must have the sampled
        // background colour; the rest is left for the letters.
        label.width -= label.height;
        EXPECT_GT(CountPixels(shot, label, drawn), label.width * label.height * 2 / 3)
            << "background " << drawn.GetAsString(wxC2S_HTML_SYNTAX);
    }
    if (darkTheme)
        SaveScreenshot(shot, "main-window-dark");
}

// Esc on an open menu of the menu bar closes only the menu; the next Esc closes
// the window. The keys and the click are real X input (xdotool), since what
// counts is where the toolkit sends the key while its menu holds the input.
TEST_F(MainWindowTest, EscapeOnAnOpenMenuClosesOnlyTheMenu) {
    if (platform::FindProgram("xdotool").empty())
        GTEST_SKIP() << "xdotool is missing";
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    // The handlers keep shared copies because the view lives until TearDown, after this function's
    // locals are gone. Inside this test the name opened hides the fixture's list of folders.
    auto opened = std::make_shared<int>(0), closed = std::make_shared<int>(0);
    // Skip passes the event on, so counting does not take it away from the window's own handling.
    view.Bind(wxEVT_MENU_OPEN, [opened](wxMenuEvent& e) { ++*opened; e.Skip(); });
    view.Bind(wxEVT_MENU_CLOSE, [closed](wxMenuEvent& e) { ++*closed; e.Skip(); });
    // A failed ASSERT in here leaves just the lambda. The failure is recorded, but the test goes
    // on to its next step.
    auto xdotool = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        std::string output;
        const platform::ProcessResult result = platform::RunAndCollect(args, &output);
        ASSERT_TRUE(result.exited && result.exitStatus == 0) << output;
    };

    // The first title of the menu bar ("Tools").
    const wxRect bar = view.GetMenuBar()->GetScreenRect();
    // xdotool works in screen coordinates. A bar at 100, 50 with a height of 24 gives the point
    // 120, 62. Where the bar reports no height, a point near the window's top left corner is used
    // instead.
    const wxPoint title = bar.GetHeight() > 0 ? bar.GetTopLeft() + wxPoint(20, bar.GetHeight() / 2)
                                              : view.GetScreenPosition() + wxPoint(20, 10);
    xdotool({"mousemove", std::to_string(title.x), std::to_string(title.y), "click", "1"});
    // Waiting is essential: an Escape sent before the menu is open would go to the window and
    // close it.
    ASSERT_TRUE(PumpUntil([&] { return *opened > 0; })) << "the menu did not open";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(PumpUntil([&] { return *closed > 0; })) << "the menu did not close";
    // Gives a wrongly delivered Escape time to close the window before the next line looks.
    Pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(view.IsShown()) << "Esc on the open menu closed the window";

    xdotool({"key", "Escape"});
    EXPECT_TRUE(PumpUntil([&] { return !view.IsShown(); })) << "Esc on the window no longer closes it";
}

// Runs one scenario for each CloseWay, on top of the same fixture as the tests above.
class MainWindowCloseTest : public MainWindowTest, public testing::WithParamInterface<CloseWay> {};

TEST_P(MainWindowCloseTest, EveryWayOfClosingSavesAndZipFilesStartsOff) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    // Two of these options are expected back from the settings file. Zip Files is ticked as well,
    // to prove that it is not stored.
    SetCheckBox(&view, res::kDeleteFilesBox, true);
    SetCheckBox(&view, res::kZipFilesBox, true);
    SetCheckBox(&view, res::kOpenFolderBox, true);
    // The window runs modally here, so each way of closing has to end a real modal loop; the guard
    // in RunModally catches one that does not.
    RunModally([](WxCompressDlg& v) {
        switch (GetParam()) {
        case CloseWay::Exit: ClickButton(&v, res::kOk); break;
        case CloseWay::Escape: PressKey(&v, WXK_ESCAPE); break;
        case CloseWay::CloseBox: v.Close(); break;
        }
    });
    EXPECT_FALSE(view.IsShown());
    // Destroyed before the file is read, so the text below is the final state left by closing.
    Close();

    const std::string saved = ReadFile(ini);
    EXPECT_NE(saved.find("Delete_Files=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Open_Folder=1"), std::string::npos) << saved;
    // Comes from Settings and not from SetUp's 180, so the timeout survived loading and saving.
    EXPECT_NE(saved.find("Seconds=185"), std::string::npos) << saved;
    // The key must be missing altogether, not merely be 0.
    EXPECT_EQ(saved.find("Zip"), std::string::npos) << saved;

    // Loads the file just saved, which shows the stored options from the reader's side as well.
    Open();
    EXPECT_TRUE(Checked(res::kDeleteFilesBox));
    EXPECT_FALSE(Checked(res::kZipFilesBox));
    EXPECT_EQ(window->Logic().ZipFiles, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowCloseTest,
                         testing::Values(CloseWay::Exit, CloseWay::Escape, CloseWay::CloseBox),
                         [](const testing::TestParamInfo<CloseWay>& info) {
                             // GoogleTest builds the test names from these, so they must be
                             // distinct and hold letters and digits.
                             switch (info.param) {
                             case CloseWay::Exit: return "ExitButton";
                             case CloseWay::Escape: return "EscapeKey";
                             case CloseWay::CloseBox: return "CloseBox";
                             }
                             return "Unknown";
                         });

TEST_F(MainWindowTest, CompressRunsAndExitProgramClosesTheWindowAfterTheRun) {
    WriteFile(work + "/Map.unr", "map data");
    Settings(testsupport::FakeTool("compress_copy_uz"), work);
    WxCompressDlg& view = Open();
    SetCheckBox(&view, res::kExitProgramBox, true);
    // Starts at -1 to tell a close event that never came from one that came before the console was
    // closed, which would leave 0.
    int consoleClosesAtClose = -1;
    // The most recently bound handler is called first, and Skip passes the event on to the window,
    // which still closes as usual.
    view.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
        consoleClosesAtClose = console.CloseCount();
        event.Skip();
    });

    // The script presses Compress and nothing else. The window must close by itself once the run
    // is over, or the guard reports a failure.
    RunModally([](WxCompressDlg& v) { ClickButton(&v, res::kCompressButton); });
    EXPECT_EQ(console.Titles(), std::vector<std::string>{kCompressConsoleTitle});
    EXPECT_EQ(consoleClosesAtClose, 1);  // the close request waited for the run
    EXPECT_EQ(testsupport::DecodedUz(ReadFile(work + "/Compress/Map.unr.uz")), "map data");
    // The finished package has left the work folder, and the list has followed.
    EXPECT_TRUE(Listed().empty());
    EXPECT_FALSE(view.IsShown());
}

TEST_F(MainWindowTest, CompressWithNothingListedOnlyWarns) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();
    ClickButton(&view, res::kCompressButton);
    EXPECT_EQ(prompts.warnings,
              std::vector<std::string>{"There are no files to compress!\nPlease Check Directory!"});
    // No console title means that no run was begun before the empty list was noticed.
    EXPECT_TRUE(console.Titles().empty());
}

TEST_F(MainWindowTest, MenuCommandsOpenTheirDialogsModally) {
    Settings(ucc, work);
    WxCompressDlg& view = Open();

    // Has to be arranged before the menu command, because that command blocks in the modal dialog
    // until this callback closes it.
    WhenModalOpen<WxTimerDlg>([&](WxTimerDlg* dialog) {
        SaveScreenshot(Render(dialog), "timer-dialog");
        EXPECT_EQ(dialog->GetParent(), &view);
        // The stored 185 seconds are split as 3 * 60 + 5.
        EXPECT_EQ(TextOf(dialog, res::kMinutesEdit), "3");
        EXPECT_EQ(TextOf(dialog, res::kSecondsEdit), "5");
        SetEditText(dialog, res::kMinutesEdit, "2");
        SetEditText(dialog, res::kSecondsEdit, "30");
        ClickButton(dialog, res::kOk);
    });
    ChooseMenu(&view, res::kTimerCommand);
    // The edits gave 2 minutes and 30 seconds: 2 * 60 + 30 = 150.
    EXPECT_EQ(GetTimeoutSeconds(), 150);

    // Without this flag a dialog that never opened would skip the checks in the callback
    // unnoticed.
    bool decompressShown = false;
    WhenModalOpen<WxDecompressDlg>([&](WxDecompressDlg* dialog) {
        decompressShown = true;
        SaveScreenshot(Render(dialog), "decompress-window");
        ClickButton(dialog, res::kOk);
    });
    ChooseMenu(&view, res::kDecompressCommand);
    EXPECT_TRUE(decompressShown);
    // Closing the decompress window with OK writes its own section into the same settings file.
    EXPECT_NE(ReadFile(ini).find("[Decompress]"), std::string::npos);

    bool aboutShown = false;
    WhenModalOpen<CAboutDlg>([&](CAboutDlg* dialog) {
        aboutShown = true;
        SaveScreenshot(Render(dialog), "about-box");
        EXPECT_EQ(dialog->GetTitle(), "About Velmorantix");
        ClickButton(dialog, res::kOk);
    });
    ChooseMenu(&view, res::kAboutCommand);
    EXPECT_TRUE(aboutShown);
}

// Records whether the main window was on screen as each box came up.
class OnScreenPrompts : public testsupport::ScriptedPrompts {
public:
    // Set by the test once the window exists, since it has to ask that window.
    std::function<bool()> onScreen;
    std::vector<bool> whileOnScreen;
    void ShowWarning(const std::string& text) override {
        ScriptedPrompts::ShowWarning(text);
        // An empty function is not called but counts as not on screen, so a box raised during
        // construction is recorded as false. One entry is added per warning, so both vectors share
        // their indexes.
        whileOnScreen.push_back(onScreen && onScreen());
    }
};

TEST_F(MainWindowTest, SettingsBoxesComeWhileTheWindowIsOnScreen) {
    // Takes the place of the usual Settings call, as the path must not hold a settings file yet.
    ASSERT_TRUE(MakeUnreadableSettingsFile(ini));
    // Declared before the window, so it outlives it. The test builds its own window because the
    // fixture's prompts do not record visibility.
    OnScreenPrompts boxes;
    auto main = std::make_unique<MainWindow>(boxes, console, ini);
    boxes.onScreen = [&] { return main->View().IsShownOnScreen(); };
    // Building the window already met the unreadable file, but the message has to wait until there
    // is a window to show it over.
    EXPECT_TRUE(boxes.warnings.empty());
    main->View().Show();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.warnings.empty(); }));
    EXPECT_EQ(boxes.warnings[0], SettingsLoadFailedText(ini));
    EXPECT_TRUE(boxes.whileOnScreen[0]);

    // Closing saves, which cannot replace what is there; its box has the window still there.
    Pump(std::chrono::milliseconds(100));
    // Cleared so that what follows is the work of closing alone.
    boxes.warnings.clear();
    boxes.whileOnScreen.clear();
    main->View().Close();
    EXPECT_EQ(boxes.warnings, std::vector<std::string>{SettingsSaveFailedText(ini)});
    EXPECT_EQ(boxes.whileOnScreen, std::vector<bool>{true});
    main.reset();
    // Destroying the closed window must not try to save again, which would bring up a second box.
    EXPECT_EQ(boxes.warnings.size(), 1u);
}

TEST_F(MainWindowTest, UpdateOnlyIsACheckItemStoredInTheSettingsFile) {
    Settings(ucc, work);
    {
        // The reference lives in a block of its own because Close destroys the window it refers
        // to.
        WxCompressDlg& view = Open();
        ChooseMenu(&view, res::kUpdateOnlyCommand);
        EXPECT_TRUE(view.GetMenuBar()->IsChecked(MenuItemId(res::kUpdateOnlyCommand)));
        // The menu's check mark and the option handed to a run are separate, so both are checked.
        EXPECT_TRUE(window->Logic().RunOptions().updateOnly);
        Close();
    }
    // The line break in the pattern pins the value to exactly 1.
    EXPECT_NE(ReadFile(ini).find("Update_Only=1\n"), std::string::npos) << ReadFile(ini);
    // A new window on the same file shows that the option is read back too, not just written.
    WxCompressDlg& again = Open();
    EXPECT_TRUE(again.GetMenuBar()->IsChecked(MenuItemId(res::kUpdateOnlyCommand)));
}
