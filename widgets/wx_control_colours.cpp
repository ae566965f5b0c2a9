// Puts the dialogs' fixed control colours on built controls.
// SPDX-License-Identifier: MIT
#include "widgets/wx_control_colours.h"

#include <wx/checkbox.h>
#include <wx/settings.h>

#include "resources/control_colours.h"

namespace {

wxColour ToColour(const std::optional<Rgb>& rgb) {
    return rgb ? wxColour(rgb->r, rgb->g, rgb->b) : wxNullColour;
}

bool Same(const wxColour& a, const wxColour& b) {
    return a.IsOk() == b.IsOk() && (!a.IsOk() || a == b);
}

// The colour the control's text stands on: its parent's, which the theme sets.
Rgb BackgroundBehind(wxWindow* control) {
    wxColour colour = control->GetParent() ? control->GetParent()->GetBackgroundColour() : wxNullColour;
    if (!colour.IsOk())
        colour = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    return {colour.Red(), colour.Green(), colour.Blue()};
}

// The background a control gets along with its text colour. On Windows the
// toolkit draws a check box with a text colour of its own itself, filling it
// with the box's own background brush; with none set, that fill takes the
// drawing's default white brush rather than the colour the box stands on.
wxColour BackgroundToSet(wxWindow* control, const wxColour& text, const wxColour& background) {
#ifdef __WXMSW__
    if (text.IsOk() && !background.IsOk() && dynamic_cast<wxCheckBox*>(control)) {
        const Rgb behind = BackgroundBehind(control);
        return wxColour(behind.r, behind.g, behind.b);
    }
#else
    (void)control;
    (void)text;
#endif
    return background;
}

}  // namespace

void ApplyControlColours(const BuiltControls& controls, int dialogId,
                         const std::function<bool(int labelId)>& flagged) {
    for (const ControlColourRule& rule : ColourRulesFor(dialogId)) {
        wxWindow* w = controls.Get(rule.controlId);
        if (!w)
            continue;
        const ControlColours colours = ColoursFor(dialogId, rule.controlId, flagged, BackgroundBehind(w));
        const wxColour text = ToColour(colours.text);
        const wxColour background = BackgroundToSet(w, text, ToColour(colours.background));
        // Only colours set on the control itself count: the inherited ones are the defaults.
        const wxColour ownText = w->UseForegroundColour() ? w->GetForegroundColour() : wxNullColour;
        const wxColour ownBackground = w->UseBackgroundColour() ? w->GetBackgroundColour() : wxNullColour;
        if (Same(text, ownText) && Same(background, ownBackground))
            continue;
        w->SetForegroundColour(text);
        w->SetBackgroundColour(background);
        w->Refresh();
    }
}
