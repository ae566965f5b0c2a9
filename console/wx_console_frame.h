// The processing console as a window of the program: a black frame of coloured text.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/weakref.h>

#include "console/console.h"
#include "console/console_buffer.h"
#include "shell/prompts.h"

// Where a window of size goes to stand centred over the rectangle over, moved
// into area (the screen's) where it would stand out of it.
wxPoint CentredOver(const wxRect& over, const wxSize& size, const wxRect& area);

class wxEventLoopBase;
class wxFrame;
class wxWindow;
class wxWindowDisabler;
class ConsoleFrame;
class ConsoleView;

// Open creates the window and, until Close, keeps every other top-level window
// of the program from taking input (they still repaint). Text shows as it is
// written: a Write repaints at most every kRepaintInterval, so a flood of
// output costs few repaints, and whatever came since shows at the next Write,
// KeepAlive or wait.
//
// RunBeside runs the work on a thread of its own while this thread paints
// what it writes every kRepaintInterval; writes from any thread but the one
// that made the console are queued and show at the next repaint.
//
// Waiting keeps the program live: Sleep and WaitForKey run a nested event loop,
// KeepAlive handles pending paint and timer events but no user input. A key
// press in the console, or closing the console window, ends WaitForKey; keys
// pressed at other times are ignored, and the window cannot be closed by the
// user while the run goes on.
//
// While work runs beside it, the window's Stop button (or Esc, once the person
// said Yes to the question) asks the run to stop; ShowProgress puts how far
// the run is after the window's title.
class WxProcessingConsole : public IConsole {
public:
    // prompts asks whether Esc is to stop the run; without them Esc does nothing.
    explicit WxProcessingConsole(IPrompts* prompts = nullptr);
    ~WxProcessingConsole() override;
    WxProcessingConsole(const WxProcessingConsole&) = delete;
    WxProcessingConsole& operator=(const WxProcessingConsole&) = delete;

    void Open(const std::string& title) override;
    void Close() override;
    void SetColor(ConsoleColor color) override;
    void Write(std::string_view text) override;
    void Sleep(std::chrono::milliseconds duration) override;
    void WaitForKey() override;
    void KeepAlive() override;
    void RunBeside(const std::function<void()>& work) override;
    bool StopRequested() const override { return stopRequested_; }
    void ShowProgress(const std::string& text) override;

    // What the Stop button does; Esc asks first.
    void RequestStop();
    // The Stop button while the window is open, else null.
    wxWindow* StopButton() const;

    // Shows what was written so far at once, without waiting for the throttle.
    void Flush();

    // The console window while open, else null; its title; its text.
    wxFrame* Frame() const;
    wxWindow* View() const;
    std::string Title() const;
    const ConsoleBuffer& Buffer() const { return buffer_; }
    bool IsWaitingForKey() const { return waitingForKey_; }
    // Columns x rows of text the window has room for (80 x 25 when opened).
    wxSize TextSize() const;
    // The text area drawn into an image the way it is painted on screen.
    wxImage Snapshot() const;
    // The text of every row as the window wraps the lines at its width now.
    std::vector<std::string> ShownRows() const;

    // Least time between two repaints while text streams in, and between two
    // turns of the event loop during a run. Each repaint is a full frame of
    // text (several ms under Xvfb), so this keeps a run of many quick tool
    // calls from spending its time painting, while text still shows within
    // about a tenth of a second and the other windows repaint as often.
    static constexpr std::chrono::milliseconds kRepaintInterval{100};

private:
    friend class ConsoleFrame;
    void OnKey(int keyCode);
    // A key while work runs beside the console; true when it was taken.
    bool OnRunKey(int keyCode);
    // Returns whether the close counted as the key press that ends a wait.
    bool OnCloseRequest();
    // The window went without Close (the program is ending).
    void OnFrameGone();
    void HandleUiEvents();
    bool OnOwnThread() const { return std::this_thread::get_id() == ownThread_; }
    // Moves what other threads wrote into the buffer.
    void TakeQueued();

    ConsoleBuffer buffer_;
    const std::thread::id ownThread_ = std::this_thread::get_id();
    // Text written by other threads, in order, with the colour each piece had.
    std::mutex queueMutex_;
    std::condition_variable workEnded_;
    std::vector<ConsoleRun> queued_;
    ConsoleColor queuedColor_ = 7;
    bool queuedColorSet_ = false;
    wxWeakRef<wxFrame> frame_;
    ConsoleView* view_ = nullptr;
    wxWeakRef<wxWindow> previousActive_;
    std::unique_ptr<wxWindowDisabler> disabler_;
    std::chrono::steady_clock::time_point lastFlush_{};
    uint64_t shownVersion_ = 0;
    bool waitingForKey_ = false;
    bool keyArrived_ = false;
    bool yielding_ = false;
    wxEventLoopBase* waitLoop_ = nullptr;
    IPrompts* prompts_;
    std::atomic<bool> stopRequested_{false};
    bool runningBeside_ = false;
    std::string title_;
    std::string progress_;  // under queueMutex_
    bool progressChanged_ = false;
    std::chrono::steady_clock::time_point titleShown_{};
};
