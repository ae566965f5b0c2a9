// The file list of both tool windows: names drawn top to bottom in columns that continue to the right.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/window.h>

#include "shell/list_model.h"

class wxScrollBar;

// Sent as a command event (so the window holding the list sees it) after the
// user changed the selection or the selection mark with the mouse or the keyboard.
wxDECLARE_EVENT(FileListSelectionEvent, wxCommandEvent);
#define EVT_FILE_LIST_SELECTION(id, fn) \
    wx__DECLARE_EVT1(FileListSelectionEvent, id, wxCommandEventHandler(fn))

// A list-view in list style, drawn by the program: one text per item, no icons,
// no header, no sorting, several items selectable, and a selection mark (the
// anchor of the user's latest selection).
//
// Each column is as wide as its widest name; widths are measured only for the
// columns that are laid out on screen, so 10,000 names appear at once. The
// horizontal scroll bar moves by whole columns. Mouse and keys select as a
// Windows list-view does: a click selects one item and sets the mark, Ctrl+click
// toggles one (and marks it), Shift+click selects from the mark to the item, a
// click beside the items clears the selection but keeps the mark; arrows move
// within a column (Up, Down) and across columns (Left, Right), Shift extends,
// Ctrl moves the focus alone, Ctrl+A selects every item, typing jumps to a name.
class FileListView : public wxWindow {
public:
    // border: the window border style (wxBORDER_SIMPLE, wxBORDER_THEME, ...).
    FileListView(wxWindow* parent, wxWindowID id, long border);

    // Shows the model's items, their selection and mark. Called again with the
    // same names, it keeps the scroll position, the focus and the measured widths.
    void ShowItems(const ListViewModel& model);
    // Puts the selection and the mark the user made into the model; the model's
    // version stays, since the control shows that state already.
    void ReadSelection(ListViewModel& model) const;

    int GetItemCount() const { return static_cast<int>(items_.size()); }
    wxString GetItemText(int index) const;
    bool IsSelected(int index) const { return selection_.IsSelected(index); }
    int GetSelectedItemCount() const { return selection_.SelectedCount(); }
    int GetSelectionMark() const { return selection_.mark; }
    int GetFocusedItem() const { return selection_.focus; }

    // The layout: rows of each column, the columns, the first one shown.
    int RowsPerColumn() const { return rows_; }
    int ColumnCount() const { return columns_; }
    int FirstVisibleColumn() const { return first_; }
    bool HasScrollBar() const;
    // The rectangle of an item's cell in client coordinates, also when it lies
    // outside the visible columns; empty for an index out of range.
    wxRect GetItemRect(int index) const;
    // The item under a point of the client area, or -1 for empty space.
    int HitTest(const wxPoint& point) const;
    // Scrolls as little as needed to show the item's column whole.
    void EnsureVisible(int index);
    void ScrollToColumn(int column);

    bool SetFont(const wxFont& font) override;

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void UpdateMetrics();
    // Lays the items out for the client size: rows per column, whether the
    // scroll bar is needed, how far it goes.
    void Reflow();
    void UpdateScrollBar();
    int TextWidth(int index) const;
    // A column's label width (its widest label) and its width with the gap after it.
    int ColumnLabelWidth(int column) const;
    int ColumnWidth(int column) const;
    int ColumnX(int column) const;  // relative to the first visible column
    int FullyVisibleColumns(int from) const;
    int AreaHeight() const;

    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnScroll(wxScrollEvent& event);
    void OnFocus(wxFocusEvent& event);

    // Shows the item the focus went to, redraws, and tells the window when the
    // selection or the mark changed.
    void AfterSelecting(int focused, bool changed);
    void MoveFocus(int target, bool shift, bool ctrl);
    void NotifySelection();

    std::vector<std::string> items_;
    ListSelection selection_;

    int itemHeight_ = 1;
    int textHeight_ = 0;
    int padX_ = 0;  // between a label's edge and its text
    int gap_ = 0;   // between a column's widest label and the next column
    int scrollBarHeight_ = 0;
    int rows_ = 1;
    int columns_ = 0;
    int first_ = 0;     // first visible column
    int maxFirst_ = 0;  // the first column when the last one is in view
    wxScrollBar* scrollBar_;
    mutable std::vector<int> textWidths_;    // per item, -1 until measured
    mutable std::vector<int> columnLabels_;  // per column, -1 until measured

    // Typing a name's first letters finds it; a pause starts a new search.
    wxString typed_;
    std::chrono::steady_clock::time_point lastTyped_;
    int wheelRotation_ = 0;  // wheel turns not yet worth a column
};
