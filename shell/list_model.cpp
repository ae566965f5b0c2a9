// Changes to a list-view's state, which bump its version, and the rules of its selection.
// SPDX-License-Identifier: MIT
#include "shell/list_model.h"

#include <algorithm>

// Keeps the state of a list-view and applies clicks and keys to it. ListViewModel raises its
// version with each change, whereas ListSelection returns whether the selection or the mark
// changed. Click, RightClick and MoveFocus first reject an index outside the items, then combine
// SelectRange, Toggle and SetMark, and move the focus last. The mark stays put during Shift
// selections, so successive ones run from the same anchor.
void ListViewModel::Clear() {
    items.clear();
    selected.clear();
    selectionMark = -1;
    ++version;
}

void ListViewModel::Append(const std::string& text) {
    items.push_back(text);
    selected.push_back(false);
    ++version;
}

void ListViewModel::Select(int index, bool on) {
    // An index outside the items changes nothing, not even the version.
    if (index < 0 || index >= Count()) return;
    selected[static_cast<size_t>(index)] = on;
    selectionMark = index;
    ++version;
}

bool ListSelection::IsSelected(int index) const {
    return index >= 0 && index < Count() && selected[static_cast<size_t>(index)];
}

int ListSelection::SelectedCount() const {
    return static_cast<int>(std::count(selected.begin(), selected.end(), true));
}

int ListSelection::FocusedItem() const {
    // The focus may lie past the end if the list shrank: focus 7 with 5 items gives 4, and an
    // empty list gives -1.
    return std::min(focus, Count() - 1);
}

bool ListSelection::SetMark(int index) {
    if (mark == index)
        return false;
    mark = index;
    return true;
}

bool ListSelection::SelectRange(int from, int to, bool keepOthers) {
    // The ends may come in either order: from 5 to 2 selects 2 through 5.
    const int low = std::min(from, to), high = std::max(from, to);
    bool changed = false;
    for (int i = 0; i < Count(); ++i) {
        const size_t at = static_cast<size_t>(i);
        const bool on = (i >= low && i <= high) || (keepOthers && selected[at]);
        if (selected[at] != on) {
            selected[at] = on;
            changed = true;
        }
    }
    return changed;
}

bool ListSelection::Toggle(int index) {
    // The index is not checked here; callers pass one that is within the items.
    const size_t at = static_cast<size_t>(index);
    selected[at] = !selected[at];
    return true;
}

bool ListSelection::ClearSelection() {
    const bool changed = std::find(selected.begin(), selected.end(), true) != selected.end();
    std::fill(selected.begin(), selected.end(), false);
    return changed;
}

bool ListSelection::Click(int index, bool ctrl, bool shift) {
    if (index < 0 || index >= Count()) {
        // Beside the items: the selection goes, the mark and the focus stay where they were.
        return !ctrl && !shift && ClearSelection();
    }
    bool changed = false;
    if (shift) {
        if (mark < 0)
            changed = SetMark(index);
        // SelectRange stands left of the || so that it runs even when changed is already true.
        // With mark 2, Shift-clicking 5 and then 1 leaves 1 and 2 selected.
        changed = SelectRange(mark, index, ctrl) || changed;
    } else if (ctrl) {
        changed = Toggle(index);
        changed = SetMark(index) || changed;
    } else {
        changed = SelectOnly(index);
        changed = SetMark(index) || changed;
    }
    focus = index;
    return changed;
}

bool ListSelection::RightClick(int index) {
    if (index < 0 || index >= Count())
        return false;
    bool changed = false;
    // On an item already selected, the mark stays as well and only the focus moves.
    if (!selected[static_cast<size_t>(index)]) {
        changed = SelectOnly(index);
        changed = SetMark(index) || changed;
    }
    focus = index;
    return changed;
}

bool ListSelection::MoveFocus(int target, bool shift, bool ctrl) {
    if (target < 0 || target >= Count())
        return false;
    bool changed = false;
    if (shift) {
        // The old focus becomes the anchor, so this must precede the focus update below: focus 3
        // and target 4 select both.
        if (mark < 0)
            changed = SetMark(focus >= 0 ? focus : target);
        changed = SelectRange(mark, target, ctrl) || changed;
    } else if (!ctrl) {
        changed = SelectOnly(target);
        changed = SetMark(target) || changed;
    }
    focus = target;
    return changed;
}

bool ListSelection::ToggleFocused() {
    const int at = FocusedItem();
    if (at < 0)
        return false;
    // FocusedItem has bounded the index, and a toggle is always a change, hence the plain true
    // below.
    Toggle(at);
    SetMark(at);
    return true;
}

bool ListSelection::SelectAll() {
    if (Count() == 0)
        return false;
    bool changed = std::find(selected.begin(), selected.end(), false) != selected.end();
    std::fill(selected.begin(), selected.end(), true);
    if (mark < 0) {
        const int at = FocusedItem();
        changed = SetMark(at >= 0 ? at : 0) || changed;
    }
    return changed;
}
