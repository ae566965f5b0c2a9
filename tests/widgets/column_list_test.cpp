// The file list on its own: names laid out in columns, selection by mouse and
// keys as a list-view makes it, the model kept in step, and how it is drawn.
// SPDX-License-Identifier: MIT
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "widgets/wx_column_list.h"
#include "window_rig.h"

using namespace windowrig;

namespace {

// Forty names fill the five columns SetUp insists on as long as a column holds at most nine rows.
constexpr int kNames = 40;
// Index 9 falls in the second column when a column holds five to nine rows. The width check in the
// layout test depends on this.
constexpr int kLongName = 9;  // in the second column

// Names depend on the index alone, so two calls with the same count give equal names, and
// Names(39) is Names(40) without its last entry. Every third name ends in ".u", starting with
// Map0.u.
ListViewModel Names(int count) {
    ListViewModel model;
    for (int i = 0; i < count; ++i)
        model.Append(i == kLongName ? "DM-ThisNameIsMuchLongerThanTheOthers.unr"
                                    : "Map" + std::to_string(i) + (i % 3 ? ".unr" : ".u"));
    return model;
}

// Reads the model and not the widget, so after a click or key it also shows whether the selection
// event reached the handler bound in SetUp.
std::set<int> SelectedIn(const ListViewModel& model) {
    std::set<int> selected;
    for (int i = 0; i < model.Count(); ++i)
        if (model.selected[static_cast<size_t>(i)])
            selected.insert(i);
    return selected;
}

}  // namespace

// Each test gets a shown frame with a list of forty names. Clicks and keys act on the list, its
// selection event copies the result into model, and the tests compare model with what they expect.
class ColumnListTest : public testing::Test {
protected:
    wxFrame* frame = nullptr;
    wxButton* other = nullptr;  // somewhere else for the focus to go
    FileListView* list = nullptr;
    ListViewModel model = Names(kNames);
    int events = 0;

    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "list");
        auto* panel = new wxPanel(frame);
        list = new FileListView(panel, 1012, wxBORDER_THEME);
        list->SetSize(8, 8, 460, 140);
        other = new wxButton(panel, wxID_ANY, "Other", wxPoint(8, 160));
        frame->SetClientSize(480, 200);
        frame->Show();
        // The frame has to be on screen before the list is filled and measured, because the tests
        // take their row and column counts from the real layout.
        PumpUntil([&] { return frame->IsShownOnScreen(); });
        // The handler refers to the member model, so tests may assign a new value to it and still
        // see later selections there. It also counts events for the mouse test.
        list->Bind(FileListSelectionEvent, [this](wxCommandEvent& event) {
            ++events;
            list->ReadSelection(model);
            event.Skip();
        });
        list->ShowItems(model);
        Pump();
        // The cases address rows 0 to 2 and scroll some columns to the right. A failed ASSERT here
        // keeps the test body from running on a layout that is too small, while TearDown still
        // runs.
        ASSERT_GE(list->RowsPerColumn(), 3);
        ASSERT_GE(list->ColumnCount(), 5);
    }

    void TearDown() override {
        // Destroying the frame takes the panel, list and button with it. A top-level window is
        // deleted from the event loop, which is why events are pumped afterwards.
        frame->Destroy();
        Pump();
    }

    int Rows() const { return list->RowsPerColumn(); }
    // Turns a cell into an item index using the current row count: with seven rows, At(1, 2) is 9.
    // After a resize the same cell can mean another name.
    int At(int column, int row) const { return column * Rows() + row; }
    // A point between the first two columns, beside every name.
    wxPoint Beside() const {
        // GetRight is the last pixel inside the item, so three more lands in the gap between
        // columns. The point is measured from item 0 and is meant for a list scrolled to its first
        // column.
        const wxRect first = list->GetItemRect(0);
        return wxPoint(first.GetRight() + 3, first.y + first.height / 2);
    }
};

TEST_F(ColumnListTest, LaysTheNamesOutTopToBottomInColumnsThatContinueToTheRight) {
    const int rows = Rows();
    // Rounds up: forty names in columns of seven make (40 + 6) / 7 = 6 columns. The value in rows
    // is kept for comparison after the list grows taller.
    EXPECT_EQ(list->ColumnCount(), (kNames + rows - 1) / rows);
    EXPECT_TRUE(list->HasScrollBar());
    const wxRect first = list->GetItemRect(0);
    EXPECT_EQ(first.GetPosition(), wxPoint(0, 0));
    EXPECT_GE(first.height, list->GetCharHeight());
    EXPECT_LE(rows * first.height, list->GetClientSize().y);

    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE(i);
        const wxRect item = list->GetItemRect(i);
        // The first name of the same column. With seven rows, item 9 is compared with item 9 - 2 =
        // 7.
        const wxRect top = list->GetItemRect(i - i % rows);
        EXPECT_EQ(item.x, top.x);
        EXPECT_EQ(item.y, (i % rows) * first.height);
        EXPECT_EQ(item.width, top.width);  // the column's widest name
        EXPECT_GE(item.width, list->GetTextExtent(list->GetItemText(i)).x);
        if (i >= rows && i % rows == 0) {
            const wxRect before = list->GetItemRect(i - rows);
            EXPECT_GT(item.x, before.GetRight());
        }
        // A point is tested only where the whole column lies within the client area, since columns
        // further right are scrolled out of reach.
        if (item.GetRight() < list->GetClientSize().x) {
            EXPECT_EQ(list->HitTest(wxPoint(item.x + 1, item.y + item.height / 2)), i);
        }
    }
    // The long name widens every item of its column, so the column's first item shows it although
    // its own name is short.
    EXPECT_GT(list->GetItemRect(At(1, 0)).width, 2 * list->GetItemRect(At(0, 0)).width);
    EXPECT_EQ(list->HitTest(Beside()), -1);
    // Below the last name of the last column lies empty space too.
    list->ScrollToColumn(list->ColumnCount());
    const wxRect last = list->GetItemRect(kNames - 1);
    // If the names divide evenly into columns, as with five or eight rows, the last column is full
    // and there is no empty space below it to test.
    if (kNames % rows != 0) {
        EXPECT_EQ(list->HitTest(wxPoint(last.x + 1, last.GetBottom() + 2)), -1);
    }

    // The wheel turned down moves one column to the right per notch.
    list->ScrollToColumn(0);
    // A rotation equal to the delta is one notch, and the negative sign turns it down.
    // ProcessWindowEvent handles the event at once, so nothing needs pumping before the check.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelDelta = 120;
    wheel.m_wheelRotation = -120;
    list->ProcessWindowEvent(wheel);
    EXPECT_EQ(list->FirstVisibleColumn(), 1);

    // A taller list holds more names in each column.
    list->SetSize(list->GetSize().x, 2 * list->GetSize().y);
    Pump();
    EXPECT_GT(Rows(), rows);
    // This index opened the second column before the resize. With more rows it belongs to the
    // first, so it shares item 0's x.
    EXPECT_EQ(list->GetItemRect(rows).x, list->GetItemRect(0).x);

    // Names that fit need no scroll bar.
    list->ShowItems(Names(3));
    EXPECT_FALSE(list->HasScrollBar());
    EXPECT_EQ(list->ColumnCount(), 1);

    // A name wider than the list keeps its column within the list.
    ListViewModel wide;
    wide.Append(std::string(300, 'W') + ".unr");
    list->ShowItems(wide);
    EXPECT_LE(list->GetItemRect(0).width, list->GetClientSize().x);
    EXPECT_FALSE(list->HasScrollBar());
}

using Cell = std::pair<int, int>;  // column and row
using Range = std::pair<Cell, Cell>;  // first to last

struct Click {
    Cell at;  // row -1: beside the names
    int modifiers = 0;
};

// Each range includes both ends and runs in index order, so it can cross columns. The mark is the
// anchor from which a Shift click selects.
struct MouseCase {
    const char* name;
    std::vector<Click> clicks;
    std::vector<Range> selected;
    Cell mark;
};

// Plain and Ctrl clicks move the mark, even when Ctrl takes the name out of the selection. Shift
// clicks and clicks beside the names leave it, except that a Shift click with no mark sets one.
TEST_F(ColumnListTest, MouseSelectsAsAListViewDoes) {
    const int ctrl = wxMOD_CONTROL, shift = wxMOD_SHIFT;
    const MouseCase cases[] = {
        {"ClickSelectsOne", {{{0, 1}}}, {{{0, 1}, {0, 1}}}, {0, 1}},
        {"ClickAnotherMovesTheSelection", {{{0, 1}}, {{1, 2}}}, {{{1, 2}, {1, 2}}}, {1, 2}},
        {"CtrlClickAdds", {{{0, 1}}, {{1, 2}, ctrl}}, {{{0, 1}, {0, 1}}, {{1, 2}, {1, 2}}}, {1, 2}},
        {"CtrlClickTakesOneAwayAndMarksIt", {{{0, 1}}, {{1, 2}, ctrl}, {{0, 1}, ctrl}}, {{{1, 2}, {1, 2}}}, {0, 1}},
        {"ShiftClickSelectsFromTheMarkAcrossColumns", {{{0, 2}}, {{1, 1}, shift}}, {{{0, 2}, {1, 1}}}, {0, 2}},
        {"ShiftClickAgainKeepsTheMark", {{{0, 2}}, {{1, 1}, shift}, {{0, 0}, shift}}, {{{0, 0}, {0, 2}}}, {0, 2}},
        {"CtrlShiftClickAddsARange", {{{0, 0}}, {{1, 0}, ctrl}, {{1, 2}, ctrl | shift}},
         {{{0, 0}, {0, 0}}, {{1, 0}, {1, 2}}}, {1, 0}},
        {"ShiftClickWithoutAMarkStartsOne", {{{0, 3}, shift}}, {{{0, 3}, {0, 3}}}, {0, 3}},
        {"ClickBesideClearsButKeepsTheMark", {{{0, 1}}, {{1, 2}, ctrl}, {{0, -1}}}, {}, {1, 2}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        model = Names(kNames);
        list->ShowItems(model);
        // Reset after ShowItems, so that only events caused by the clicks below are counted.
        events = 0;
        for (const Click& click : c.clicks) {
            if (click.at.second < 0)
                ClickListAt(list, Beside(), click.modifiers);
            else
                ClickListItem(list, At(click.at.first, click.at.second), click.modifiers);
        }
        // With seven rows, the range from {0, 2} to {1, 1} becomes the indices 2 to 8.
        std::set<int> expected;
        for (const auto& [from, to] : c.selected)
            for (int i = At(from.first, from.second); i <= At(to.first, to.second); ++i)
                expected.insert(i);
        EXPECT_EQ(SelectedIn(model), expected);
        EXPECT_EQ(model.selectionMark, At(c.mark.first, c.mark.second));
        EXPECT_EQ(list->GetSelectedItemCount(), static_cast<int>(expected.size()));
        // Exactly one event is expected per click, including a click beside the names that clears
        // the selection.
        EXPECT_EQ(events, static_cast<int>(c.clicks.size()));
        const Cell last = c.clicks.back().at;
        // A click beside the names points at no item, so the focus is checked only when the last
        // click hit one.
        if (last.second >= 0) {
            EXPECT_EQ(list->GetFocusedItem(), At(last.first, last.second));
        }
    }
}
// The plain click sets the starting selection, mark and focus, and the keys follow in order. Mark
// and focus are separate because Shift with an arrow moves the focus and leaves the mark behind.
struct KeyCase {
    const char* name;
    Cell clicked;
    std::vector<std::pair<int, int>> keys;  // key code and modifiers
    std::vector<Cell> selected;
    Cell mark, focus;
};

TEST_F(ColumnListTest, KeysMoveWithinAColumnAndAcrossColumns) {
    const int rows = Rows();
    const int bottom = rows - 1;
    // Pressing a key once more than there is room for shows that it stops at the edge: Down from
    // the row above the bottom is sent twice and ends on the bottom row. In the Ctrl case, Down
    // moves the focus to row 1 with row 0 still selected, then Space adds row 1 and marks it.
    const KeyCase cases[] = {
        {"DownStaysInItsColumn", {0, bottom - 1}, {{WXK_DOWN, 0}, {WXK_DOWN, 0}}, {{0, bottom}}, {0, bottom}, {0, bottom}},
        {"UpStopsAtTheTop", {0, 1}, {{WXK_UP, 0}, {WXK_UP, 0}}, {{0, 0}}, {0, 0}, {0, 0}},
        {"RightAndLeftCrossColumns", {0, 1}, {{WXK_RIGHT, 0}, {WXK_RIGHT, 0}, {WXK_LEFT, 0}}, {{1, 1}}, {1, 1}, {1, 1}},
        {"LeftInTheFirstColumnStays", {0, 1}, {{WXK_LEFT, 0}}, {{0, 1}}, {0, 1}, {0, 1}},
        {"ShiftDownExtendsFromTheMark", {0, 0}, {{WXK_DOWN, wxMOD_SHIFT}, {WXK_DOWN, wxMOD_SHIFT}},
         {{0, 0}, {0, 1}, {0, 2}}, {0, 0}, {0, 2}},
        {"CtrlMovesTheFocusAloneAndCtrlSpaceTogglesIt", {0, 0}, {{WXK_DOWN, wxMOD_CONTROL}, {WXK_SPACE, wxMOD_CONTROL}},
         {{0, 0}, {0, 1}}, {0, 1}, {0, 1}},
        {"HomeGoesToTheFirstName", {1, 1}, {{WXK_HOME, 0}}, {{0, 0}}, {0, 0}, {0, 0}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        model = Names(kNames);
        list->ShowItems(model);
        ClickListItem(list, At(c.clicked.first, c.clicked.second));
        for (auto [key, modifiers] : c.keys)
            PressListKey(list, key, modifiers);
        std::set<int> expected;
        for (auto [column, row] : c.selected)
            expected.insert(At(column, row));
        EXPECT_EQ(SelectedIn(model), expected);
        EXPECT_EQ(model.selectionMark, At(c.mark.first, c.mark.second));
        EXPECT_EQ(list->GetFocusedItem(), At(c.focus.first, c.focus.second));
    }

    // Shift+Right takes in everything up to the same row of the next column.
    ClickListItem(list, At(0, 1));
    PressListKey(list, WXK_RIGHT, wxMOD_SHIFT);
    // The selection runs from index 1 to index rows + 1, which is rows + 1 names: with seven rows,
    // 1 to 8.
    EXPECT_EQ(SelectedIn(model).size(), static_cast<size_t>(rows + 1));
    EXPECT_EQ(model.selectionMark, At(0, 1));

    // Ctrl+A selects every name and keeps the mark.
    PressListKey(list, 'A', wxMOD_CONTROL);
    EXPECT_EQ(SelectedIn(model).size(), static_cast<size_t>(kNames));
    EXPECT_EQ(model.selectionMark, At(0, 1));

    // End goes to the last name and scrolls its column into view; Home back.
    PressListKey(list, WXK_END);
    EXPECT_EQ(SelectedIn(model), std::set<int>{kNames - 1});
    EXPECT_GT(list->FirstVisibleColumn(), 0);
    // Item rectangles follow the scroll position, so this one must be fetched after End. The two
    // checks below then prove that the last column is wholly in view.
    const wxRect last = list->GetItemRect(kNames - 1);
    EXPECT_GE(last.x, 0);
    EXPECT_LE(last.GetRight(), list->GetClientSize().x);
    PressListKey(list, WXK_HOME);
    EXPECT_EQ(list->FirstVisibleColumn(), 0);

    // Typing the start of a name selects it; a moving key starts a new search.
    TypeInList(list, "dm-");
    EXPECT_EQ(SelectedIn(model), std::set<int>{kLongName});
    PressListKey(list, WXK_HOME);
    TypeInList(list, "map3");
    // Map30 to Map39 begin with the same letters, so the search has to settle on the first match
    // after Home, Map3.u.
    EXPECT_EQ(SelectedIn(model), std::set<int>{3});
    EXPECT_EQ(model.selectionMark, 3);
}

TEST_F(ColumnListTest, ShowsTheModelAndKeepsItsPlaceWhenTheNamesStay) {
    model.selected[1] = model.selected[4] = true;
    model.selectionMark = 4;
    list->ShowItems(model);
    EXPECT_TRUE(list->IsSelected(1));
    EXPECT_TRUE(list->IsSelected(4));
    EXPECT_EQ(list->GetSelectedItemCount(), 2);
    EXPECT_EQ(list->GetSelectionMark(), 4);

    // What Remove leaves when it found nothing selected: the same names, no mark.
    list->ScrollToColumn(2);
    // A separate model with equal names but no selection or mark. The list must take over the
    // cleared selection and still stay at column 2, so it is the names that decide whether it
    // scrolls back.
    ListViewModel same = Names(kNames);
    list->ShowItems(same);
    EXPECT_EQ(list->GetSelectedItemCount(), 0);
    EXPECT_EQ(list->GetSelectionMark(), -1);
    EXPECT_EQ(list->FirstVisibleColumn(), 2);

    // Reading the selection back leaves the model's version alone.
    ClickListItem(list, list->FirstVisibleColumn() * Rows());
    // The click has already copied the selection into model through the handler. Reading it once
    // more must not count as a change to the model.
    const uint64_t version = model.version;
    list->ReadSelection(model);
    EXPECT_EQ(model.version, version);
    // The list is still scrolled to column 2, so the name clicked was the first of that column,
    // index 2 * Rows().
    EXPECT_EQ(model.selectionMark, 2 * Rows());

    // Other names start again at the first column.
    list->ShowItems(Names(kNames - 1));
    EXPECT_EQ(list->FirstVisibleColumn(), 0);
    EXPECT_EQ(list->GetItemCount(), kNames - 1);
}

TEST_F(ColumnListTest, DrawsTheSelectionInTheDesktopsHighlightColours) {
    ClickListItem(list, At(0, 1));
    ClickListItem(list, At(1, 2), wxMOD_CONTROL);
    // The selection colour depends on the focus, so the picture may be taken only once the list
    // has it.
    ASSERT_TRUE(PumpUntil([&] { return list->HasFocus(); }));
    // The item's own label, in the coordinates of the frame's drawing.
    auto labelOf = [&](int index) {
        // An item is as wide as its column, so the rectangle is cut to the width of its own text.
        // Its position goes from list to screen to frame coordinates to match the rendered
        // picture.
        wxRect item = list->GetItemRect(index);
        item.SetPosition(list->ClientToScreen(item.GetPosition()) - frame->GetScreenPosition());
        item.width = list->GetTextExtent(list->GetItemText(index)).x;
        return item;
    };
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    wxImage shot = Render(frame);
    SaveScreenshot(shot, "file-list");
    for (int index : {At(0, 1), At(1, 2)}) {
        const wxRect label = labelOf(index);
        // Letters cover part of the highlight, so a third of the label's area is enough.
        EXPECT_GT(CountPixels(shot, label, highlight), label.width * label.height / 3) << index;
    }
    // The focus frame breaks the highlight along the label's top edge, above its text.
    auto topEdge = [&](int index) {
        const wxRect label = labelOf(index);
        return wxRect(label.x + 1, label.y, label.width - 2, 1);
    };
    const wxRect focusedEdge = topEdge(At(1, 2)), otherEdge = topEdge(At(0, 1));
    // The Ctrl click left the focus on At(1, 2). Of a 40-pixel edge there, fewer than 30 may be
    // plain highlight, while the other selected name has no frame and its edge must be solid.
    EXPECT_LT(CountPixels(shot, focusedEdge, highlight), focusedEdge.width * 3 / 4);
    EXPECT_EQ(CountPixels(shot, otherEdge, highlight), otherEdge.width);
    const wxRect unselected = labelOf(At(0, 0));
    EXPECT_EQ(CountPixels(shot, unselected, highlight), 0);
    EXPECT_GT(CountPixels(shot, unselected, background), unselected.width * unselected.height / 3);

    // With the focus elsewhere the selection stays in view, in a quieter colour.
    other->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return !list->HasFocus(); }));
    shot = Render(frame);
    const wxRect label = labelOf(At(0, 1));
    // Not one highlight pixel may remain, so this holds only on a desktop whose highlight and
    // button shadow colours differ.
    EXPECT_EQ(CountPixels(shot, label, highlight), 0);
    EXPECT_GT(CountPixels(shot, label, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)),
              label.width * label.height / 3);
}
