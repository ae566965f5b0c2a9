// A list-view's selection rules without a display: clicks and keys in turn, and what they leave.
// SPDX-License-Identifier: MIT
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/list_model.h"

namespace {

// Valid indexes are 0 to 5. kAll lists the same six, so the two have to change together.
constexpr int kItems = 6;
constexpr int kBeside = -1;  // a click on no item

// The functions below fill these fields by position, so the order kind, index, ctrl, shift must
// stay. An index left out is -1, the same value as a click beside the items.
struct Action {
    enum Kind { Click, RightClick, Key, CtrlSpace, CtrlA } kind;
    int index = -1;
    bool ctrl = false;
    bool shift = false;
};

Action Click(int index) { return {Action::Click, index}; }
Action CtrlClick(int index) { return {Action::Click, index, true}; }
// The false fills the ctrl position, so that the following true lands on shift.
Action ShiftClick(int index) { return {Action::Click, index, false, true}; }
Action CtrlShiftClick(int index) { return {Action::Click, index, true, true}; }
Action RightClick(int index) { return {Action::RightClick, index}; }
// A navigation key that brought the focus to target.
Action Arrow(int target) { return {Action::Key, target}; }
Action CtrlArrow(int target) { return {Action::Key, target, true}; }
Action ShiftArrow(int target) { return {Action::Key, target, false, true}; }
Action CtrlShiftArrow(int target) { return {Action::Key, target, true, true}; }
Action CtrlSpace() { return {Action::CtrlSpace}; }
Action CtrlA() { return {Action::CtrlA}; }

// The two calls take their modifiers in opposite order: Click wants ctrl before shift, MoveFocus
// wants shift before ctrl. All are bools, so a mix-up would compile without complaint.
bool Apply(ListSelection& list, const Action& action) {
    switch (action.kind) {
    case Action::Click:
        return list.Click(action.index, action.ctrl, action.shift);
    case Action::RightClick:
        return list.RightClick(action.index);
    case Action::Key:
        return list.MoveFocus(action.index, action.shift, action.ctrl);
    case Action::CtrlSpace:
        return list.ToggleFocused();
    case Action::CtrlA:
        return list.SelectAll();
    }
    // Reached only if kind holds none of the listed values, as each case returns by itself.
    return false;
}

struct Case {
    const char* name;
    std::vector<Action> actions;
    std::string changed;  // per action: 'y' when it reported a change of the selection or the mark
    std::set<int> selected;
    // A mark or focus of -1 stands for none. The mark is the fixed end of a range, while the focus
    // follows the last item reached.
    int mark;
    int focus;
};

const std::set<int> kAll = {0, 1, 2, 3, 4, 5};

// A focus that moves alone reports 'n'. Take "shift+click selects from the mark alone": the click
// selects 1, the first ctrl+click adds 5 and marks it, the second removes 5 but leaves the mark
// there, and the shift+click on 3 replaces what is left with 3 to 5. With ctrl held as well, the
// range is added and earlier items stay.
const Case kCases[] = {
    {"click selects only the item and marks it", {Click(2), Click(4)}, "yy", {4}, 4, 4},
    {"click on the only selected item changes nothing", {Click(2), Click(2)}, "yn", {2}, 2, 2},
    {"ctrl+click toggles the item and marks it", {Click(1), CtrlClick(3), CtrlClick(1)}, "yyy", {3}, 1, 1},
    {"shift+click selects from the mark alone", {Click(1), CtrlClick(5), CtrlClick(5), ShiftClick(3)},
     "yyyy", {3, 4, 5}, 5, 3},
    {"shift+click again replaces the range from the same mark", {Click(1), ShiftClick(4), ShiftClick(2)},
     "yyy", {1, 2}, 1, 2},
    {"shift+click with no mark marks the item", {ShiftClick(3)}, "y", {3}, 3, 3},
    {"ctrl+shift+click adds the range to the others", {Click(0), CtrlClick(5), CtrlShiftClick(3)}, "yyy",
     {0, 3, 4, 5}, 5, 3},
    {"right click on a selected item keeps the selection", {Click(1), ShiftClick(3), RightClick(2)}, "yyn",
     {1, 2, 3}, 1, 2},
    {"right click on an unselected item selects only it", {Click(1), ShiftClick(3), RightClick(5)}, "yyy",
     {5}, 5, 5},
    {"right click beside the items changes nothing", {Click(2), RightClick(kBeside)}, "yn", {2}, 2, 2},
    {"click beside the items clears but keeps the mark and the focus",
     {Click(1), ShiftClick(3), Click(kBeside), ShiftClick(4)}, "yyyy", {1, 2, 3, 4}, 1, 4},
    {"click beside an empty selection changes nothing", {Click(kBeside)}, "n", {}, -1, -1},
    {"ctrl+click or shift+click beside the items keeps the selection",
     {Click(2), CtrlClick(kBeside), ShiftClick(kBeside), CtrlShiftClick(kBeside)}, "ynnn", {2}, 2, 2},
    {"arrow selects only the target and marks it", {Click(1), Arrow(2)}, "yy", {2}, 2, 2},
    {"shift+arrow extends from the mark", {Click(1), ShiftArrow(2), ShiftArrow(3)}, "yyy", {1, 2, 3}, 1, 3},
    {"shift+arrow with no mark starts at the focus", {CtrlArrow(2), ShiftArrow(4)}, "ny", {2, 3, 4}, 2, 4},
    {"shift+arrow with neither mark nor focus starts at the target", {ShiftArrow(3)}, "y", {3}, 3, 3},
    {"ctrl+arrow moves the focus alone", {Click(1), CtrlArrow(4)}, "yn", {1}, 1, 4},
    {"ctrl+shift+arrow adds the range to the others", {Click(0), CtrlClick(5), CtrlShiftArrow(3)}, "yyy",
     {0, 3, 4, 5}, 5, 3},
    {"ctrl+space toggles the focused item and marks it", {Click(1), CtrlArrow(4), CtrlSpace(), CtrlSpace()},
     "ynyy", {1}, 4, 4},
    {"ctrl+space with no focus does nothing", {CtrlSpace()}, "n", {}, -1, -1},
    {"ctrl+a keeps the mark", {Click(4), CtrlA(), CtrlA()}, "yyn", kAll, 4, 4},
    {"ctrl+a with no mark marks the focused item", {CtrlArrow(3), CtrlA()}, "ny", kAll, 3, 3},
    {"ctrl+a with neither mark nor focus marks the first item", {CtrlA()}, "y", kAll, 0, -1},
    {"ctrl+a after a click beside keeps the old mark", {Click(2), Click(kBeside), CtrlA()}, "yyy", kAll, 2,
     2},
};

TEST(ListSelection, FollowsTheListViewRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Stops a case whose letters and actions do not pair up, since the comparison of changes
        // below would then only report a mistake in the table.
        ASSERT_EQ(c.changed.size(), c.actions.size());
        ListSelection list;
        // The length of this vector sets the number of items; all start unselected, with no mark
        // and no focus.
        list.selected.assign(kItems, false);
        std::string changed;
        for (const Action& action : c.actions)
            changed += Apply(list, action) ? 'y' : 'n';
        // Collected by asking about each index, so the items themselves are compared.
        // SelectedCount is checked separately against the size of the expected set.
        std::set<int> selected;
        for (int i = 0; i < list.Count(); ++i)
            if (list.IsSelected(i))
                selected.insert(i);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(list.SelectedCount(), static_cast<int>(c.selected.size()));
        EXPECT_EQ(list.mark, c.mark);
        EXPECT_EQ(list.focus, c.focus);
    }
}

// In a filled list SelectAll without mark or focus marks item 0. Here there is no item 0, so the
// mark has to stay at -1, and no call may report a change.
TEST(ListSelection, AnEmptyListTakesNoSelectionOrMark) {
    ListSelection list;
    EXPECT_FALSE(list.SelectAll());
    EXPECT_FALSE(list.ToggleFocused());
    EXPECT_FALSE(list.Click(kBeside, false, false));
    EXPECT_EQ(list.mark, -1);
    EXPECT_EQ(list.focus, -1);
}

}  // namespace
