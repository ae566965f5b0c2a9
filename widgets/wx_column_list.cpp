// The file list of both tool windows: names drawn top to bottom in columns that continue to the right.
// SPDX-License-Identifier: MIT
#include "widgets/wx_column_list.h"

#include <algorithm>

#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

wxDEFINE_EVENT(FileListSelectionEvent, wxCommandEvent);

namespace {

// Typed letters further apart than this start a new search.
constexpr auto kTypingPause = std::chrono::milliseconds(1000);

}  // namespace

FileListView::FileListView(wxWindow* parent, wxWindowID id, long border)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, border) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    scrollBar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    scrollBar_->Hide();
    // The scroll bar must exist by now, since its best height is read here. The metrics must also
    // come before the size handler can run, because Reflow divides by itemHeight_.
    UpdateMetrics();

    Bind(wxEVT_PAINT, &FileListView::OnPaint, this);
    Bind(wxEVT_SIZE, &FileListView::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &FileListView::OnMouseDown, this);
    // The second press of a double click comes as this event instead.
    Bind(wxEVT_LEFT_DCLICK, &FileListView::OnMouseDown, this);
    Bind(wxEVT_RIGHT_DOWN, &FileListView::OnMouseDown, this);
    Bind(wxEVT_MOUSEWHEEL, &FileListView::OnMouseWheel, this);
    Bind(wxEVT_KEY_DOWN, &FileListView::OnKeyDown, this);
    Bind(wxEVT_CHAR, &FileListView::OnChar, this);
    Bind(wxEVT_SET_FOCUS, &FileListView::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &FileListView::OnFocus, this);
    for (const wxEventTypeTag<wxScrollEvent>& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP,
                             wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                             wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
                             wxEVT_SCROLL_CHANGED})
        scrollBar_->Bind(type, &FileListView::OnScroll, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        event.Skip();
        // Only the background colour is stored in the window and needs renewing; OnPaint asks the
        // system for the other colours each time it draws.
        SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
        Refresh();
    });
}

bool FileListView::SetFont(const wxFont& font) {
    const bool changed = wxWindow::SetFont(font);
    if (changed) {
        // The metrics go first because Reflow needs the new row height. Widths measured in the old
        // font are then marked as unknown (-1) and measured again on demand.
        UpdateMetrics();
        textWidths_.assign(items_.size(), -1);
        Reflow();
    }
    return changed;
}

wxSize FileListView::DoGetBestClientSize() const {
    return FromDIP(wxSize(160, 80));
}

void FileListView::UpdateMetrics() {
    textHeight_ = GetCharHeight();
    // The extra height is split above and below the text by OnPaint: text 16 pixels high with 4
    // added gives rows of 20, with the text starting 2 down.
    itemHeight_ = textHeight_ + FromDIP(4);
    padX_ = FromDIP(3);
    gap_ = 2 * GetCharWidth();
    scrollBarHeight_ = scrollBar_->GetBestSize().y;
}

// Replaces the selection and mark, but keeps the scroll position, measured widths and focus when
// the names are unchanged. New names start at the first column with the focus on the mark. Items
// beyond the end of model.selected count as unselected, a mark out of range becomes -1, and no
// selection event is sent.
void FileListView::ShowItems(const ListViewModel& model) {
    const bool sameItems = items_ == model.items;
    if (!sameItems) {
        items_ = model.items;
        textWidths_.assign(items_.size(), -1);
        first_ = 0;
    }
    selection_.selected.assign(items_.size(), false);
    for (size_t i = 0; i < items_.size() && i < model.selected.size(); ++i)
        selection_.selected[i] = model.selected[i];
    const int count = GetItemCount();
    selection_.mark = model.selectionMark >= 0 && model.selectionMark < count ? model.selectionMark : -1;
    if (sameItems) {
        Refresh();
    } else {
        selection_.focus = selection_.mark;
        Reflow();
    }
}

void FileListView::ReadSelection(ListViewModel& model) const {
    for (size_t i = 0; i < model.selected.size(); ++i)
        model.selected[i] = selection_.IsSelected(static_cast<int>(i));
    model.selectionMark = selection_.mark < model.Count() ? selection_.mark : -1;
}

wxString FileListView::GetItemText(int index) const {
    return index >= 0 && index < GetItemCount() ? wxString::FromUTF8(items_[static_cast<size_t>(index)])
                                                : wxString();
}

bool FileListView::HasScrollBar() const {
    return scrollBar_->IsShown();
}

int FileListView::AreaHeight() const {
    return std::max(0, GetClientSize().y - (HasScrollBar() ? scrollBarHeight_ : 0));
}

void FileListView::Reflow() {
    const wxSize client = GetClientSize();
    const int count = GetItemCount();
    // Remembers the item at the top left before rows_ changes, so that a resize keeps it in the
    // first column shown. With first_ 2 and 10 rows it is item 20; at 15 rows that item is in
    // column 1, which becomes first_ unless maxFirst_ is lower.
    const int topItem = first_ * rows_;
    auto flow = [&](int height) {
        // A list lower than one row still gets one row, which keeps the divisions by rows_ valid.
        // The column count rounds up, so 25 items in 10 rows make 3 columns. Cached label widths
        // are dropped because other items now share a column and the cap on them follows the
        // list's width.
        rows_ = std::max(1, height / itemHeight_);
        columns_ = (count + rows_ - 1) / rows_;
        columnLabels_.assign(static_cast<size_t>(columns_), -1);
    };

    // Columns are measured from the left only until one reaches past the edge.
    flow(client.y);
    bool needBar = false;
    for (int c = 0, x = 0; c < columns_ && !needBar; x += ColumnWidth(c), ++c)
        needBar = x + ColumnLabelWidth(c) > client.x;
    // The bar takes height from the rows, so the columns are cut anew. Whether a bar is needed is
    // not asked a second time, which keeps the layout from switching back and forth.
    if (needBar)
        flow(client.y - scrollBarHeight_);

    // The bar ends where the last column is shown whole, with as many before it as fit.
    maxFirst_ = 0;
    if (needBar && columns_ > 0) {
        // Walks left from the last column while another whole column fits. In a list 300 wide,
        // with 5 labels of 100 and gaps of 20, the width grows from 100 to 220, and 340 would be
        // too much, so maxFirst_ is 3.
        int c = columns_ - 1;
        for (int width = ColumnLabelWidth(c); c > 0 && width + ColumnWidth(c - 1) <= client.x; --c)
            width += ColumnWidth(c - 1);
        maxFirst_ = c;
    }
    first_ = std::clamp(topItem / rows_, 0, maxFirst_);

    scrollBar_->Show(needBar);
    if (needBar) {
        scrollBar_->SetSize(0, client.y - scrollBarHeight_, client.x, scrollBarHeight_);
        UpdateScrollBar();
    }
    Refresh();
}

void FileListView::UpdateScrollBar() {
    // The thumb covers the columns that fit at the end, so its far end is the last column.
    const int thumb = columns_ - maxFirst_;
    // Positions count columns, not pixels. With 5 columns and maxFirst_ 3 the thumb is 2 long, so
    // the bar's last position, 5 - 2, is exactly maxFirst_.
    scrollBar_->SetScrollbar(first_, thumb, columns_, thumb);
}

// Measures a name on first use and keeps the result, so a long list costs nothing for columns that
// nobody has looked at. The index must be valid; it is not checked here.
int FileListView::TextWidth(int index) const {
    int& width = textWidths_[static_cast<size_t>(index)];
    if (width < 0)
        width = GetTextExtent(wxString::FromUTF8(items_[static_cast<size_t>(index)])).x;
    return width;
}

int FileListView::ColumnLabelWidth(int column) const {
    int& label = columnLabels_[static_cast<size_t>(column)];
    if (label < 0) {
        int widest = 0;
        const int end = std::min(GetItemCount(), (column + 1) * rows_);
        for (int i = column * rows_; i < end; ++i)
            widest = std::max(widest, TextWidth(i));
        // A name wider than the list is cut short with an ellipsis.
        label = std::min(widest + 2 * padX_, std::max(1, GetClientSize().x));
    }
    return label;
}

// The step from one column's left edge to the next. It is capped like the label: a label of 295
// with a gap of 16 in a list 300 wide steps 300, so the next column starts exactly at the edge.
int FileListView::ColumnWidth(int column) const {
    return std::min(ColumnLabelWidth(column) + gap_, std::max(1, GetClientSize().x));
}

// The left edge relative to the view, where first_ is at 0. At most one of the loops runs: a
// column to the right adds up the steps before it, and one scrolled out to the left gets a
// negative result.
int FileListView::ColumnX(int column) const {
    int x = 0;
    for (int c = first_; c < column; ++c)
        x += ColumnWidth(c);
    for (int c = column; c < first_; ++c)
        x -= ColumnWidth(c);
    return x;
}

// Counts columns whose labels fit whole, without asking for room for the gap after the last one.
// The result is 0 when the list has no width, which the page keys raise to 1.
int FileListView::FullyVisibleColumns(int from) const {
    const int width = GetClientSize().x;
    int n = 0;
    for (int c = from, x = 0; c < columns_ && x + ColumnLabelWidth(c) <= width; x += ColumnWidth(c), ++c)
        ++n;
    return n;
}

wxRect FileListView::GetItemRect(int index) const {
    if (index < 0 || index >= GetItemCount())
        return wxRect();
    const int column = index / rows_;
    // Item 23 with 10 rows is in column 2, row 3. The rectangle has the width of the whole
    // column's label and may lie outside the view, whereas OnPaint fills only as much as the name
    // needs.
    return wxRect(ColumnX(column), (index % rows_) * itemHeight_, ColumnLabelWidth(column), itemHeight_);
}

int FileListView::HitTest(const wxPoint& point) const {
    // The strip below the last whole row belongs to no item. With 10 rows of 20 pixels in an area
    // of 210, a y of 205 would give row 10, which is the first item of the next column.
    if (point.x < 0 || point.y < 0 || point.y >= std::min(AreaHeight(), rows_ * itemHeight_))
        return -1;
    const int width = GetClientSize().x;
    for (int c = first_, x = 0; c < columns_ && x < width; x += ColumnWidth(c), ++c) {
        // The previous column's label ended before this point and the next column starts after it,
        // so the point is in the gap and hits nothing.
        if (point.x < x)
            break;
        if (point.x < x + ColumnLabelWidth(c)) {
            const int index = c * rows_ + point.y / itemHeight_;
            return index < GetItemCount() ? index : -1;
        }
    }
    return -1;
}

void FileListView::ScrollToColumn(int column) {
    column = std::clamp(column, 0, maxFirst_);
    if (column != first_) {
        first_ = column;
        Refresh();
    }
    // The thumb is compared separately from first_, because a request that was clamped, or a
    // change that did not come from the bar, leaves the two apart.
    if (HasScrollBar() && scrollBar_->GetThumbPosition() != first_)
        scrollBar_->SetThumbPosition(first_);
}

void FileListView::EnsureVisible(int index) {
    if (index < 0 || index >= GetItemCount())
        return;
    const int column = index / rows_;
    // A column at or left of the first one is put at the left edge, even when it is already first_
    // but too wide to show whole.
    if (column <= first_) {
        ScrollToColumn(column);
        return;
    }
    // Walking back from the item's column measures only what can be in view.
    const int width = GetClientSize().x;
    // Finds the smallest scroll to the right that shows the item's column whole. In a list 300
    // wide with labels of 100 and gaps of 20, column 4 can share the view with column 3 only, so
    // from ends at 3. If from gets back to first_, the column is in view already and nothing
    // moves.
    int from = column;
    for (int shown = ColumnLabelWidth(column); from > first_ && shown + ColumnWidth(from - 1) <= width;
         --from)
        shown += ColumnWidth(from - 1);
    if (from > first_)
        ScrollToColumn(from);
}

void FileListView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (items_.empty())
        return;

    const wxSize client = GetClientSize();
    const int areaHeight = AreaHeight();
    // Keeps a row that is higher than the area from being drawn over the scroll bar.
    dc.SetClippingRegion(0, 0, client.x, areaHeight);
    dc.SetFont(GetFont());
    dc.SetPen(*wxTRANSPARENT_PEN);
    const wxRect update = GetUpdateRegion().GetBox();
    const bool focused = HasFocus();
    const wxColour text = wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_LISTBOXTEXT
                                                                  : wxSYS_COLOUR_GRAYTEXT);
    // A selection stays visible while another control has the focus, in a quieter colour.
    const wxColour selectedBack = wxSystemSettings::GetColour(focused ? wxSYS_COLOUR_HIGHLIGHT
                                                                      : wxSYS_COLOUR_BTNSHADOW);
    const wxColour selectedText = wxSystemSettings::GetColour(
        focused ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT);
    const int count = GetItemCount();

    for (int c = first_, x = 0; c < columns_ && x < client.x; x += ColumnWidth(c), ++c) {
        if (x + ColumnWidth(c) <= update.x || x > update.GetRight())
            continue;
        const int labelWidth = ColumnLabelWidth(c);
        const int end = std::min(count, (c + 1) * rows_);
        for (int i = c * rows_; i < end; ++i) {
            const int y = (i % rows_) * itemHeight_;
            if (y > update.GetBottom() || y + itemHeight_ <= update.y || y >= areaHeight)
                continue;
            // The highlight and focus frame hug the name instead of filling the column: a name
            // needing 86 pixels in a column of 126 gets 86. Only a name needing more than the
            // column has is shortened.
            const int needed = TextWidth(i) + 2 * padX_;
            const wxRect label(x, y, std::min(needed, labelWidth), itemHeight_);
            wxString name = wxString::FromUTF8(items_[static_cast<size_t>(i)]);
            if (needed > label.width)
                name = wxControl::Ellipsize(name, dc, wxELLIPSIZE_END, label.width - 2 * padX_);
            const bool selected = selection_.IsSelected(i);
            if (selected) {
                dc.SetBrush(wxBrush(selectedBack));
                dc.DrawRectangle(label);
            }
            dc.SetTextForeground(selected ? selectedText : text);
            dc.DrawText(name, x + padX_, y + (itemHeight_ - textHeight_) / 2);
            // The theme's focus ring is faint or missing on a drawn list; a dotted
            // frame in the text's colour shows where the keys act.
            if (focused && i == selection_.focus) {
                dc.SetPen(wxPen(selected ? selectedText : text, 1, wxPENSTYLE_DOT));
                dc.SetBrush(*wxTRANSPARENT_BRUSH);
                dc.DrawRectangle(label);
                dc.SetPen(*wxTRANSPARENT_PEN);
            }
        }
    }
}

void FileListView::OnSize(wxSizeEvent& event) {
    event.Skip();
    Reflow();
}

void FileListView::OnFocus(wxFocusEvent& event) {
    event.Skip();
    // Keys need an item to start from; the first one in view gets the focus rectangle.
    if (event.GetEventType() == wxEVT_SET_FOCUS && selection_.focus < 0 && !items_.empty())
        selection_.focus = std::min(first_ * rows_, GetItemCount() - 1);
    // Gaining and losing the focus both change the selection's colours and the focus frame, so
    // either one repaints. Giving an item the focus above selects nothing and sends no event.
    Refresh();
}

// The event carries the mark as its integer, which may be -1. Handlers run before this returns and
// may call back into the list, so AfterSelecting does this last, when scrolling and repainting are
// already arranged.
void FileListView::NotifySelection() {
    wxCommandEvent event(FileListSelectionEvent, GetId());
    event.SetEventObject(this);
    event.SetInt(selection_.mark);
    ProcessWindowEvent(event);
}

void FileListView::OnMouseDown(wxMouseEvent& event) {
    // The event is not skipped, so the list has to take the focus itself. A press outside the
    // items goes on with index -1, which leaves the scroll position alone.
    SetFocus();
    typed_.clear();
    const int index = HitTest(event.GetPosition());
    const bool changed = event.RightDown() ? selection_.RightClick(index)
                                           : selection_.Click(index, event.ControlDown(), event.ShiftDown());
    AfterSelecting(index, changed);
}

void FileListView::AfterSelecting(int focused, bool changed) {
    if (focused >= 0)
        EnsureVisible(focused);
    Refresh();
    if (changed)
        NotifySelection();
}

void FileListView::OnMouseWheel(wxMouseEvent& event) {
    // Either wheel moves through the columns; turning the wheel down goes right.
    wheelRotation_ += event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? event.GetWheelRotation()
                                                                       : -event.GetWheelRotation();
    const int delta = std::max(1, event.GetWheelDelta());
    // Part turns add up until they make a whole step. With a delta of 120, a rotation of 150 moves
    // one column and leaves 30 for the next event. Division rounds towards zero, so the remainder
    // keeps its direction when turning the other way.
    const int columns = wheelRotation_ / delta;
    wheelRotation_ -= columns * delta;
    if (columns != 0)
        ScrollToColumn(first_ + columns);
}

void FileListView::MoveFocus(int target, bool shift, bool ctrl) {
    AfterSelecting(target, selection_.MoveFocus(target, shift, ctrl));
}

void FileListView::OnKeyDown(wxKeyEvent& event) {
    const int count = GetItemCount();
    if (count == 0 || event.AltDown()) {
        event.Skip();
        return;
    }
    const bool shift = event.ShiftDown(), ctrl = event.ControlDown();
    // Stays -1 while no item has the focus, and the arrow keys then start at item 0. The row is
    // meaningless in that case, so each use of it comes after a test of from.
    const int from = std::min(selection_.focus, count - 1);
    const int row = from % rows_;
    // A page is a whole number of columns, so paging keeps the row until it meets an end of the
    // list: with 3 columns of 10 in view, item 4 goes to 34.
    const int page = std::max(1, FullyVisibleColumns(first_)) * rows_;
    int target;
    switch (event.GetKeyCode()) {
    case WXK_UP:
    case WXK_NUMPAD_UP:
        // Up and Down stop at the ends of their column instead of running on into the neighbouring
        // one; Left and Right change columns.
        target = from < 0 ? 0 : row > 0 ? from - 1 : from;
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        target = from < 0 ? 0 : row < rows_ - 1 && from + 1 < count ? from + 1 : from;
        break;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
        target = from < 0 ? 0 : from >= rows_ ? from - rows_ : from;
        break;
    // With 25 items in 10 rows, Right from item 17 finds no item 27 and goes to 24, while from 24,
    // in the last column, it stays.
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
        // From a column whose right neighbour is shorter, Right goes to the last item.
        target = from < 0                   ? 0
                 : from + rows_ < count     ? from + rows_
                 : from / rows_ < columns_ - 1 ? count - 1
                                            : from;
        break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
        target = 0;
        break;
    case WXK_END:
    case WXK_NUMPAD_END:
        target = count - 1;
        break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        target = std::max(0, from - page);
        break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        target = from < 0 ? 0 : std::min(count - 1, from + page);
        break;
    case WXK_SPACE:
        if (from < 0 || shift) {
            event.Skip();
            return;
        }
        if (ctrl)
            AfterSelecting(-1, selection_.ToggleFocused());
        else
            MoveFocus(from, false, false);
        return;
    case 'A':
        if (ctrl && !shift) {
            AfterSelecting(-1, selection_.SelectAll());
            return;
        }
        event.Skip();
        return;
    default:
        // Skipping is what lets a letter go on to OnChar, since a key-down event that is handled
        // produces no character event.
        event.Skip();
        return;
    }
    typed_.clear();
    MoveFocus(target, shift, ctrl);
}

void FileListView::OnChar(wxKeyEvent& event) {
    const wxChar typed = event.GetUnicodeKey();
    // Keys without a printable character, such as Enter and Escape, are passed on, as are
    // combinations with Ctrl or Alt.
    if (items_.empty() || typed < ' ' || typed == WXK_DELETE || event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTyped_ > kTypingPause)
        typed_.clear();
    lastTyped_ = now;
    typed_ += wxString(typed).Lower();

    // A first letter looks from the item after the focus, so pressing it again
    // goes on to the next name with that letter; more letters refine from the focus.
    const int count = GetItemCount();
    const int focus = selection_.focus;
    const int start = std::max(0, focus) + (typed_.length() == 1 && focus >= 0 ? 1 : 0);
    for (int n = 0; n < count; ++n) {
        // The search wraps round and looks at every item once. After a first letter with the focus
        // on item 4 it starts at 5 and comes to 4 last, so a lone match keeps the focus.
        const int i = (start + n) % count;
        // Without a match the focus stays, but the letters remain in typed_, so later ones extend
        // the failed search until a pause or a move clears it.
        if (GetItemText(i).Lower().StartsWith(typed_)) {
            MoveFocus(i, false, false);
            return;
        }
    }
}

void FileListView::OnScroll(wxScrollEvent& event) {
    // The bar's range is set in columns, so its position is directly the column to show first.
    ScrollToColumn(event.GetPosition());
    // A click in the trough can leave the thumb between two columns; once the
    // user lets go it moves to the column shown.
    if (event.GetEventType() != wxEVT_SCROLL_THUMBTRACK && HasScrollBar())
        UpdateScrollBar();
}
