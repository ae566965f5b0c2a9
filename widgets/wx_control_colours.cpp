// Puts the dialogs' fixed control colours on built controls.
#include "widgets/wx_control_colours.h"

#include "resources/control_colours.h"

namespace {

wxColour ToColour(const std::optional<Rgb>& rgb) {
    return rgb ? wxColour(rgb->r, rgb->g, rgb->b) : wxNullColour;
}

bool Same(const wxColour& a, const wxColour& b) {
    return a.IsOk() == b.IsOk() && (!a.IsOk() || a == b);
}

}  // namespace

void ApplyControlColours(const BuiltControls& controls, int dialogId,
                         const std::function<bool(int labelId)>& flagged) {
    for (const ControlColourRule& rule : ColourRulesFor(dialogId)) {
        wxWindow* w = controls.Get(rule.controlId);
        if (!w)
            continue;
        const ControlColours colours = ColoursFor(dialogId, rule.controlId, flagged);
        const wxColour text = ToColour(colours.text), background = ToColour(colours.background);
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
