// What the window tests share: pumping events, driving controls by id, finding
// the open modal dialog, and drawing a window into an image.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/toplevel.h>
#include <wx/window.h>

class FileListView;

namespace windowrig {

// Handles pending events for the given time.
void Pump(std::chrono::milliseconds duration = std::chrono::milliseconds(50));
// Handles events until done() holds or the timeout passes; returns done().
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

// The child of top with this id (searched through the whole tree).
wxWindow* Find(wxWindow* top, int id);

// Events as the controls send them when the user uses them; each is handled
// before the call returns (a handler that runs a modal dialog returns when it closes).
void ClickButton(wxWindow* top, int id);
void SetCheckBox(wxWindow* top, int id, bool on);  // sets the box, then reports the click
void ClickCheckBox(wxWindow* top, int id);         // toggles a two-state box, then reports
void ChooseMenu(wxWindow* frame, int command);  // a command id of the menu data
void PressKey(wxWindow* window, int keyCode);      // as the top-level window's key hook sees it
void Spin(wxWindow* top, int spinId, int delta);   // one arrow click
void SetEditText(wxWindow* top, int id, const std::string& text);
std::string TextOf(wxWindow* top, int id);

// A file list used as the user uses it: the left button pressed and let go at
// a point of its client area or in the middle of an item, keys pressed, text
// typed. modifiers: wxMOD_CONTROL, wxMOD_SHIFT or both.
void ClickListAt(FileListView* list, const wxPoint& point, int modifiers = 0);
void ClickListItem(FileListView* list, int index, int modifiers = 0);
void PressListKey(FileListView* list, int keyCode, int modifiers = 0);
void TypeInList(FileListView* list, const std::string& text);

// The modal dialog of type T that is open now, or nullptr.
template <class T>
T* OpenModal() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<T*>(w);
        if (dialog && dialog->IsModal())
            return dialog;
    }
    return nullptr;
}

// Runs script once a modal dialog of type T is open (retrying while events are
// handled); fails the test and closes whatever modal is open after a few seconds.
void WhenModalOpenBase(const std::function<wxDialog*()>& find,
                       const std::function<void(wxDialog*)>& script);
template <class T>
void WhenModalOpen(const std::function<void(T*)>& script) {
    WhenModalOpenBase([] { return static_cast<wxDialog*>(OpenModal<T>()); },
                      [script](wxDialog* d) { script(static_cast<T*>(d)); });
}

// Draws the window the way the toolkit draws it on screen: under GTK whatever
// covers it, on Windows as its own DC holds it, frame and menu bar included.
wxImage Render(wxWindow* top);
// Saves the image as <build>/screenshots/<name>.png and returns the path.
std::string SaveScreenshot(const wxImage& image, const std::string& name);
// How many pixels of the image inside rect have exactly this colour.
int CountPixels(const wxImage& image, const wxRect& rect, const wxColour& colour);
// A child's rectangle in the coordinates of top's drawing.
wxRect RectIn(wxWindow* top, wxWindow* child);

}  // namespace windowrig
