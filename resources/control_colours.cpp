// The colour table of the three dialogs and the lookup over it.
#include "resources/control_colours.h"

#include "resources/ids.h"

namespace {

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

}  // namespace

std::span<const ControlColourRule> ColourRulesFor(int dialogId) {
    switch (dialogId) {
    case res::kMainDialog: return kMainRules;
    case res::kDecompressDialog: return kDecompressRules;
    case res::kTimerDialog: return kTimerRules;
    default: return {};
    }
}

ControlColours ColoursFor(int dialogId, int controlId, const std::function<bool(int labelId)>& flagged) {
    for (const ControlColourRule& rule : ColourRulesFor(dialogId)) {
        if (rule.controlId != controlId) continue;
        if (rule.role == ColourRole::OptionText) return {kOptionBlue, std::nullopt};
        if (flagged && flagged(controlId)) return {kAlarmText, kAlarmBackground};
        return {};
    }
    return {};
}
