// Builds a window's controls from its layout data, sized for the desktop's font and theme.
// SPDX-License-Identifier: MIT
#include "widgets/wx_dialog_builder.h"

#include <algorithm>
#include <cmath>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "resources/icon.h"
#include "resources/ids.h"

namespace {

bool HasText(const ControlSpec& c) {
    return !c.text.empty();
}

// Controls whose best size comes from their text: the layout is stretched to fit them.
bool StretchesLayout(const ControlSpec& c) {
    switch (c.kind) {
    case ControlKind::PushButton:
        return HasText(c);
    case ControlKind::Label:
    case ControlKind::AutoCheckBox:
    case ControlKind::ThreeStateCheckBox:
    case ControlKind::GroupBox:
        return true;
    default:
        return false;
    }
}

// Controls that need a width of their own, given by widening the layout at their right edge.
bool WidensLayout(const ControlSpec& c) {
    // A push button falls into exactly one group: with text it stretches the whole layout, without
    // text it only widens it at its own right edge.
    return c.kind == ControlKind::Edit || c.kind == ControlKind::UpDown ||
           (c.kind == ControlKind::PushButton && !HasText(c));
}

// Controls are made as siblings under parent at default position and size; LayoutControls places
// them afterwards. An id of zero or less becomes wxID_ANY, so the toolkit picks one.
wxWindow* CreateControl(wxWindow* parent, const ControlSpec& c) {
    const wxWindowID id = c.id > 0 ? c.id : wxID_ANY;
    const wxString text = wxString::FromUTF8(c.text);
    switch (c.kind) {
    case ControlKind::PushButton: {
        if (HasText(c))
            return new wxButton(parent, id, text);
        // The exact-fit style drops the standard minimum button width, so the best width OwnWidth
        // later reads is close to that of the picture.
        auto* button = new wxButton(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxBU_EXACTFIT);
        button->SetBitmap(wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_BUTTON));
        return button;
    }
    case ControlKind::Label:
        // Without auto-resizing, a later change of the label's text leaves the size set by
        // LayoutControls in place.
        return new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE);
    case ControlKind::OneLineList:
        return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_READONLY);
    case ControlKind::ListView:
        // A dialog's list-view has a sunken edge; one made "with border" has a plain line instead.
        return new FileListView(parent, id, (c.style & kBorder) ? wxBORDER_SIMPLE : wxBORDER_THEME);
    case ControlKind::GroupBox:
        return new wxStaticBox(parent, id, text);
    case ControlKind::AutoCheckBox:
        return new wxCheckBox(parent, id, text);
    case ControlKind::ThreeStateCheckBox:
        return new wxCheckBox(parent, id, text, wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
    case ControlKind::Edit:
        return new wxTextCtrl(parent, id, text);
    case ControlKind::UpDown:
        return new wxSpinButton(parent, id, wxDefaultPosition, wxDefaultSize,
                                wxSP_VERTICAL | wxSP_ARROW_KEYS);
    case ControlKind::Icon:
        return new wxStaticBitmap(parent, id, ResourceIconBitmap(c.resource, 16));
    }
    // Reached only for a kind without a case above. LayoutControls dereferences every entry of
    // built.all, so a new kind needs its own case here.
    return nullptr;
}

// The width a control needs of its own when it widens the layout.
int OwnWidth(wxWindow* w, const ControlSpec& c) {
    if (c.kind == ControlKind::Edit) {
        // Three digits: a timeout part with its sign, or a three-digit number.
        auto* edit = static_cast<wxTextCtrl*>(w);
        return edit->GetSizeFromTextSize(edit->GetTextExtent("000").x).x;
    }
    return w->GetBestSize().x;
}

// Room inserted at a right edge: left edges at or beyond it move by its width,
// right edges only when they lie beyond it. The control that asked for the
// room fills it with its own width.
struct Insertion {
    // The edge is in unscaled dialog units, while the room is in final pixels and is added after
    // scaling.
    int atDu;
    int px;
};

// Turns dialog units into pixels. With sx 2 and 12 px inserted at 50, Left(50) gives 112 but
// Right(50) stays 100: a control starting there moves over, and one ending there keeps its edge. A
// frame from 10 to 90 spans the edge, so it runs from 20 to 192 and grows by 12.
class Mapping {
public:
    Mapping(double sx, double sy) : sx_(sx), sy_(sy) {}

    int Left(int du) const { return Scaled(du, sx_) + Extra(du, true); }
    int Right(int du) const { return Scaled(du, sx_) + Extra(du, false); }
    int Y(int du) const { return Scaled(du, sy_); }
    void Insert(int atDu, int px) { insertions_.push_back({atDu, px}); }

private:
    // Rounding to nearest puts each edge at most half a pixel off, so a width taken between two
    // edges loses at most one pixel; the extra pixel in LayoutControls covers that.
    static int Scaled(int du, double s) { return static_cast<int>(std::lround(du * s)); }
    int Extra(int du, bool atOrAfter) const {
        int extra = 0;
        for (const Insertion& i : insertions_)
            if (atOrAfter ? du >= i.atDu : du > i.atDu)
                extra += i.px;
        return extra;
    }

    double sx_, sy_;
    std::vector<Insertion> insertions_;
};

}  // namespace

// Goes by creation order, which is the order of the layout's controls, and leaves the focus alone
// when no control accepts it.
void FocusFirstTabStop(const BuiltControls& built) {
    for (wxWindow* w : built.all)
        if (w->AcceptsFocus()) {
            w->SetFocus();
            return;
        }
}

wxWindow* BuiltControls::Get(int id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

BuiltControls BuildControls(wxWindow* parent, const DialogSpec& dialog) {
    BuiltControls built;
    for (const ControlSpec& c : dialog.controls) {
        wxWindow* w = CreateControl(parent, c);
        // Entry i of built.all must belong to dialog.controls[i], because LayoutControls pairs the
        // two by index. Controls without a positive id are reachable only this way.
        built.all.push_back(w);
        if (c.id > 0)
            built.byId[c.id] = w;
    }
    LayoutControls(parent, dialog, built);
    return built;
}

// Starts again from the font's scale on each call, so a repeated call does not add to earlier
// stretching. It needs the same dialog that built was made from, and a non-zero width and height
// for each control that takes part in the stretching.
void LayoutControls(wxWindow* parent, const DialogSpec& dialog, BuiltControls& built) {
    // Pixels per dialog unit from the font, then as much more as the controls need.
    const wxSize thousand = parent->ConvertDialogToPixels(wxSize(1000, 1000));
    // Converting 1000 units at once keeps the fraction: 1750 px gives 1.75 per unit, where
    // converting a single unit would give a whole number.
    double sx = thousand.x / 1000.0, sy = thousand.y / 1000.0;
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlSpec& c = dialog.controls[i];
        const wxSize best = built.all[i]->GetBestSize();
        // One pixel more than needed, so rounding never takes a control below its best size.
        if (StretchesLayout(c))
            sx = std::max(sx, (best.x + 1.0) / c.w);
        // Lists, icons and group boxes take their height from the layout, so their best height
        // must not stretch everything else.
        if (c.kind != ControlKind::ListView && c.kind != ControlKind::Icon &&
            c.kind != ControlKind::GroupBox)
            sy = std::max(sy, (best.y + 1.0) / c.h);
    }

    Mapping map(sx, sy);
    std::vector<size_t> widening;
    for (size_t i = 0; i < dialog.controls.size(); ++i)
        if (WidensLayout(dialog.controls[i]))
            widening.push_back(i);
    // Works from the leftmost right edge to the rightmost, so room already inserted inside a wider
    // control counts towards its width before more is asked for.
    std::sort(widening.begin(), widening.end(), [&](size_t a, size_t b) {
        const ControlSpec &ca = dialog.controls[a], &cb = dialog.controls[b];
        return ca.x + ca.w < cb.x + cb.w;
    });
    for (size_t i : widening) {
        const ControlSpec& c = dialog.controls[i];
        // For example, 60 px available and 75 needed inserts 15 px at the right edge. That does
        // not change this control's own Right(), so the placing pass below has to apply OwnWidth
        // again.
        const int have = map.Right(c.x + c.w) - map.Left(c.x);
        const int need = OwnWidth(built.all[i], c);
        if (need > have)
            map.Insert(c.x + c.w, need - have);
    }

    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlSpec& c = dialog.controls[i];
        wxWindow* w = built.all[i];
        const wxPoint pos(map.Left(c.x), map.Y(c.y));
        // The size is the distance between two mapped edges, not a scaled width, so room inserted
        // between them is included.
        wxSize size(map.Right(c.x + c.w) - pos.x, map.Y(c.y + c.h) - pos.y);
        const wxSize best = w->GetBestSize();
        switch (c.kind) {
        case ControlKind::Label:
            size = best;  // the text cell only
            break;
        case ControlKind::Icon: {
            auto* icon = static_cast<wxStaticBitmap*>(w);
            // The picture made at creation was chosen for 16 px; now that the scale is known, it
            // is chosen again for the shorter side of the cell, and the control shrinks to the
            // picture.
            icon->SetBitmap(ResourceIconBitmap(c.resource, std::min(size.x, size.y)));
            size = icon->GetBitmap().GetSize();
            break;
        }
        case ControlKind::ListView:
        case ControlKind::GroupBox:
            break;
        default:
            // Only the height is held to the best size here; the width is held to OwnWidth, since
            // an edit's best width may be far more than its three digits need.
            if (WidensLayout(c))
                size = wxSize(std::max(size.x, OwnWidth(w, c)), std::max(size.y, best.y));
            else
                size.IncTo(best);
            break;
        }
        w->SetSize(wxRect(pos, size));
        // The cast is unchecked, so the layout may set this style bit on push buttons only.
        if (c.style & kDefaultButton)
            static_cast<wxButton*>(w)->SetDefault();
    }

    // Room inserted left of the dialog's right edge widens the client area by the same number of
    // pixels.
    built.clientSize = wxSize(map.Right(dialog.w), map.Y(dialog.h));
    parent->SetClientSize(built.clientSize);
}

void RelayoutWhenShown(wxTopLevelWindow* window, wxWindow* parent, const DialogSpec& dialog,
                       BuiltControls& built) {
    // The handler keeps references to dialog and built, so both must outlive the first showing.
    // Its own done flag makes the second layout happen once; hide events pass without using it up.
    window->Bind(wxEVT_SHOW, [window, parent, &dialog, &built, done = false](wxShowEvent& event) mutable {
        event.Skip();
        if (done || !event.IsShown())
            return;
        done = true;
        LayoutControls(parent, dialog, built);
        // When parent is a panel, LayoutControls has sized only the panel, so the window around it
        // is sized here.
        window->SetClientSize(built.clientSize);
    });
}

wxIconBundle ResourceIconBundle(int resource) {
    wxIconBundle bundle;
    for (const IconImage& image : IconImages(resource))
        bundle.AddIcon(wxIcon(image.xpm));
    return bundle;
}

wxBitmap ResourceIconBitmap(int resource, int size) {
    const std::vector<IconImage>& images = IconImages(resource);
    if (images.empty())
        return wxBitmap();
    // Relies on the images being ordered from small to large, as the last one that fits wins. With
    // 16, 32 and 48, a size of 40 gives 32, and a size of 10 keeps the first, 16.
    const IconImage* chosen = &images.front();
    for (const IconImage& image : images)
        if (image.size <= size)
            chosen = &image;
    return wxBitmap(chosen->xpm);
}

long FrameStyleOf(const DialogSpec& dialog) {
    long style = wxCAPTION;
    if (dialog.style & kSystemMenu)
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    if (dialog.style & kMinimizeBox)
        style |= wxMINIMIZE_BOX;
    return style;
}

LayoutDialog::LayoutDialog(wxWindow* owner, const DialogSpec& dialog)
    : wxDialog(owner, wxID_ANY, wxString::FromUTF8(dialog.caption), wxDefaultPosition,
               wxDefaultSize, FrameStyleOf(dialog)) {
    // Every window of the program carries its icon, in the task bar and the window switcher too.
    SetIcons(ResourceIconBundle(res::kAppIcon));
    controls_ = BuildControls(this, dialog);
    RelayoutWhenShown(this, this, dialog, controls_);
    FocusFirstTabStop(controls_);
    CentreOnParent();
}
