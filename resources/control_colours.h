// The fixed text colours of the dialogs' controls, as data.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& other) const = default;
};

inline constexpr Rgb kOptionBlue{0, 0, 255};
// The option labels' blue on a dark desktop theme, where the pure blue cannot be read.
inline constexpr Rgb kOptionBlueOnDark{110, 160, 255};
inline constexpr Rgb kAlarmText{255, 0, 100};
inline constexpr Rgb kAlarmBackground{255, 255, 0};

enum class ColourRole {
    OptionText,       // option blue text, always
    AlarmWhileFlagged // alarm text on alarm background while the label's path is flagged
};

struct ControlColourRule {
    int controlId;
    ColourRole role;
};

// The rules of one dialog (res::kMainDialog, kDecompressDialog, kTimerDialog, kRedirectDialog);
// empty for a dialog without coloured controls.
std::span<const ControlColourRule> ColourRulesFor(int dialogId);

// Colours a control is drawn with. Unset members mean the dialog's default,
// and only the text cell of a label is ever coloured, never the whole control.
struct ControlColours {
    std::optional<Rgb> text;
    std::optional<Rgb> background;
    bool operator==(const ControlColours& other) const = default;
};

// How light a colour looks: its relative luminance, 0 for black to 1 for white,
// as the web's contrast rules reckon it.
double RelativeLuminance(Rgb colour);

// Whether a window of this background colour belongs to a dark theme: its
// relative luminance lies below kDarkLuminance.
inline constexpr double kDarkLuminance = 0.2;
bool IsDarkBackground(Rgb background);

// flagged(labelId) says whether the path shown by that label is flagged now;
// each window maps its labels to its own path flags. background is the
// window's own colour, when known: option text on a dark one is kOptionBlueOnDark.
ControlColours ColoursFor(int dialogId, int controlId, const std::function<bool(int labelId)>& flagged,
                          std::optional<Rgb> background = std::nullopt);
