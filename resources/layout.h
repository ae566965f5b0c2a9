// Dialog layouts, the menu and the string table as data, looked up by resource id.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

enum class ControlKind {
    PushButton,
    Label,
    OneLineList,         // a list box one line high that shows one string
    ListView,            // list style: one text per item, several selectable, no header, no sorting
    GroupBox,
    AutoCheckBox,
    ThreeStateCheckBox,  // only the program sets its state
    Edit,                // one line
    UpDown,              // step arrows bound to the control just before them
    Icon,
};

// Style bits, in the sense of the Windows control styles they stand for.
enum ControlStyle : unsigned {
    kDefaultButton = 1u << 0,  // the push button Enter presses
    kBorder = 1u << 1,         // drawn with a border
    kAutoHScroll = 1u << 2,    // an edit whose text scrolls sideways
    kNoSelfToggle = 1u << 3,   // a check box that keeps its state when clicked
};

// Position and size are in dialog units: a quarter of the font's average
// character width across, an eighth of its height down.
struct ControlSpec {
    int id;
    ControlKind kind;
    std::string text;
    int x, y, w, h;
    unsigned style = 0;
    int resource = 0;  // the icon of an Icon control
};

enum DialogStyle : unsigned {
    kSystemMenu = 1u << 0,   // caption with a close box
    kMinimizeBox = 1u << 1,
    kModalFrame = 1u << 2,
};

struct DialogSpec {
    int id;
    std::string caption;
    int w, h;             // dialog units
    std::string fontName;  // the font the layout was drawn for
    int fontSize;
    int menuId;           // 0 for none
    unsigned style;
    std::vector<ControlSpec> controls;  // in tab order
};

struct MenuItemSpec {
    int id;
    std::string text;
    bool check = false;  // a check item
};

struct PopupMenuSpec {
    std::string text;
    std::vector<MenuItemSpec> items;
};

struct MenuSpec {
    int id;
    std::vector<PopupMenuSpec> popups;
};

// nullptr for an unknown id.
const DialogSpec* FindDialog(int id);
const MenuSpec* FindMenu(int id);
const ControlSpec* FindControl(const DialogSpec& dialog, int controlId);

// The dialog's control just before controlId in tab order (an up-down's buddy),
// or nullptr when there is none.
const ControlSpec* ControlBefore(const DialogSpec& dialog, int controlId);

// A string of the string table; empty for an unknown id.
std::string ResourceString(int id);
