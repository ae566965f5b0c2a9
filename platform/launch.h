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

// A start of the program file at path from its own folder: the folder that
// holds it is the working folder, and where the system lets the program's
// first word differ from the file started, that word is the file's own name
// without its folder, so that a program that reads its command line naively
// never meets the folder's name there.
struct OwnFolderLaunch {
    std::string file;                // what is executed: the program, or wine
    std::vector<std::string> words;  // the argument vector up to the program's own arguments
    std::string workingFolder;       // the folder that holds the program
    std::vector<EnvironmentVariable> environment;
    std::string error;               // as ProgramLaunch's
    // The program's full path is among the words: wine builds a Windows
    // program's first word from the path it is given, spaces and all.
    bool pathInWords = false;
};
OwnFolderLaunch LaunchFromOwnFolder(const std::string& path);

// Why the program file at path cannot run here, in words for the user: a
// folder, a file this system cannot execute, a Windows program without wine.
// Empty when nothing that can be told before a start stands in its way (a
// missing file included: the start says so itself).
std::string ProgramProblem(const std::string& path);

// The variables a launch prefix needs for its child: for wine a UTF-8 locale
// (when the current one is not) and quiet debug channels (unless WINEDEBUG is
// set); nothing for a program that runs by itself.
std::vector<EnvironmentVariable> LaunchEnvironment(const std::vector<std::string>& prefix);

// The reason LaunchProgram gives for a Windows program when wine is missing.
std::string WineMissingText(const std::string& path);

// Whether the desktop's file browser reads a folder's Desktop.ini and system
// attribute (Windows Explorer does; the Linux desktops do not, and there such
// a file is only clutter that ends up on a download server).
bool DesktopReadsFolderMarks();

// Asks the desktop to show folder in its file browser (xdg-open here). The
// browser's own outcome is not followed; false when it could not be started.
bool OpenInFileBrowser(const std::string& folder);

}  // namespace platform
