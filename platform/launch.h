// How a program file is started on this system, and handing a folder to the desktop's file browser.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

struct ProgramLaunch {
    // The start of the argument vector: the program, or the program that runs it
    // (wine for a Windows program here) followed by the program.
    std::vector<std::string> prefix;
    // Set for the child on top of this program's environment.
    std::vector<EnvironmentVariable> environment;
    // Why the program cannot run here, in words for the user; empty when it can.
    // prefix then holds the program alone, so a start still reports the system's reason.
    std::string error;
};

// The launch of the program file at path. A Windows program (one that starts
// with "MZ") runs through wine from the PATH; without wine it cannot run.
// A bare name means the file in the current folder, not a program on the PATH.
ProgramLaunch LaunchProgram(const std::string& path);

// The variables a launch prefix needs for its child: for wine a UTF-8 locale
// (when the current one is not) and quiet debug channels (unless WINEDEBUG is
// set); nothing for a program that runs by itself.
std::vector<EnvironmentVariable> LaunchEnvironment(const std::vector<std::string>& prefix);

// The reason LaunchProgram gives for a Windows program when wine is missing.
std::string WineMissingText(const std::string& path);

// Asks the desktop to show folder in its file browser (xdg-open here). The
// browser's own outcome is not followed; false when it could not be started.
bool OpenInFileBrowser(const std::string& folder);

}  // namespace platform
