// The toolkit-free state of a list-view (items, selection, mark) and the rules the user selects by.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a list-view in list style holds, without the toolkit: item texts in
// order, which are selected, and the selection mark (anchor of the latest
// selection, or -1 for none).
struct ListViewModel {
    std::vector<std::string> items;
    std::vector<bool> selected;  // same length as items
    int selectionMark = -1;
    uint64_t version = 0;        // bumped on every change, so a view refreshes only when needed

    void Clear();
    void Append(const std::string& text);
    int Count() const { return static_cast<int>(items.size()); }
    // Selection as the user makes it: sets the item's state and the mark.
    void Select(int index, bool on);
};

// How a user's clicks and keys change a multiple-selection list-view, as a
// Windows list-view does it: which items are selected, the mark (the anchor a
// Shift selection runs from, -1 for none) and the focus (the item keys act
// on, -1 for none). Which item a key or a point leads to is the view's
// business; these rules take the item it found. Each operation returns whether
// the selection or the mark changed, so the view knows when to tell others.
struct ListSelection {
    std::vector<bool> selected;  // one per item
    int mark = -1;
    int focus = -1;

    int Count() const { return static_cast<int>(selected.size()); }
    bool IsSelected(int index) const;
    int SelectedCount() const;

    // A left click on an item, or beside the items for index -1.
    bool Click(int index, bool ctrl, bool shift);
    // A right click keeps a selected item's selection for its menu.
    bool RightClick(int index);
    // A navigation key brought the focus to target: alone it selects only the
    // target, Shift selects from the mark (Ctrl+Shift adds that to the rest),
    // Ctrl moves the focus and leaves the selection.
    bool MoveFocus(int target, bool shift, bool ctrl);
    // Ctrl+Space: toggles the focused item and marks it.
    bool ToggleFocused();
    // Ctrl+A: selects every item, and marks the focused one if nothing is marked.
    bool SelectAll();

private:
    bool SelectRange(int from, int to, bool keepOthers);
    bool SelectOnly(int index) { return SelectRange(index, index, false); }
    bool Toggle(int index);
    bool ClearSelection();
    bool SetMark(int index);
    // The item keys act on, kept within the items.
    int FocusedItem() const;
};
