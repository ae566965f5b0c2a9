// The colour table of the dialogs and the lookup over it.
// SPDX-License-Identifier: MIT
#include "resources/control_colours.h"

#include <cmath>

#include "resources/ids.h"

namespace {

// Decides a control's colours from data: ColoursFor takes the dialog's rule table from
// ColourRulesFor, finds the control in it and turns its role into colours. The tables are kept per
// dialog because the same control id can appear in several dialogs.
constexpr ControlColourRule kMainRules[] = {
    {res::kOnCompleteGroup, ColourRole::OptionText},
    {res::kDeleteFilesBox, ColourRole::OptionText},
    {res::kZipFilesBox, ColourRole::OptionText},
    {res::kOpenFolderBox, ColourRole::OptionText},
    {res::kExitProgramBox, ColourRole::OptionText},
    {res::kUccPathLabel, ColourRole::AlarmWhileFlagged},
    {res::kWorkingFolderLabel, ColourRole::AlarmWhileFlagged},
};

constexpr ControlColourRule kDecompressRules[] = {
    {res::kOnCompleteGroup, ColourRole::OptionText},
    {res::kDeleteFilesBox, ColourRole::OptionText},
    {res::kOpenFolderBox, ColourRole::OptionText},
    {res::kExitProgramBox, ColourRole::OptionText},
    {res::kExitWindowBox, ColourRole::OptionText},
    {res::kDecompressFolderLabel, ColourRole::AlarmWhileFlagged},
};

constexpr ControlColourRule kTimerRules[] = {
    {res::kMinutesLabel, ColourRole::OptionText},
    {res::kSecondsLabel, ColourRole::OptionText},
    {res::kDisableTimerBox, ColourRole::OptionText},
};

constexpr ControlColourRule kRedirectRules[] = {
    {res::kUpdateOnlyBox, ColourRole::OptionText},
};

}  // namespace

std::span<const ControlColourRule> ColourRulesFor(int dialogId) {
    switch (dialogId) {
    case res::kMainDialog: return kMainRules;
    case res::kDecompressDialog: return kDecompressRules;
    case res::kTimerDialog: return kTimerRules;
    case res::kRedirectDialog: return kRedirectRules;
    default: return {};
    }
}

// Undoes the sRGB curve of each channel, then weights them by how bright they look. Pure blue
// comes out at only 0.0722, while white reaches 1.
double RelativeLuminance(Rgb colour) {
    auto linear = [](uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

// Grey 120 gives about 0.19 and counts as dark; grey 128 gives about 0.22 and does not.
bool IsDarkBackground(Rgb background) { return RelativeLuminance(background) < kDarkLuminance; }

ControlColours ColoursFor(int dialogId, int controlId, const std::function<bool(int labelId)>& flagged,
                          std::optional<Rgb> background) {
    for (const ControlColourRule& rule : ColourRulesFor(dialogId)) {
        if (rule.controlId != controlId) continue;
        if (rule.role == ColourRole::OptionText) {
            // An unknown background is treated as a light one.
            const bool dark = background && IsDarkBackground(*background);
            return {dark ? kOptionBlueOnDark : kOptionBlue, std::nullopt};
        }
        // An empty function would throw when called, so it is tested first and counts as not
        // flagged.
        if (flagged && flagged(controlId)) return {kAlarmText, kAlarmBackground};
        return {};
    }
    return {};
}
