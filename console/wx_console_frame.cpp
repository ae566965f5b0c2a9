// The console window: its frame, the view that paints the text, and the waits.
// SPDX-License-Identifier: MIT
#include "console/wx_console_frame.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "resources/ids.h"
#include "widgets/wx_dialog_builder.h"

namespace {

// Shows a run's output in a window and keeps that window painting while the run is busy. Text
// written on the window's own thread goes straight into the buffer; text from other threads waits
// in a queue under queueMutex_ until TakeQueued moves it over. Flush joins the steps: it empties
// the queue, tells the view if the buffer's version has changed, and lets pending events through.
// Keys and close requests travel the other way, from the frame to its console, until Close cuts
// that link. The waits run event loops of their own, which callbacks end through ScheduleExit.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kFontPoints = 10;

// Modifier and lock keys don't end the key wait, so pressing Shift or Alt on the way to another
// key leaves the console open.
bool IsModifierKey(int code) {
    switch (code) {
    case WXK_NONE:
    case WXK_SHIFT:
    case WXK_ALT:
    case WXK_CONTROL:
    case WXK_MENU:
    case WXK_WINDOWS_LEFT:
    case WXK_WINDOWS_RIGHT:
    case WXK_WINDOWS_MENU:
    case WXK_CAPITAL:
    case WXK_NUMLOCK:
    case WXK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The part of the screen that window is on which windows may take.
wxRect ScreenAreaOf(const wxWindow* window) {
    const int display = wxDisplay::GetFromWindow(window);
    return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

}  // namespace

wxPoint CentredOver(const wxRect& over, const wxSize& size, const wxRect& area) {
    wxPoint at(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
    // The title bar stays reachable: the top left corner is kept on the screen.
    at.x = std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x));
    at.y = std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y));
    return at;
}

// Paints the buffer's lines, wrapped at the window's width, from a top row that
// follows the end of the text unless the user scrolled away from it.
class ConsoleView : public wxWindow {
public:
    ConsoleView(wxWindow* parent, const ConsoleBuffer& buffer)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                   wxVSCROLL | wxALWAYS_SHOW_SB | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
          buffer_(buffer) {
        // The paint handler fills the whole area itself, so the system need not erase the
        // background first, which would flicker.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetBackgroundColour(*wxBLACK);
        font_ = wxFont(wxFontInfo(kFontPoints).Family(wxFONTFAMILY_TELETYPE));
        SetFont(font_);
        wxClientDC dc(this);
        dc.SetFont(font_);
        // Ten characters are measured and the width rounded, which evens out fractional widths: 83
        // pixels give 8 per character, 86 give 9. The lower bound of 1 keeps the later divisions
        // by charSize_ valid.
        const wxSize ten = dc.GetTextExtent("MMMMMMMMMM");
        charSize_ = wxSize(std::max(1, (ten.x + 5) / 10), std::max(1, static_cast<int>(dc.GetCharHeight())));
        for (int i = 0; i < 16; ++i) {
            const ConsoleRgb rgb = ConsolePaletteRgb(i);
            colours_[i] = wxColour(rgb.r, rgb.g, rgb.b);
        }
        Bind(wxEVT_PAINT, &ConsoleView::OnPaint, this);
        Bind(wxEVT_SIZE, &ConsoleView::OnSize, this);
        Bind(wxEVT_MOUSEWHEEL, &ConsoleView::OnWheel, this);
        Bind(wxEVT_KEY_DOWN, &ConsoleView::OnKeyDown, this);
        for (const auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                                wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                                wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
            Bind(type, &ConsoleView::OnScroll, this);
    }

    wxSize CharSize() const { return charSize_; }

    // The client size that shows columns x rows characters beside the scrollbar.
    wxSize ClientSizeFor(int columns, int rows) const {
        const int bar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
        return wxSize(columns * charSize_.x + bar, rows * charSize_.y);
    }

    // When following, it asks for a row past the end, which SetTopRow cuts back to the last full
    // page. Otherwise TopRow finds the row number the same top line has now, so reading further up
    // is not disturbed by new text.
    void ContentChanged() {
        SetTopRow(followBottom_ ? TotalRows() : TopRow());
        Refresh(false);
    }

    // At least one column and one row are reported even for a tiny window, since the wrapping
    // arithmetic divides by the column count.
    size_t Columns() const { return std::max(1, GetClientSize().x / charSize_.x); }
    size_t VisibleRows() const { return std::max(1, GetClientSize().y / charSize_.y); }

    // A line's characters, the colour of each, and its rows at a width.
    struct ShapedLine {
        std::u32string chars;
        std::vector<ConsoleColor> colours;
        std::vector<ConsoleRow> rows;
    };

    static ShapedLine Shape(const ConsoleLine& line, size_t columns) {
        ShapedLine shaped;
        for (const ConsoleRun& run : line.runs) {
            const std::u32string chars = DecodeConsoleText(run.text);
            shaped.chars += chars;
            shaped.colours.insert(shaped.colours.end(), chars.size(), run.color);
        }
        shaped.rows = WrapConsoleLine(shaped.chars, columns);
        return shaped;
    }

    // A line that fits is one row without looking at its text.
    static size_t RowsOf(const ConsoleLine& line, size_t columns) {
        return line.columns <= columns ? 1 : Shape(line, columns).rows.size();
    }

    // Every row's text as the window shows it now, for the tests.
    std::vector<std::string> RowTexts() const {
        std::vector<std::string> texts;
        const size_t columns = Columns();
        for (size_t i = 0; i < buffer_.LineCount(); ++i) {
            const ShapedLine shaped = Shape(buffer_.Line(i), columns);
            for (const ConsoleRow& row : shaped.rows) {
                wxString text;
                for (size_t k = row.begin; k < row.end; ++k) text += wxUniChar(static_cast<unsigned>(shaped.chars[k]));
                texts.push_back(text.utf8_string());
            }
        }
        return texts;
    }

    size_t TotalRows() const {
        const size_t columns = Columns();
        size_t rows = 0;
        for (size_t i = 0; i < buffer_.LineCount(); ++i) rows += RowsOf(buffer_.Line(i), columns);
        return rows;
    }

    // The buffer index of the top line and the row within it, kept valid as
    // old lines leave the buffer.
    std::pair<size_t, size_t> TopPosition() const {
        const uint64_t dropped = buffer_.DroppedLines();
        // The line that was on top has left the buffer, so the view falls back to the oldest one
        // remaining.
        if (topLine_ < dropped) return {0, 0};
        const size_t index = std::min<uint64_t>(topLine_ - dropped, buffer_.LineCount() - 1);
        const size_t rows = RowsOf(buffer_.Line(index), Columns());
        // A wider window can leave a line with fewer rows. A line of 100 columns has 3 rows at
        // width 40 but 2 at width 80, so a stored sub-row of 2 becomes 1.
        return {index, std::min(topSub_, rows - 1)};
    }

    size_t TopRow() const {
        const auto [index, sub] = TopPosition();
        const size_t columns = Columns();
        size_t row = sub;
        for (size_t i = 0; i < index; ++i) row += RowsOf(buffer_.Line(i), columns);
        return row;
    }

    // Scroll position, follow state and scrollbar are all set here, so they agree. With 100 rows
    // of which 25 are visible the last top row is 75; reaching it turns following on, and any row
    // above it turns following off. Text that fits the window always follows.
    void SetTopRow(size_t row) {
        const size_t columns = Columns();
        const size_t total = TotalRows();
        const size_t visible = VisibleRows();
        const size_t last = total > visible ? total - visible : 0;
        row = std::min(row, last);
        followBottom_ = row >= last;
        size_t before = 0;
        size_t index = 0;
        // Finds the line that holds the wanted row. For lines of 1, 3 and 1 rows, row 2 lies in
        // the second line, one row down. The loop stops at the last line at the latest, so index
        // stays valid.
        for (; index + 1 < buffer_.LineCount(); ++index) {
            const size_t rows = RowsOf(buffer_.Line(index), columns);
            if (before + rows > row) break;
            before += rows;
        }
        // The position is stored as a stable line number, so lines leaving the front of the buffer
        // don't shift what is on screen.
        topLine_ = buffer_.DroppedLines() + index;
        topSub_ = row - before;
        SetScrollbar(wxVERTICAL, static_cast<int>(row), static_cast<int>(visible), static_cast<int>(total));
    }

    void ScrollBy(long rows) {
        const long top = static_cast<long>(TopRow());
        // The sum is held at zero while still signed; a negative value turned into size_t would
        // become a huge row and jump to the end.
        SetTopRow(static_cast<size_t>(std::max(0L, top + rows)));
        Refresh(false);
    }

    // Columns x full rows of text the window shows.
    wxSize TextSize() const { return wxSize(static_cast<int>(Columns()), static_cast<int>(VisibleRows())); }

    void Render(wxDC& dc) const {
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        dc.SetFont(font_);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        // Where the DC draws through a graphics context, text goes to it
        // directly: the DC would lay out every piece a second time only to
        // track the area it covered. A font object per colour is made once.
        wxGraphicsContext* gc = dc.GetGraphicsContext();
        std::array<wxGraphicsFont, 16> gcFonts;
        int currentColor = -1;
        const auto drawText = [&](const wxString& text, int x, int y, int color) {
            if (color != currentColor) {
                if (!gc) {
                    dc.SetTextForeground(colours_[color]);
                } else {
                    if (gcFonts[color].IsNull()) gcFonts[color] = gc->CreateFont(font_, colours_[color]);
                    gc->SetFont(gcFonts[color]);
                }
                currentColor = color;
            }
            if (gc) gc->DrawText(text, x, y);
            else dc.DrawText(text, x, y);
        };

        const size_t columns = Columns();
        const size_t rowsToDraw = VisibleRows() + 1;  // the partly visible one too
        auto [index, firstRow] = TopPosition();
        size_t drawn = 0;
        for (; index < buffer_.LineCount() && drawn < rowsToDraw; ++index, firstRow = 0) {
            const ShapedLine line = Shape(buffer_.Line(index), columns);
            for (size_t r = firstRow; r < line.rows.size() && drawn < rowsToDraw; ++r, ++drawn) {
                const ConsoleRow& row = line.rows[r];
                const int y = static_cast<int>(drawn) * charSize_.y;
                // Each stretch of one colour in one piece; black on black is not drawn.
                for (size_t pos = row.begin; pos < row.end;) {
                    size_t next = pos + 1;
                    while (next < row.end && line.colours[next] == line.colours[pos]) ++next;
                    const int color = line.colours[pos] % 16;
                    if (color != 0) {
                        wxString piece;
                        piece.reserve(next - pos);
                        for (size_t k = pos; k < next; ++k) piece += wxUniChar(static_cast<unsigned>(line.chars[k]));
                        drawText(piece, static_cast<int>(pos - row.begin) * charSize_.x, y, color);
                    }
                    pos = next;
                }
            }
        }
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        Render(dc);
    }

    void OnSize(wxSizeEvent& event) {
        // A new width changes how lines wrap, so the top row and the scrollbar are worked out
        // afresh.
        ContentChanged();
        event.Skip();
    }

    // Scrollbar positions are wrapped rows, as SetTopRow set them, so a thumb position can be used
    // as a row directly.
    void OnScroll(wxScrollWinEvent& event) {
        const wxEventType type = event.GetEventType();
        const long page = static_cast<long>(VisibleRows());
        if (type == wxEVT_SCROLLWIN_TOP) SetTopRow(0);
        else if (type == wxEVT_SCROLLWIN_BOTTOM) SetTopRow(TotalRows());
        else if (type == wxEVT_SCROLLWIN_LINEUP) return ScrollBy(-1);
        else if (type == wxEVT_SCROLLWIN_LINEDOWN) return ScrollBy(1);
        else if (type == wxEVT_SCROLLWIN_PAGEUP) return ScrollBy(-page);
        else if (type == wxEVT_SCROLLWIN_PAGEDOWN) return ScrollBy(page);
        else SetTopRow(static_cast<size_t>(std::max(0, event.GetPosition())));
        Refresh(false);
    }

    void OnWheel(wxMouseEvent& event) {
        if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelDelta() == 0) return;
        const int steps = event.GetWheelRotation() / event.GetWheelDelta();
        // Turning the wheel forward gives a positive rotation and must move towards older text,
        // hence the minus sign: one step at 3 lines per action scrolls by -3.
        ScrollBy(-static_cast<long>(steps) * std::max(1, event.GetLinesPerAction()));
    }

    void OnKeyDown(wxKeyEvent& event) {
        const long page = static_cast<long>(VisibleRows());
        switch (event.GetKeyCode()) {
        case WXK_UP: ScrollBy(-1); break;
        case WXK_DOWN: ScrollBy(1); break;
        case WXK_PAGEUP: ScrollBy(-page); break;
        case WXK_PAGEDOWN: ScrollBy(page); break;
        case WXK_HOME: SetTopRow(0); Refresh(false); break;
        case WXK_END: SetTopRow(TotalRows()); Refresh(false); break;
        default: break;
        }
    }

    const ConsoleBuffer& buffer_;
    wxFont font_;
    wxSize charSize_;
    std::array<wxColour, 16> colours_;
    bool followBottom_ = true;
    uint64_t topLine_ = 0;  // numbered as DroppedLines() + index
    size_t topSub_ = 0;
};

// The frame routes keys and close requests to its console while one owns it.
class ConsoleFrame : public wxFrame {
public:
    ConsoleFrame(WxProcessingConsole* owner, const wxString& title)
        : wxFrame(nullptr, wxID_ANY, title), owner_(owner) {
        SetIcons(ResourceIconBundle(res::kAppIcon));
        SetBackgroundColour(*wxBLACK);
        view_ = new ConsoleView(this, owner->Buffer());
        stop_ = new wxButton(this, wxID_STOP, "Stop");
        stop_->Disable();
        stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (owner_) owner_->RequestStop();
        });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view_, 1, wxEXPAND);
        sizer->Add(stop_, 0, wxALIGN_RIGHT | wxALL, 4);
        SetSizer(sizer);
        const wxSize bar(0, stop_->GetBestSize().y + 8);
        SetClientSize(view_->ClientSizeFor(kDefaultColumns, kDefaultRows) + bar);
        SetMinClientSize(view_->ClientSizeFor(20, 4) + bar);
        Bind(wxEVT_CHAR_HOOK, &ConsoleFrame::OnCharHook, this);
        Bind(wxEVT_CLOSE_WINDOW, &ConsoleFrame::OnClose, this);
        Bind(wxEVT_SIZE, &ConsoleFrame::OnSize, this);
    }

    ~ConsoleFrame() override {
        // Reached with an owner only when the window goes without WxProcessingConsole::Close,
        // which calls Release first.
        if (owner_) owner_->OnFrameGone();
    }

    ConsoleView* View() const { return view_; }
    wxButton* Stop() const { return stop_; }
    void Release() { owner_ = nullptr; }

    // The scrollbar's width is only known for sure once the window has been
    // laid out, which may come later than Show; until the text area first
    // holds exactly columns x rows, every size change corrects the size.
    void FitTextArea(int columns, int rows) {
        fitTo_ = wxSize(columns * view_->CharSize().x, rows * view_->CharSize().y);
        Refit();
    }

private:
    void Refit() {
        if (fitTo_ == wxDefaultSize) return;
        // The difference between the wanted and the present text area is added to the frame's
        // size: a view 3 pixels too narrow makes the frame 3 wider. Each resulting size event may
        // bring another try.
        const wxSize have = view_->GetClientSize();
        // A screen too small for the size asked would refuse it for ever.
        if (have == fitTo_ || ++fitAttempts_ > 8) fitTo_ = wxDefaultSize;
        else SetClientSize(GetClientSize() + fitTo_ - have);
    }

    void OnSize(wxSizeEvent& event) {
        event.Skip();
        // Deferred until this event is finished, because the sizer lays out the view in the
        // default handling that Skip allows; measuring now could give the old size.
        if (fitTo_ != wxDefaultSize) CallAfter([this] { Refit(); });
    }

    // This hook sees keys before the focused view does. During the key wait they are all kept from
    // the view, so an arrow key ends the wait rather than scrolling.
    void OnCharHook(wxKeyEvent& event) {
        if (owner_ && owner_->IsWaitingForKey()) owner_->OnKey(event.GetKeyCode());
        else if (!owner_ || !owner_->OnRunKey(event.GetKeyCode())) event.Skip();  // lets the view scroll
    }

    void OnClose(wxCloseEvent& event) {
        if (!owner_) {
            Destroy();
            return;
        }
        // Closing counts as the awaited key; otherwise the run still needs the
        // window, and a forced close only hides it until the run closes it.
        const bool endedWait = owner_->OnCloseRequest();
        if (endedWait || !event.CanVeto()) Hide();
        // The veto keeps the frame object alive, as the console still refers to it and destroys it
        // in Close.
        if (event.CanVeto()) event.Veto();
    }

    WxProcessingConsole* owner_;
    ConsoleView* view_;
    wxButton* stop_;
    wxSize fitTo_ = wxDefaultSize;
    int fitAttempts_ = 0;
};

WxProcessingConsole::WxProcessingConsole(IPrompts* prompts) : prompts_(prompts) {}

WxProcessingConsole::~WxProcessingConsole() { Close(); }

void WxProcessingConsole::Open(const std::string& title) {
    Close();
    buffer_.Clear();
    {
        std::lock_guard lock(queueMutex_);
        queued_.clear();
        queuedColorSet_ = false;
    }
    buffer_.SetColor(7);
    stopRequested_ = false;
    title_ = title;

    // The window the run came from; under GTK the active window is the control
    // that has the focus (the button pressed), so its top-level window is taken.
    wxWindow* previous = wxGetActiveWindow();
    if (previous) previous = wxGetTopLevelParent(previous);
    if (!previous && wxTheApp) previous = wxTheApp->GetTopWindow();
    previousActive_ = previous;

    auto* frame = new ConsoleFrame(this, wxString::FromUTF8(title));
    frame_ = frame;
    view_ = frame->View();

    // Centred over the window the run came from, kept on that window's screen;
    // else where the system puts new windows.
    if (previous && previous->IsShownOnScreen()) frame->Move(CentredOver(previous->GetScreenRect(), frame->GetSize(),
                                                                          ScreenAreaOf(previous)));

    frame->Show();
    frame->FitTextArea(kDefaultColumns, kDefaultRows);
    frame->Raise();
    disabler_ = std::make_unique<wxWindowDisabler>(frame);
    view_->SetFocus();
    shownVersion_ = buffer_.Version();
    // The window comes up and shows its text at the next turn of the event
    // loop, within kRepaintInterval; the run need not wait for it.
    lastFlush_ = std::chrono::steady_clock::now();
}

void WxProcessingConsole::Close() {
    waitingForKey_ = false;
    if (waitLoop_) waitLoop_->ScheduleExit();
    // The other windows are enabled before the frame is hidden; while disabled they could not take
    // over the activation, and another program's window might come forward.
    disabler_.reset();
    if (frame_) {
        auto* frame = static_cast<ConsoleFrame*>(frame_.get());
        // Cuts the link back first, so the frame's later destruction does not call OnFrameGone on
        // this console.
        frame->Release();
        frame->Hide();
        frame->Destroy();
    }
    frame_ = nullptr;
    view_ = nullptr;
    if (wxWindow* previous = previousActive_.get(); previous && previous->IsShown()) previous->Raise();
    previousActive_ = nullptr;
}

void WxProcessingConsole::SetColor(ConsoleColor color) {
    if (OnOwnThread()) {
        buffer_.SetColor(color);
        return;
    }
    std::lock_guard lock(queueMutex_);
    queuedColor_ = color;
    // Marks a colour change that may have no text after it; TakeQueued would otherwise see only
    // the colours of queued pieces.
    queuedColorSet_ = true;
}

void WxProcessingConsole::Write(std::string_view text) {
    if (!OnOwnThread()) {
        std::lock_guard lock(queueMutex_);
        // Pieces of one colour in a row are kept as one.
        if (!queued_.empty() && queued_.back().color == queuedColor_) queued_.back().text.append(text);
        else queued_.push_back(ConsoleRun{queuedColor_, std::string(text)});
        return;
    }
    buffer_.Write(text);
    // Painting for every small write would slow the run, so text coming sooner than the interval
    // waits in the buffer for a later Flush.
    if (std::chrono::steady_clock::now() - lastFlush_ >= kRepaintInterval) Flush();
}

void WxProcessingConsole::TakeQueued() {
    std::vector<ConsoleRun> pieces;
    std::optional<ConsoleColor> color;
    {
        std::lock_guard lock(queueMutex_);
        // A title change costs a round trip to the window system; once a
        // second is often enough to follow a run, and the last one always shows.
        const auto now = std::chrono::steady_clock::now();
        if (progressChanged_ && frame_ && (!runningBeside_ || now - titleShown_ >= std::chrono::seconds(1))) {
            frame_->SetTitle(wxString::FromUTF8(title_ + " - " + progress_));
            progressChanged_ = false;
            titleShown_ = now;
        }
        // The swap keeps the lock short: the pieces go into the buffer after it is released, while
        // the worker can go on queueing.
        pieces.swap(queued_);
        if (queuedColorSet_) color = queuedColor_;
        queuedColorSet_ = false;
    }
    for (const ConsoleRun& piece : pieces) {
        buffer_.SetColor(piece.color);
        buffer_.Write(piece.text);
    }
    // Applied after the pieces, since each piece has set the buffer to its own colour.
    if (color) buffer_.SetColor(*color);
}

void WxProcessingConsole::RunBeside(const std::function<void()>& work) {
    // Work started from another thread, or without a window, gains nothing from a second thread
    // and runs in place.
    if (!OnOwnThread() || !frame_) {
        work();
        return;
    }
    // The Stop button and Esc work while the run does.
    runningBeside_ = true;
    auto* frame = static_cast<ConsoleFrame*>(frame_.get());
    frame->Stop()->Enable(!stopRequested_);
    // A destructor does the clean-up so that it also happens when the work throws or no thread can
    // be started. The frame is tested again because it may have gone in the meantime.
    struct Ended {
        WxProcessingConsole& console;
        ~Ended() {
            console.runningBeside_ = false;
            if (console.frame_) static_cast<ConsoleFrame*>(console.frame_.get())->Stop()->Disable();
        }
    } ended{*this};
    {
        // The work's writes take up the colour the console has now.
        std::lock_guard lock(queueMutex_);
        queuedColor_ = buffer_.Color();
        queuedColorSet_ = false;
    }
    std::exception_ptr failure;
    bool done = false;  // guarded by queueMutex_
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                // An exception leaving a thread function would end the program, so it is carried
                // over to the calling thread. Reading failure there needs no lock, as the join
                // comes first.
                failure = std::current_exception();
            }
            // done changes under the mutex the waiting loop holds while testing it, so the wake-up
            // can't fall between that test and the wait.
            std::lock_guard lock(queueMutex_);
            done = true;
            workEnded_.notify_one();
        });
    } catch (const std::system_error&) {
        work();  // no thread to be had: the work runs here and paints as it writes
        return;
    }
    std::unique_lock lock(queueMutex_);
    while (!done) {
        // Wakes when the work ends or after one repaint interval, whichever is first, so the
        // window stays live even if the work prints nothing.
        workEnded_.wait_for(lock, kRepaintInterval, [&] { return done; });
        // Flush takes the same mutex in TakeQueued, so holding it here would deadlock; releasing
        // it also lets the worker write during painting.
        lock.unlock();
        Flush();
        lock.lock();
    }
    lock.unlock();
    worker.join();
    // If the work finished before the loop's first test, the loop body never ran and this call
    // alone shows the output. It comes before the rethrow, so text written ahead of a failure is
    // still seen.
    Flush();
    if (failure) std::rethrow_exception(failure);
}

void WxProcessingConsole::Flush() {
    TakeQueued();
    if (view_ && buffer_.Version() != shownVersion_) {
        shownVersion_ = buffer_.Version();
        view_->ContentChanged();
    }
    HandleUiEvents();
    // Taken after the events are handled, so the interval counts from the end of painting and slow
    // painting still leaves time for the run.
    lastFlush_ = std::chrono::steady_clock::now();
}

void WxProcessingConsole::KeepAlive() {
    if (!OnOwnThread()) return;  // the own thread repaints by itself meanwhile
    if (std::chrono::steady_clock::now() - lastFlush_ >= kRepaintInterval) Flush();
}

void WxProcessingConsole::HandleUiEvents() {
    // A handler dispatched from here may write to the console and arrive at Flush again; the flag
    // stops that from nesting.
    if (yielding_ || !wxTheApp) return;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> temporary;
    // Declared after temporary so that it is destroyed first: the loop stops being the active one
    // before it is deleted.
    std::optional<wxEventLoopActivator> activate;
    if (!loop) {
        temporary = std::make_unique<wxGUIEventLoop>();
        loop = temporary.get();
        activate.emplace(loop);
    }
    if (loop->IsYielding()) return;
    // Paints, size changes and timers; clicks and keys too while a run goes on
    // beside the console (the other windows are disabled, so they reach only
    // the console and its Stop button). Otherwise they wait in the queue until
    // the console waits for a key or the run ends.
    yielding_ = true;
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_TIMER | (runningBeside_ ? wxEVT_CATEGORY_USER_INPUT : 0));
    yielding_ = false;
}

void WxProcessingConsole::Sleep(std::chrono::milliseconds duration) {
    Flush();
    if (duration.count() <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // Without an application object there are no events to serve, so a plain sleep is enough.
    if (!wxTheApp) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.ScheduleExit(); });
    // The loop may return a little early or be ended by something else, so the clock decides and
    // the timer is set again for what is left.
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        // Rounding up keeps a remainder such as 0.4 ms from becoming a zero wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        timer.StartOnce(static_cast<int>(std::max<int64_t>(1, left.count())));
        loop.Run();
    }
    timer.Stop();
}

void WxProcessingConsole::WaitForKey() {
    if (!frame_) return;
    Flush();
    // Cleared before the wait begins, so the end of an earlier wait doesn't count for this one.
    keyArrived_ = false;
    waitingForKey_ = true;
    frame_->Raise();
    if (view_) view_->SetFocus();
    wxGUIEventLoop loop;
    // Gives the key, close and frame-gone callbacks a way to end this loop. The pointer is reset
    // right after the wait, because the loop lives on this stack frame.
    waitLoop_ = &loop;
    while (!keyArrived_ && frame_) loop.Run();
    waitLoop_ = nullptr;
    waitingForKey_ = false;
}

void WxProcessingConsole::ShowProgress(const std::string& text) {
    {
        std::lock_guard lock(queueMutex_);
        // Only the newest text is kept; one that is replaced before TakeQueued runs is never
        // shown.
        progress_ = text;
        progressChanged_ = true;
    }
    // From another thread the title must wait for the next Flush, since only the window's thread
    // may touch it.
    if (OnOwnThread()) TakeQueued();
}

void WxProcessingConsole::RequestStop() {
    stopRequested_ = true;
    if (frame_) static_cast<ConsoleFrame*>(frame_.get())->Stop()->Disable();
}

wxWindow* WxProcessingConsole::StopButton() const {
    return frame_ ? static_cast<ConsoleFrame*>(frame_.get())->Stop() : nullptr;
}

// Returns true when the key is used up. Esc is used up during a run even if the question is
// declined or there are no prompts to ask it, and once a stop is requested it asks no more.
bool WxProcessingConsole::OnRunKey(int keyCode) {
    if (!runningBeside_ || keyCode != WXK_ESCAPE) return false;
    if (!stopRequested_ && prompts_ &&
        prompts_->Confirm("Stop the run?\nThe file in hand is left as it was before the run, "
                          "and the files after it are not touched."))
        RequestStop();
    return true;
}

void WxProcessingConsole::OnKey(int keyCode) {
    if (!waitingForKey_ || IsModifierKey(keyCode)) return;
    keyArrived_ = true;
    if (waitLoop_) waitLoop_->ScheduleExit();
}

// The result tells the frame whether the close ended a key wait, in which case it may hide at
// once.
bool WxProcessingConsole::OnCloseRequest() {
    if (!waitingForKey_) return false;
    keyArrived_ = true;
    if (waitLoop_) waitLoop_->ScheduleExit();
    return true;
}

// Called from the frame's destructor. Setting keyArrived_ lets a WaitForKey in progress return, as
// no key can come from a window that is gone.
void WxProcessingConsole::OnFrameGone() {
    view_ = nullptr;
    keyArrived_ = true;
    if (waitLoop_) waitLoop_->ScheduleExit();
}

wxFrame* WxProcessingConsole::Frame() const { return frame_.get(); }

wxWindow* WxProcessingConsole::View() const { return view_; }

wxSize WxProcessingConsole::TextSize() const { return view_ ? view_->TextSize() : wxSize(); }

wxImage WxProcessingConsole::Snapshot() const {
    if (!view_) return wxImage();
    const wxSize size = view_->GetClientSize();
    // A bitmap needs at least one pixel each way, even when the view has no area yet.
    wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
    {
        // The inner scope ends the device context before the conversion, so the bitmap is no
        // longer selected into it when its pixels are read.
        wxMemoryDC dc(bitmap);
        view_->Render(dc);
    }
    return bitmap.ConvertToImage();
}

std::vector<std::string> WxProcessingConsole::ShownRows() const {
    return view_ ? view_->RowTexts() : std::vector<std::string>();
}

std::string WxProcessingConsole::Title() const {
    return frame_ ? frame_->GetTitle().utf8_string() : std::string();
}
