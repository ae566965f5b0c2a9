// Builds a window's controls from its layout data, sized for the desktop's font and theme.
// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "widgets/wx_column_list.h"
#include "resources/layout.h"

// The controls made for one layout. Each kind of control becomes:
//   PushButton -> wxButton (a button without text shows an "open" picture)
//   Label -> wxStaticText, exactly as large as its text, so a background colour
//            covers only the text cell
//   OneLineList -> a read-only one-line wxTextCtrl showing the list's one string
//   ListView -> FileListView (app/wx_column_list.h), with a simple border when
//            the layout asks for one and the theme's border otherwise
//   GroupBox -> wxStaticBox; the controls it frames are its siblings
//   AutoCheckBox, ThreeStateCheckBox -> wxCheckBox (the latter without a user
//            third state: only the program sets it)
//   Edit -> wxTextCtrl; UpDown -> wxSpinButton; Icon -> wxStaticBitmap
struct BuiltControls {
    std::map<int, wxWindow*> byId;  // controls with an id
    std::vector<wxWindow*> all;     // every control, in tab order
    wxSize clientSize;              // what the layout needs

    wxWindow* Get(int id) const;
    template <class T>
    T* As(int id) const {
        return dynamic_cast<T*>(Get(id));
    }
};

// Creates the controls of dialog as children of parent (a dialog, or the panel
// of a frame) and gives parent the client size the layout needs.
//
// Dialog units are turned into pixels with the parent's font. The layout was
// drawn for a smaller Windows font and tighter controls, so both axes are then
// stretched evenly until every button, label and check box gets at least its
// best size. Edits, step arrows and picture buttons, whose best width has little
// to do with the layout, get their width by widening the layout at their right
// edge: everything to the right moves over, whatever spans the edge grows.
BuiltControls BuildControls(wxWindow* parent, const DialogSpec& dialog);

// Places the controls of built (made by BuildControls for dialog) and gives
// parent the client size the layout needs; BuildControls does this once.
void LayoutControls(wxWindow* parent, const DialogSpec& dialog, BuiltControls& built);

// The inner margins of edits are known only once the toolkit has realised
// them, which happens when their window is first shown; the layout is done
// again then, before anything is drawn. parent is window or its panel.
void RelayoutWhenShown(wxTopLevelWindow* window, wxWindow* parent, const DialogSpec& dialog,
                       BuiltControls& built);

// Gives the focus to the first control in tab order that takes it, as a
// dialog does when it opens.
void FocusFirstTabStop(const BuiltControls& built);

// The toolkit's id of a menu command. Menu item ids stop at 0x7FFF here, so
// the commands above (32771, 32772) are folded into that range; ids below it
// are kept as they are.
constexpr int MenuItemId(int command) {
    return command & 0x7FFF;
}

// The icon of resource 129 in every size it has, for a window's icon.
wxIconBundle ResourceIconBundle(int resource);
// The largest image of the icon not larger than size (the smallest when none fits).
wxBitmap ResourceIconBitmap(int resource, int size);

// Frame styles for a layout's DialogStyle bits (caption, close box, minimise box).
long FrameStyleOf(const DialogSpec& dialog);

// A modal dialog made from a layout: its caption, frame and controls, centred on its owner, with the program's icon.
class LayoutDialog : public wxDialog {
public:
    LayoutDialog(wxWindow* owner, const DialogSpec& dialog);

    const BuiltControls& Controls() const { return controls_; }
    wxWindow* Control(int id) const { return controls_.Get(id); }

protected:
    BuiltControls controls_;
};
