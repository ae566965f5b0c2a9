// The one existence test of the program and the INVALID PATH warning.
#pragma once

#include <string>

#include "shell/prompts.h"

// True for files and folders alike; false for a missing or unreadable path.
bool PathExists(const std::string& path);

inline constexpr const char* kInvalidPathText =
    "INVALID PATH(s) DETECTED!\nPlease check the paths that are highlighted.";

// One per window. Raises one warning however many paths are flagged, and never
// an endless series of boxes from the repaints that a box itself causes.
class PathWarning {
public:
    // For the run buttons: true when no flag is set; otherwise shows the warning
    // (unless one is already open) and returns false.
    bool WarnIfPathsInvalid(bool anyFlagSet, IPrompts& prompts);

    // For painting: shows the warning only when the set of flagged paths differs
    // from the one last warned about by painting, and never while a box is open.
    // flagsMask has one bit per path flag of the window.
    void OnPaint(unsigned flagsMask, IPrompts& prompts);

private:
    bool showing_ = false;
    unsigned paintedMask_ = 0;
};
