// The console window under a real display: title, text, colours, waits and the disabled windows.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "console/wx_console_frame.h"
#include "platform/process.h"
#include "png_file.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool g_wxReady = false;

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "console_window_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        g_wxReady = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    void TearDown() override {
        if (g_wxReady) wxEntryCleanup();
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// Runs fn once after delay while a console waits; the timer lives until the test ends.
class Later {
public:
    Later(std::chrono::milliseconds delay, std::function<void()> fn) : fn_(std::move(fn)) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { fn_(); });
        timer_.StartOnce(static_cast<int>(delay.count()));
    }

private:
    std::function<void()> fn_;
    wxTimer timer_;
};

void PressKey(wxWindow* window, int code) {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = code;
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
}

class ConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_wxReady) GTEST_SKIP() << "no display";
        other_ = new wxFrame(nullptr, wxID_ANY, "Main window", wxDefaultPosition, wxSize(200, 120));
        other_->Show();
    }
    void TearDown() override {
        console_.Close();
        if (other_) other_->Destroy();
        if (g_wxReady) wxTheApp->ProcessIdle();  // lets the destroyed frames go
    }

    WxProcessingConsole console_;
    wxFrame* other_ = nullptr;
};

TEST_F(ConsoleWindow, OpensTitledFrameShowingTheTextAndDisablesTheOtherWindows) {
    console_.Open(kCompressConsoleTitle);
    ASSERT_NE(console_.Frame(), nullptr);
    EXPECT_TRUE(console_.Frame()->IsShown());
    EXPECT_EQ(console_.Title(), "Velmorantix Processing!!!!");
    // The window may be laid out after Open returns.
    for (auto start = Clock::now(); console_.TextSize() != wxSize(80, 25) && Clock::now() - start < 2s;)
        console_.Sleep(20ms);
    EXPECT_EQ(console_.TextSize(), wxSize(80, 25));
    EXPECT_FALSE(other_->IsEnabled());
    EXPECT_TRUE(console_.Frame()->IsEnabled());

    PrintBanner(console_);
    PrintStatusBlock(console_, res::Block::CompressSuccessful, {"0", "A.u"});
    const ConsoleBuffer& text = console_.Buffer();
    ASSERT_GE(text.LineCount(), 7u);
    EXPECT_EQ(text.LineText(2), "         *         Velmorantix.exe                *");
    const ConsoleLine& block = text.Line(6);
    ASSERT_EQ(block.runs.size(), 2u);
    EXPECT_EQ(block.runs[0].color, kColorStatus);
    EXPECT_EQ(block.runs[0].text, "COMPRESS SUCCESSFUL>");
    EXPECT_EQ(block.runs[1].color, kColorDetail);

    // The user cannot close it while the run goes on.
    EXPECT_FALSE(console_.Frame()->Close());
    EXPECT_TRUE(console_.Frame()->IsShown());

    console_.Close();
    EXPECT_EQ(console_.Frame(), nullptr);
    EXPECT_TRUE(other_->IsEnabled());

    // A second run gets a fresh window.
    console_.Open(kDecompressConsoleTitle);
    EXPECT_EQ(console_.Title(), "Unvelmorantix Processing!!!!");
    EXPECT_EQ(console_.Buffer().LineText(0), "");
}

// Where a console window goes over the window it came from, kept on the screen.
TEST(ConsolePlacement, CentredOverTheWindowAndKeptOnTheScreen) {
    const wxRect screen(0, 0, 1280, 1024);
    const struct {
        const char* name;
        wxRect over;
        wxSize size;
        wxPoint at;
    } cases[] = {
        {"larger than the window", {400, 300, 480, 380}, {660, 440}, {310, 270}},
        {"smaller than the window", {100, 100, 600, 500}, {200, 100}, {300, 300}},
        {"near the left and top edges", {0, 0, 300, 200}, {660, 440}, {0, 0}},
        {"near the right and bottom edges", {1100, 900, 300, 200}, {660, 440}, {620, 584}},
        {"larger than the screen", {0, 0, 300, 200}, {1400, 1100}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CentredOver(c.over, c.size, screen), c.at);
    }
}

// A line wider than the window goes on at a word's start: never "othe" on one row and "r 48" on the next.
TEST_F(ConsoleWindow, WrapsLongLinesBetweenWords) {
    console_.Open(kCompressConsoleTitle);
    for (auto start = Clock::now(); console_.TextSize() != wxSize(80, 25) && Clock::now() - start < 2s;)
        console_.Sleep(20ms);
    ASSERT_EQ(console_.TextSize(), wxSize(80, 25));
    const std::string line = "Skipped 2 of 50 files: both are already compressed and unchanged; "
                             "the other 48 were compressed in this run without a single failure.";
    console_.SetColor(kColorResting);
    console_.Write(line.substr(0, 70));
    console_.SetColor(kColorDetail);
    console_.Write(line.substr(70) + "\nnext\n");
    console_.Flush();
    const std::vector<std::string> rows = console_.ShownRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_LE(rows[0].size(), 80u);
    EXPECT_LE(rows[1].size(), 80u);
    EXPECT_EQ(rows[0] + " " + rows[1], line);
    EXPECT_EQ(rows[2], "next");
    if (const char* path = std::getenv("VX_CONSOLE_WRAP_SNAPSHOT")) windowrig::WritePng(console_.Snapshot(), path);
}

TEST_F(ConsoleWindow, SleepKeepsOtherWindowsLive) {
    int ticks = 0;
    int paints = 0;
    other_->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    wxTimer timer(other_);
    other_->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        other_->Refresh();
    });
    console_.Open(kCompressConsoleTitle);
    timer.Start(10);
    paints = 0;
    const auto start = Clock::now();
    console_.Sleep(100ms);
    const auto slept = Clock::now() - start;
    timer.Stop();
    EXPECT_GE(slept, 100ms);
    EXPECT_LT(slept, 1500ms);
    EXPECT_GE(ticks, 3);
    EXPECT_GE(paints, 1);
}

TEST_F(ConsoleWindow, StreamingTextRepaintsAFewTimesNotOncePerWrite) {
    console_.Open(kCompressConsoleTitle);
    int paints = 0;
    console_.View()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    int writes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 300ms) {
        ConsolePrint(console_, "tool output line %d\n", writes++);
        console_.KeepAlive();
    }
    EXPECT_GT(writes, 1000);
    EXPECT_GE(paints, 1);
    EXPECT_LT(paints, writes / 10);

    // It follows the end of the text, unless the user scrolled up.
    wxWindow* view = console_.View();
    console_.Flush();
    EXPECT_EQ(view->GetScrollPos(wxVERTICAL) + view->GetScrollThumb(wxVERTICAL), view->GetScrollRange(wxVERTICAL));
    wxScrollWinEvent top(wxEVT_SCROLLWIN_TOP, 0, wxVERTICAL);
    view->GetEventHandler()->ProcessEvent(top);
    console_.Write("more\n");
    console_.Flush();
    EXPECT_EQ(view->GetScrollPos(wxVERTICAL), 0);
}

// The work runs on a thread of its own; the window shows its text while it
// still runs, in order and in its colours, and keeps repainting meanwhile.
TEST_F(ConsoleWindow, WorkRunsBesideTheWindowWhichShowsItsTextMeanwhile) {
    console_.Open(kCompressConsoleTitle);
    SetConsoleColor(console_, kColorResting);
    std::atomic<bool> firstLineShown{false};
    wxTimer timer(other_);
    other_->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (console_.Buffer().LineCount() > 1 && console_.Buffer().LineText(0) == "first") firstLineShown = true;
    });
    timer.Start(10);
    std::thread::id workThread;
    bool shownWhileWorking = false;
    console_.RunBeside([&] {
        workThread = std::this_thread::get_id();
        SetConsoleColor(console_, kColorStatus);
        ConsolePrint(console_, "first");
        SetConsoleColor(console_, kColorDetail);
        ConsolePrint(console_, "\n");
        SetConsoleColor(console_, kColorResting);
        for (auto start = Clock::now(); !firstLineShown && Clock::now() - start < 5s;) {
            console_.KeepAlive();
            std::this_thread::sleep_for(1ms);
        }
        shownWhileWorking = firstLineShown;
        for (int i = 0; i < 100; ++i) ConsolePrint(console_, "line %d\n", i);
        SetConsoleColor(console_, kColorFailure);
    });
    timer.Stop();
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(shownWhileWorking);

    const ConsoleBuffer& text = console_.Buffer();
    ASSERT_EQ(text.LineCount(), 102u);
    ASSERT_EQ(text.Line(0).runs.size(), 1u);
    EXPECT_EQ(text.Line(0).runs[0].color, kColorStatus);
    EXPECT_EQ(text.LineText(1), "line 0");
    EXPECT_EQ(text.Line(1).runs[0].color, kColorResting);
    EXPECT_EQ(text.LineText(100), "line 99");
    // The colour the work left is the console's from then on.
    EXPECT_EQ(text.Color(), kColorFailure);

    // What the work throws reaches the caller once the work has ended.
    EXPECT_THROW(console_.RunBeside([] { throw std::runtime_error("broken"); }), std::runtime_error);
}

TEST_F(ConsoleWindow, WaitForKeyEndsOnAKeyButNotOnAModifier) {
    console_.Open(kCompressConsoleTitle);
    wxFrame* frame = console_.Frame();
    bool waitingAfterShift = false;
    bool timedOut = false;
    Later shift(30ms, [&] { PressKey(frame, WXK_SHIFT); });
    Later check(60ms, [&] { waitingAfterShift = console_.IsWaitingForKey(); });
    Later key(90ms, [&] { PressKey(frame, 'Q'); });
    Later rescue(3s, [&] {
        timedOut = true;
        console_.Close();
    });
    KeyWaitEnding(console_);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(waitingAfterShift);
    EXPECT_FALSE(console_.IsWaitingForKey());
    EXPECT_NE(console_.Frame(), nullptr);  // closing is the run's last step
}

TEST_F(ConsoleWindow, ClosingTheWindowCountsAsTheKey) {
    console_.Open(kCompressConsoleTitle);
    wxFrame* frame = console_.Frame();
    bool timedOut = false;
    Later close(30ms, [&] { frame->Close(); });
    Later rescue(3s, [&] {
        timedOut = true;
        console_.Close();
    });
    console_.WaitForKey();
    EXPECT_FALSE(timedOut);
    ASSERT_NE(console_.Frame(), nullptr);
    EXPECT_FALSE(console_.Frame()->IsShown());
    console_.Close();
    EXPECT_TRUE(other_->IsEnabled());
}

// Looks for the brightest pixel in a row of text and checks it has the
// palette colour's hue: glyph edges blend the colour with the black background.
wxColour BrightestIn(const wxImage& image, int top, int height, int width) {
    int best = -1;
    wxColour colour(0, 0, 0);
    for (int y = top; y < top + height && y < image.GetHeight(); ++y)
        for (int x = 0; x < width && x < image.GetWidth(); ++x) {
            const int sum = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y);
            if (sum > best) {
                best = sum;
                colour = wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
            }
        }
    return colour;
}

TEST_F(ConsoleWindow, DrawsEachColourOnBlack) {
    console_.Open(kCompressConsoleTitle);
    const ConsoleColor colours[] = {13, 14, 0, 9, 15, 12, 10, 7};
    for (ConsoleColor c : colours) {
        console_.SetColor(c);
        console_.Write("MMMMMMMMMMMMMMMM\n");
    }
    console_.Flush();
    const wxImage image = console_.Snapshot();
    ASSERT_TRUE(image.IsOk());
    if (const char* path = std::getenv("VX_CONSOLE_SNAPSHOT")) windowrig::WritePng(image, path);

    const wxSize cells = console_.TextSize();
    const int rowHeight = image.GetHeight() / cells.y;
    const int textWidth = image.GetWidth() * 16 / cells.x;
    for (size_t row = 0; row < std::size(colours); ++row) {
        SCOPED_TRACE(row);
        const ConsoleRgb want = ConsolePaletteRgb(colours[row]);
        const wxColour got = BrightestIn(image, static_cast<int>(row) * rowHeight, rowHeight, textWidth);
        const int wantMax = std::max({want.r, want.g, want.b});
        if (colours[row] == 0) {
            EXPECT_EQ(got, wxColour(0, 0, 0));  // colour 0 is the background's: hidden text stays invisible
            continue;
        }
        const int gotMax = std::max({got.Red(), got.Green(), got.Blue()});
        ASSERT_GT(gotMax, wantMax * 3 / 4) << got.GetAsString().utf8_string();
        // Same hue: each channel scaled from the palette colour alike.
        EXPECT_NEAR(got.Red() * wantMax, want.r * gotMax, 40 * wantMax);
        EXPECT_NEAR(got.Green() * wantMax, want.g * gotMax, 40 * wantMax);
        EXPECT_NEAR(got.Blue() * wantMax, want.b * gotMax, 40 * wantMax);
    }
    // Beyond the text, only background.
    EXPECT_EQ(BrightestIn(image, static_cast<int>(std::size(colours)) * rowHeight, rowHeight * 3, image.GetWidth() - 30),
              wxColour(0, 0, 0));
}

}  // namespace

namespace {

// A click of the left button as the user makes it: real X input from xdotool,
// or on Windows the system's own input, which Wine takes as its own too.
void ClickOnScreen(const wxPoint& point) {
#ifdef _WIN32
    wxUIActionSimulator input;
    input.MouseMove(point);
    input.MouseClick();
#else
    std::string out;
    platform::RunAndCollect({"xdotool", "mousemove", std::to_string(point.x), std::to_string(point.y), "click", "1"},
                            &out);
#endif
}

// Work beside the console that waits until the run is asked to stop (or 5 s).
void WaitForStop(IConsole& console) {
    for (auto start = Clock::now(); !console.StopRequested() && Clock::now() - start < 5s;) {
        console.KeepAlive();
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace

// The console comes up centred over the window the run came from, not over the
// button that started it, and carries the program's icon.
TEST_F(ConsoleWindow, OpensCentredOverTheWindowItCameFromWithTheProgramsIcon) {
    other_->SetSize(wxRect(350, 300, 500, 400));
    // The run starts from a button of the window, which the click gives the focus.
    auto* compress = new wxButton(other_, wxID_ANY, "Compress", wxPoint(380, 330), wxSize(110, 30));
    other_->Raise();
    console_.Sleep(100ms);
    ClickOnScreen(compress->GetScreenRect().GetPosition() + compress->GetSize() / 2);
    for (auto start = Clock::now(); wxWindow::FindFocus() != compress && Clock::now() - start < 2s;)
        console_.Sleep(20ms);
    console_.Open(kCompressConsoleTitle);
    for (auto start = Clock::now(); console_.TextSize() != wxSize(80, 25) && Clock::now() - start < 2s;)
        console_.Sleep(20ms);
    const wxRect over = other_->GetScreenRect();
    const wxRect shown = console_.Frame()->GetScreenRect();
    const wxPoint want = over.GetPosition() + over.GetSize() / 2, got = shown.GetPosition() + shown.GetSize() / 2;
    // Within half a scrollbar: the text area's last size correction comes after the move.
    EXPECT_NEAR(got.x, want.x, 16) << "console at " << shown.x << "," << shown.y << " over " << over.x << "," << over.y;
    EXPECT_NEAR(got.y, want.y, 16);
    const wxIconBundle icons = console_.Frame()->GetIcons();
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE).IsOk());
    }
}

// A real click on the Stop button, while the work runs, asks it to stop; the
// title shows the progress after its own text.
TEST_F(ConsoleWindow, StopButtonClickedDuringTheWorkStopsIt) {
    console_.Open(kCompressConsoleTitle);
    for (auto start = Clock::now(); console_.TextSize() != wxSize(80, 25) && Clock::now() - start < 2s;)
        console_.Sleep(20ms);
    wxWindow* stop = console_.StopButton();
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->IsEnabled()) << "no run, nothing to stop";
    bool enabledDuringWork = false;
    Later click(200ms, [&] {
        enabledDuringWork = stop->IsEnabled();
        ClickOnScreen(stop->GetScreenRect().GetPosition() + stop->GetSize() / 2);
    });
    console_.RunBeside([&] {
        console_.ShowProgress("1 of 3 - 0:02 left");
        WaitForStop(console_);
    });
    EXPECT_TRUE(enabledDuringWork);
    EXPECT_TRUE(console_.StopRequested());
    EXPECT_FALSE(stop->IsEnabled());
    EXPECT_EQ(console_.Title(), std::string(kCompressConsoleTitle) + " - 1 of 3 - 0:02 left");
}

TEST_F(ConsoleWindow, EscAsksBeforeStoppingAndOtherKeysDoNot) {
    testsupport::ScriptedPrompts prompts;
    prompts.confirmAnswers = {false, true};
    WxProcessingConsole console(&prompts);
    console.Open(kCompressConsoleTitle);
    wxFrame* frame = console.Frame();
    bool stoppedAfterNo = true;
    Later key(30ms, [&] { PressKey(frame, 'Q'); });
    Later no(60ms, [&] { PressKey(frame, WXK_ESCAPE); });
    Later check(90ms, [&] { stoppedAfterNo = console.StopRequested(); });
    Later yes(120ms, [&] { PressKey(frame, WXK_ESCAPE); });
    console.RunBeside([&] { WaitForStop(console); });
    EXPECT_FALSE(stoppedAfterNo);
    EXPECT_TRUE(console.StopRequested());
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[0],
              "Stop the run?\nThe file in hand is left as it was before the run, and the files after it are not touched.");
    console.Close();
}
