// The Decompress window as a real window under Xvfb: opened from the main
// window's menu, its layout on screen, and every way of closing it saving its section.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "widgets/wx_column_list.h"
#include "app/wx_compress_dlg.h"
#include "tests/support/recording_console.h"
#include "decompress/wx_decompress_dlg.h"
#include "png_file.h"
#include "resources/ids.h"
#include "settings/settings.h"
#include "support.h"
#include "window_rig.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Steps run one after another from a timer, so they also run inside the modal
// loops the steps themselves start. A step returns false to be asked again at
// the next tick. Past the deadline every window is closed and the test fails.
class Script : public wxTimer {
public:
    using Step = std::function<bool()>;
    // Steps run in the order they were added. Anything a step captures by reference has to outlive
    // the loop that drives the timer.
    void Add(Step step) { steps_.push_back(std::move(step)); }
    // The 20 seconds count from this call and cover the whole script, not each step. The timer
    // ticks every 30 ms, but only while an event loop is running, so the caller enters one after
    // this call.
    void Run(std::function<void()> abandon) {
        abandon_ = std::move(abandon);
        deadline_ = Clock::now() + std::chrono::seconds(20);
        Start(30);
    }
    bool Finished() const { return steps_.empty(); }

    void Notify() override {
        // A step may itself run an event loop in which the timer fires again. Without this check
        // the same front step would be entered a second time while still on the stack. It also
        // means that no other step runs until the current one has returned.
        if (busy_) return;
        if (steps_.empty()) {
            Stop();
            return;
        }
        // The deadline is looked at only between steps. Clearing the steps makes Finished() true,
        // so the failure added here is what reports the timeout.
        if (Clock::now() > deadline_) {
            Stop();
            ADD_FAILURE() << "window script ran past its deadline with " << steps_.size() << " steps left";
            steps_.clear();
            if (abandon_) abandon_();
            return;
        }
        busy_ = true;
        // The step is removed only after it has returned true, because the function object has to
        // stay alive in the queue while it runs. One that returns false stays at the front for the
        // next tick.
        if (steps_.front()()) steps_.pop_front();
        busy_ = false;
    }

private:
    std::deque<Step> steps_;
    std::function<void()> abandon_;
    Clock::time_point deadline_;
    bool busy_ = false;
};

// wxWidgets' own checks fail the test instead of opening a box nobody answers.
std::vector<std::string> g_asserts;

// The handler only collects. WithWindow turns what was collected into a test failure once the main
// window has closed.
void RecordAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    g_asserts.push_back(file.utf8_string() + ":" + std::to_string(line) + " " + func.utf8_string() + ": " +
                        cond.utf8_string() + " " + msg.utf8_string());
}

// A hidden window does not count as open, so a dialog whose modal loop has ended gives null here
// even if the object still exists. WithWindow uses this both to wait for the opening and to wait
// for the closing.
WxDecompressDlg* OpenDecompressWindow() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dlg = dynamic_cast<WxDecompressDlg*>(w); dlg && dlg->IsShown()) return dlg;
    return nullptr;
}

// A step that waits the given time once it is first asked.
Script::Step Pause(std::chrono::milliseconds duration) {
    // The end time is held through a shared pointer because std::function may copy the lambda, and
    // all copies must see the same value. The zero time point means "not asked yet": with 400 ms
    // and ticks of 30 ms, the first call sets the end time and returns false, and a call about
    // fourteen ticks later returns true.
    auto until = std::make_shared<Clock::time_point>();
    return [until, duration] {
        if (*until == Clock::time_point{}) *until = Clock::now() + duration;
        return Clock::now() >= *until;
    };
}

// This sends only the notification and does not change the control, so a caller sets a check box
// to its new state first. ProcessEvent is synchronous: the handlers have run when Click returns.
void Click(wxWindow* control, wxEventType type) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) event.SetInt(box->Get3StateValue());
    control->GetEventHandler()->ProcessEvent(event);
}

// Every control lies inside the window and gets at least the room its text needs.
void ExpectLaidOutWhole(WxDecompressDlg& dlg) {
    // The rectangle starts at 0,0 because GetRect gives a control's position relative to its
    // parent, not to the screen.
    const wxRect client(wxPoint(0, 0), dlg.GetClientSize());
    for (wxWindow* control : dlg.Controls().all) {
        SCOPED_TRACE(control->GetLabel().utf8_string() + " #" + std::to_string(control->GetId()));
        const wxRect rect = control->GetRect();
        EXPECT_TRUE(client.Contains(rect)) << "at " << rect.x << "," << rect.y << " " << rect.width << "x"
                                           << rect.height << " outside " << client.width << "x"
                                           << client.height;
        // Only buttons and check boxes are measured against their best size; the other controls
        // just have to lie inside the window.
        if (dynamic_cast<wxButton*>(control) || dynamic_cast<wxCheckBox*>(control)) {
            const wxSize best = control->GetBestSize();
            EXPECT_GE(rect.width, best.x);
            EXPECT_GE(rect.height, best.y);
        }
    }
}

// The window's rectangle of the screen as a PNG.
bool Screenshot(wxWindow& window, const std::string& path) {
    // Pending repaints are carried out first, since the pixels are then read from the screen
    // itself.
    window.Update();
    const wxRect r = window.GetScreenRect();
    wxBitmap bitmap(r.width, r.height);
    {
        // Both device contexts end with this block, so the bitmap is no longer selected into the
        // memory one when it is converted to an image.
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    }
    return windowrig::WritePng(bitmap.ConvertToImage(), path);
}

enum class CloseBy { Escape, OkButton, CloseBox, RunRequest };

struct CloseCase {
    const char* name;
    CloseBy how;
    // GoogleTest finds this by argument lookup and prints the case's name in its messages instead
    // of the raw bytes.
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressWindowTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work);
        for (const char* name : {"DM-Deck16.unr.uz", "CTF-Face.unr.uz", "Music.umx.uz"})
            testsupport::WriteFile(work + "/" + name, "uz");
        // The main window's own paths exist, so every warning comes from the Decompress window.
        CompressSettings main;
        // Both sections are saved before a test builds its MainWindow, which is given the same
        // settings file name.
        main.uccPath = VX_UCC_STANDIN;
        main.workingFolder = work;
        SaveCompressSettings(SettingsFileName(), main);
        DecompressSettings stored;
        stored.decompressFolder = work;
        SaveDecompressSettings(SettingsFileName(), stored);
    }

    // Opens the Decompress window through the main window's menu, runs the
    // steps while it is open (dlg is the window then), waits until it has
    // closed, runs afterwards and closes the main window.
    void WithWindow(std::vector<Script::Step> whileOpen, std::function<void()> afterwards) {
        // The window and the script are locals that the steps capture by reference. That holds
        // because ShowModal below returns only after the main window has closed.
        MainWindow main(prompts, console, SettingsFileName());
        Script script;
        script.Add([&] {
            wxCommandEvent menu(wxEVT_MENU, MenuItemId(res::kDecompressCommand));
            // The menu event is queued, not processed here, so this step returns before the
            // Decompress window starts its modal loop. Processed directly, the step would stay on
            // the stack and the busy check would hold back every later step. QueueEvent takes
            // ownership of the clone.
            main.View().GetEventHandler()->QueueEvent(menu.Clone());
            return true;
        });
        // From here on dlg points to the open window, and the steps passed in may use it.
        script.Add([&] { return (dlg = OpenDecompressWindow()) != nullptr && dlg->IsShownOnScreen(); });
        script.Add(Pause(std::chrono::milliseconds(400)));  // let it paint
        for (Script::Step& step : whileOpen) script.Add(std::move(step));
        script.Add([&] { return OpenDecompressWindow() == nullptr; });
        script.Add([&] {
            dlg = nullptr;
            afterwards();
            main.View().Close();
            return true;
        });
        // The inner window is ended first, because the main window's ShowModal cannot return while
        // a nested modal loop is still running.
        script.Run([&] {
            if (WxDecompressDlg* open = OpenDecompressWindow()) open->EndModal(wxID_CANCEL);
            main.View().Close();
        });
        main.ShowModal();
        EXPECT_TRUE(script.Finished());
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty vector.
        EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
        // The list is global and would otherwise fail the next test as well.
        g_asserts.clear();
    }

    // The key goes straight to the dialog as a char hook event, so the test does not depend on
    // which control has the focus. It needs dlg to be set, so it belongs in a step run while the
    // window is open.
    void PressEscape() {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(dlg);
        dlg->GetEventHandler()->ProcessEvent(key);
    }

    // Members are built in this order: the folder exists before the environment variable names it,
    // and the variable is set before SetUp asks for the settings file name.
    testsupport::TempDir config{"vx-decompress-window"};
    // The settings file goes below config, wherever the system keeps it.
#ifdef _WIN32
    testsupport::ScopedEnv configHome{"APPDATA", config.Path().c_str()};
#else
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path().c_str()};
#endif
    std::string work = config / "Work";
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    // Null until WithWindow's opening step sets it. The steps read it through this when they run,
    // which is why they can be written before the window exists.
    WxDecompressDlg* dlg = nullptr;
};

class DecompressWindowClosing : public DecompressWindowTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(DecompressWindowClosing, OpensFromTheMenuAndSavesItsSectionWhenClosed) {
    const CloseBy how = GetParam().how;
    WithWindow(
        {[&] {
             EXPECT_EQ(dlg->GetTitle().utf8_string(),
                       "Decompress Tool" + std::string(23, ' ') + "By : *XQV*Moonlantern");
             EXPECT_EQ(static_cast<FileListView*>(dlg->Control(res::kUzList))->GetItemCount(), 3);
             EXPECT_EQ(
                 static_cast<wxTextCtrl*>(dlg->Control(res::kDecompressFolderList))->GetValue().utf8_string(),
                 work);
             // The layout check and the screenshot are done in one of the four cases only.
             if (how == CloseBy::Escape) {
                 ExpectLaidOutWhole(*dlg);
                 const std::string shot = std::string(VX_SCREENSHOT_DIR) + "/decompress_window.png";
                 EXPECT_TRUE(Screenshot(*dlg, shot)) << shot;
             }
             // Options as the user would click them: Delete Base Files and Exit
             // Program on, then Exit Window, whose box shows what the logic says,
             // not what the click did.
             auto* deleteBox = static_cast<wxCheckBox*>(dlg->Control(res::kDeleteFilesBox));
             // SetValue sends no event, so the click has to be sent separately for the window's
             // logic to hear of the change.
             deleteBox->SetValue(true);
             Click(deleteBox, wxEVT_CHECKBOX);
             auto* exitProgramBox = static_cast<wxCheckBox*>(dlg->Control(res::kExitProgramBox));
             exitProgramBox->SetValue(true);
             Click(exitProgramBox, wxEVT_CHECKBOX);
             auto* exitWindowBox = static_cast<wxCheckBox*>(dlg->Control(res::kExitWindowBox));
             // With Exit Program on, Exit Window shows the undetermined state. The box is then
             // unchecked as a click might leave it, and the handler has to put the undetermined
             // state back.
             EXPECT_EQ(exitWindowBox->Get3StateValue(), wxCHK_UNDETERMINED);
             exitWindowBox->Set3StateValue(wxCHK_UNCHECKED);
             Click(exitWindowBox, wxEVT_CHECKBOX);
             EXPECT_EQ(exitWindowBox->Get3StateValue(), wxCHK_UNDETERMINED);
             return true;
         },
         [&] {
             switch (how) {
             case CloseBy::Escape:
                 PressEscape();
                 break;
             case CloseBy::OkButton:
                 Click(dlg->Control(res::kOk), wxEVT_BUTTON);
                 break;
             case CloseBy::CloseBox:
                 // Close sends the same close event as the title bar's button.
                 dlg->Close();
                 break;
             case CloseBy::RunRequest:
                 dlg->PostClose();
                 break;
             }
             return true;
         }},
        [&] {
            // The section is read back from the file into a fresh object after the window has
            // closed. Exit Window is stored as 0 although its box showed the undetermined state.
            DecompressSettings saved;
            LoadDecompressSettings(SettingsFileName(), saved);
            EXPECT_EQ(saved.decompressFolder, work);
            EXPECT_EQ(saved.deleteFiles, 1);
            EXPECT_EQ(saved.exitApp, 1);
            EXPECT_EQ(saved.exitWindow, 0);
        });
}

// The last argument names each case by its word, as in .../Escape, instead of by its index.
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, DecompressWindowClosing,
                         testing::Values(CloseCase{"Escape", CloseBy::Escape}, CloseCase{"Ok", CloseBy::OkButton},
                                         CloseCase{"CloseBox", CloseBy::CloseBox},
                                         CloseCase{"RunRequest", CloseBy::RunRequest}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecompressWindowTest, RemoveTakesTheItemsSelectedInTheList) {
    std::vector<std::string> kept;
    WithWindow({[&] {
                    auto* list = static_cast<FileListView*>(dlg->Control(res::kUzList));
                    // The texts are noted before the removal because row numbers shift afterwards.
                    // The plain click selects row 0, the Ctrl click adds row 2, and of three rows
                    // only the middle one may remain.
                    const std::string first = list->GetItemText(0).utf8_string();
                    const std::string third = list->GetItemText(2).utf8_string();
                    windowrig::ClickListItem(list, 0);
                    windowrig::ClickListItem(list, 2, wxMOD_CONTROL);
                    EXPECT_EQ(dlg->Logic().files.list.selectionMark, 2);
                    Click(dlg->Control(res::kRemoveButton), wxEVT_BUTTON);
                    EXPECT_TRUE(prompts.warnings.empty());
                    EXPECT_EQ(list->GetItemCount(), 1);
                    for (int i = 0; i < list->GetItemCount(); ++i) {
                        kept.push_back(list->GetItemText(i).utf8_string());
                        EXPECT_NE(kept.back(), first);
                        EXPECT_NE(kept.back(), third);
                    }
                    // Nothing selected any more: a second Remove only says so.
                    Click(dlg->Control(res::kRemoveButton), wxEVT_BUTTON);
                    EXPECT_EQ(prompts.warnings, std::vector<std::string>{"There is nothing selected!"});
                    PressEscape();
                    return true;
                }},
               [&] { EXPECT_EQ(kept.size(), 1u); });
}

TEST_F(DecompressWindowTest, MissingFolderIsHighlightedAndWarnedOnceWhenPainted) {
    DecompressSettings stored;
    // This folder is never created. The section replaces the one from SetUp and has to be saved
    // before the window opens.
    stored.decompressFolder = config / "Gone";
    SaveDecompressSettings(SettingsFileName(), stored);
    WithWindow({[&] {
                    wxWindow* label = dlg->Control(res::kDecompressFolderLabel);
                    EXPECT_EQ(label->GetForegroundColour(), wxColour(255, 0, 100));
                    EXPECT_EQ(label->GetBackgroundColour(), wxColour(255, 255, 0));
                    EXPECT_EQ(prompts.warnings, std::vector<std::string>{kInvalidPathText});
                    // Refresh only marks the window for repainting. The paint comes later from the
                    // event loop, so the count is checked again after the pause that follows.
                    dlg->Refresh();  // a repaint of the same flags warns no more
                    return true;
                },
                Pause(std::chrono::milliseconds(200)),
                [&] {
                    EXPECT_EQ(prompts.warnings.size(), 1u);
                    PressEscape();
                    return true;
                }},
               [] {});
}

// wxWidgets starts only when tests run, not when they are listed at build time.
class WxEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // These are static because wxWidgets may go on using the argument count and array after
        // this function has returned.
        static int argc = 1;
        static char name[] = "decompress_window_test";
        static char* argv[] = {name, nullptr};
        // The application object has to be in place before wxEntryStart, which would otherwise
        // create one of its own.
        wxApp::SetInstance(new wxApp);
        ready_ = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        ASSERT_TRUE(ready_) << "cannot start wxWidgets (is there a display?)";
        wxSetAssertHandler(RecordAssert);
    }
    void TearDown() override {
        if (ready_) wxEntryCleanup();
    }

private:
    bool ready_ = false;
};

// The call runs during static initialisation, before the tests start, and GoogleTest takes
// ownership of the object. The variable exists only so that the call can be made at namespace
// scope.
const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace
