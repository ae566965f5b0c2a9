// What the window tests share: pumping events, driving controls by id, finding
// the open modal dialog, and drawing a window into an image.
// SPDX-License-Identifier: MIT
#include "window_rig.h"

#include "png_file.h"
#include "widgets/wx_dialog_builder.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace windowrig {

// Drives windows from inside the test process by building toolkit events and handing them straight
// to the controls' handlers, without real mouse or keyboard input. A modal dialog blocks its
// caller, so a script for it is queued beforehand and retries from the event queue until the
// dialog is up; a timer then ends a dialog the script leaves open. For checks on looks, Render
// draws a window into an image, RectIn gives a child's place in that image, and CountPixels counts
// a colour there.
void Pump(std::chrono::milliseconds duration) {
    // The condition never holds, so the full duration passes.
    PumpUntil([] { return false; }, duration);
}

// Events are handled and done() is asked before the clock is read, so even a timeout of zero gives
// one full pass.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Delivers queued events such as CallAfter calls; wxYield then handles what the window
        // system has sent.
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A missing control fails the test but does not stop it: the null pointer goes back to the caller,
// which has to check it.
wxWindow* Find(wxWindow* top, int id) {
    wxWindow* w = top->FindWindow(id);
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
}

namespace {

// Handlers run before this returns, so the event can live on the caller's stack.
void Send(wxWindow* control, wxEvent& event) {
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

}  // namespace

void ClickButton(wxWindow* top, int id) {
    wxWindow* button = Find(top, id);
    if (!button)
        return;
    wxCommandEvent event(wxEVT_BUTTON, id);
    Send(button, event);
}

void SetCheckBox(wxWindow* top, int id, bool on) {
    auto* box = dynamic_cast<wxCheckBox*>(Find(top, id));
    // ASSERT leaves only this helper; the calling script goes on.
    ASSERT_NE(box, nullptr);
    // SetValue changes the box without sending an event, so the click is reported separately
    // below. The value comes first because a handler may read the box instead of the event.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(on ? 1 : 0);
    Send(box, event);
}

void ClickCheckBox(wxWindow* top, int id) {
    auto* box = dynamic_cast<wxCheckBox*>(Find(top, id));
    ASSERT_NE(box, nullptr);
    SetCheckBox(top, id, !box->GetValue());
}

void ChooseMenu(wxWindow* frame, int command) {
    wxCommandEvent event(wxEVT_MENU, MenuItemId(command));
    Send(frame, event);
}

void PressKey(wxWindow* window, int keyCode) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    // The window may be any child; the key goes to the dialog or frame that holds it.
    Send(wxGetTopLevelParent(window), event);
}

void Spin(wxWindow* top, int spinId, int delta) {
    auto* spin = dynamic_cast<wxSpinButton*>(Find(top, spinId));
    ASSERT_NE(spin, nullptr);
    wxSpinEvent event(delta > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, spinId);
    // Reports the position the click would lead to, without moving the button or applying its
    // range. With a value of 5 and a delta of -1, the handler gets a down event at 4.
    event.SetPosition(spin->GetValue() + delta);
    Send(spin, event);
}

void ClickListAt(FileListView* list, const wxPoint& point, int modifiers) {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetPosition(point);
        // The button counts as down during the press and as up in the release event.
        event.SetLeftDown(type == wxEVT_LEFT_DOWN);
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        Send(list, event);
    }
}

void ClickListItem(FileListView* list, int index, int modifiers) {
    const wxRect item = list->GetItemRect(index);
    ASSERT_FALSE(item.IsEmpty()) << "no item " << index;
    // Two pixels in from the left edge and halfway down: an item at (0, 20) of height 16 is
    // clicked at (2, 28).
    ClickListAt(list, wxPoint(item.x + 2, item.y + item.height / 2), modifiers);
}

// Sends the key-down event alone; no character event follows, unlike in TypeInList.
void PressListKey(FileListView* list, int keyCode, int modifiers) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
    event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
    Send(list, event);
}

void TypeInList(FileListView* list, const std::string& text) {
    // What the toolkit sends for a key the list leaves alone when it goes down.
    for (char c : text) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        // Key-down events carry the capital letter's code, so 'a' goes as 65, while the character
        // event below keeps the case. The cast matters because toupper is undefined for negative
        // values.
        down.m_keyCode = std::toupper(static_cast<unsigned char>(c));
        down.SetEventObject(list);
        // True means a handler took the key, and then no character event follows.
        if (list->ProcessWindowEvent(down))
            continue;
        wxKeyEvent typed(wxEVT_CHAR);
        typed.m_keyCode = c;
        typed.m_uniChar = static_cast<wxChar>(c);
        Send(list, typed);
    }
}

void SetEditText(wxWindow* top, int id, const std::string& text) {
    auto* edit = dynamic_cast<wxTextCtrl*>(Find(top, id));
    ASSERT_NE(edit, nullptr);
    // SetValue on a text control sends the text event itself, so none is built here.
    edit->SetValue(wxString::FromUTF8(text));
}

std::string TextOf(wxWindow* top, int id) {
    auto* edit = dynamic_cast<wxTextCtrl*>(Find(top, id));
    // A control that exists but is not a text control gives an empty string without failing the
    // test.
    return edit ? edit->GetValue().utf8_string() : std::string();
}

namespace {

// Ends a dialog that a script left open, so a broken script fails its test
// instead of hanging the run. It goes with the dialog.
void GuardAgainstStaying(wxDialog* dialog) {
    auto* timer = new wxTimer;
    timer->Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        ADD_FAILURE() << "the script left the dialog open";
        // EndModal is only valid while the dialog is modal.
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    });
    dialog->Bind(wxEVT_DESTROY, [dialog, timer](wxWindowDestroyEvent& event) {
        // Destroy events from child controls also travel up to the dialog. Without this check the
        // first child destroyed would delete the timer too early.
        if (event.GetEventObject() == dialog)
            delete timer;
        event.Skip();
    });
    timer->StartOnce(5000);
}

// Makes one try and queues the next, so it returns at once. The deadline is passed on unchanged,
// which bounds the whole chain of tries.
void Attempt(std::function<wxDialog*()> find, std::function<void(wxDialog*)> script,
             std::chrono::steady_clock::time_point deadline) {
    // The callback runs after this function has returned, often inside the dialog's own modal
    // loop, so it captures copies.
    wxTheApp->CallAfter([find, script, deadline] {
        if (wxDialog* dialog = find()) {
            // The guard starts before the script, so it also covers a script that blocks in a
            // nested dialog.
            GuardAgainstStaying(dialog);
            script(dialog);
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the expected modal dialog did not open";
            // Ends whatever modal dialog did open, since the test would otherwise stay blocked in
            // it.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* open = dynamic_cast<wxDialog*>(w); open && open->IsModal())
                    open->EndModal(wxID_CANCEL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Attempt(find, script, deadline);
    });
}

}  // namespace

void WhenModalOpenBase(const std::function<wxDialog*()>& find,
                       const std::function<void(wxDialog*)>& script) {
    // The five seconds count from this call, so the dialog should be opened right after it.
    Attempt(find, script, std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

#ifdef __WXGTK__

namespace {

// GTK draws a widget tree into any cairo surface; the functions are looked up
// in the running program (the toolkit is loaded already), so the tests need
// neither GTK's headers nor a link of their own against it.
template <class Fn>
Fn Lookup(const char* name) {
    void* symbol = dlsym(RTLD_DEFAULT, name);
    if (!symbol)
        ADD_FAILURE() << "cannot find " << name;
    // Nothing checks Fn against the real function, so the signature given must match the C
    // declaration exactly.
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

wxImage Render(wxWindow* top) {
    constexpr int kCairoFormatRgb24 = 1;
    // Being static, each lookup happens once per run.
    static const auto allocatedWidth = Lookup<int (*)(void*)>("gtk_widget_get_allocated_width");
    static const auto allocatedHeight = Lookup<int (*)(void*)>("gtk_widget_get_allocated_height");
    static const auto draw = Lookup<void (*)(void*, void*)>("gtk_widget_draw");
    static const auto createSurface = Lookup<void* (*)(int, int, int)>("cairo_image_surface_create");
    static const auto createContext = Lookup<void* (*)(void*)>("cairo_create");
    static const auto destroyContext = Lookup<void (*)(void*)>("cairo_destroy");
    static const auto flush = Lookup<void (*)(void*)>("cairo_surface_flush");
    static const auto dataOf = Lookup<unsigned char* (*)(void*)>("cairo_image_surface_get_data");
    static const auto strideOf = Lookup<int (*)(void*)>("cairo_image_surface_get_stride");
    static const auto destroySurface = Lookup<void (*)(void*)>("cairo_surface_destroy");

    // Lets pending layout and size changes finish before the widget's size is read.
    Pump();
    void* widget = top->GetHandle();
    const int width = allocatedWidth(widget), height = allocatedHeight(widget);
    void* surface = createSurface(kCairoFormatRgb24, width, height);
    void* context = createContext(surface);
    draw(widget, context);
    destroyContext(context);
    // Cairo requires a flush before the surface's memory is read directly.
    flush(surface);

    wxImage image(width, height);
    const unsigned char* data = dataOf(surface);
    // A row may be padded, so rows are stepped by the stride and not by width * 4.
    const int stride = strideOf(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            // Each pixel is a 32-bit number in the machine's byte order with the top byte unused:
            // 0x00FF8040 gives red 255, green 128, blue 64.
            std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
            image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    // The pixel data belongs to the surface, so this comes after the copying.
    destroySurface(surface);
    return image;
}

#else

// The window's own DC covers its frame and menu bar too, from the window's
// top-left corner as RectIn counts, and gives back what the window drew.
wxImage Render(wxWindow* top) {
    Pump();
    // Repaints any invalid area now, so that the copy doesn't pick up old contents.
    top->Update();
    const wxSize size = top->GetSize();
    wxBitmap bitmap(size, 24);
    {
        // The inner scope destroys the memory DC, which releases the bitmap before it is
        // converted.
        wxWindowDC window(top);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &window, 0, 0);
    }
    return bitmap.ConvertToImage();
}

#endif

std::string SaveScreenshot(const wxImage& image, const std::string& name) {
    const wxString folder = VX_SCREENSHOT_DIR;
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString path = folder + "/" + wxString::FromUTF8(name) + ".png";
    // A failed write is recorded as a test failure, yet the path is still returned.
    EXPECT_TRUE(WritePng(image, path.utf8_string())) << path;
    return path.utf8_string();
}

int CountPixels(const wxImage& image, const wxRect& rect, const wxColour& colour) {
    int count = 0;
    // Clipping keeps the pixel reads inside the image: columns 90 to 109 of an image 100 wide
    // become 90 to 99. With no overlap the loops don't run and the count is 0.
    const wxRect inside = rect.Intersect(wxRect(image.GetSize()));
    for (int y = inside.GetTop(); y <= inside.GetBottom(); ++y)
        for (int x = inside.GetLeft(); x <= inside.GetRight(); ++x)
            if (image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                image.GetBlue(x, y) == colour.Blue())
                ++count;
    return count;
}

wxRect RectIn(wxWindow* top, wxWindow* child) {
    // The drawing of a top-level window starts at its client area's origin
    // less the menu bar, which GTK draws inside the window; on Windows at the
    // frame's outer corner. Either way that is the window's screen position.
    const wxPoint origin = top->GetScreenPosition();
    // A child at screen point (130, 250) in a window at (100, 200) gets the corner (30, 50).
    return wxRect(child->GetScreenPosition() - origin, child->GetSize());
}

}  // namespace windowrig
