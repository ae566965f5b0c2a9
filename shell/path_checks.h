// The one existence test of the program and the INVALID PATH warning.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "shell/prompts.h"

// True for files and folders alike; false for a missing or unreadable path.
bool PathExists(const std::string& path);

// Why the tool at uccPath cannot run on this system although it is there (a
// Windows program without wine), in the words of its warning box; empty when
// nothing stands in its way that a start could tell in advance.
std::string ToolRunProblem(const std::string& uccPath);

// Why the file at uccPath is no program this system can start, in one line: a
// folder, a file it cannot execute, a Windows program without wine; empty when
// it is one, or when nothing is there. Stricter than ToolRunProblem, for the
// command line, which refuses such a tool before its run.
std::string ToolProgramProblem(const std::string& uccPath);

inline constexpr const char* kInvalidPathText =
    "INVALID PATH(s) DETECTED!\nPlease check the paths that are highlighted.";

// One per window. Raises one warning however many paths are flagged, and never
// an endless series of boxes from the repaints that a box itself causes.
class PathWarning {
public:
    // For the run buttons: true when no flag is set; otherwise shows the warning
    // (unless one is already open) and returns false. text is the box's text.
    bool WarnIfPathsInvalid(bool anyFlagSet, IPrompts& prompts,
                            const std::string& text = kInvalidPathText);

    // For painting: shows the warning only when the set of flagged paths differs
    // from the one last warned about by painting, and never while a box is open.
    // flagsMask has one bit per path flag of the window.
    void OnPaint(unsigned flagsMask, IPrompts& prompts, const std::string& text = kInvalidPathText);

private:
    bool showing_ = false;
    unsigned paintedMask_ = 0;
};
