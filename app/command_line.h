// The command line: "velmorantix compress|decompress [options] [FOLDER...]",
// the same runs as the windows', printed to the terminal.
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

inline constexpr int kStatusDone = 0;      // every file succeeded or was skipped
inline constexpr int kStatusFailed = 1;    // a file failed, or a run was refused
inline constexpr int kStatusUsage = 2;     // a wrong option, folder or tool
inline constexpr int kStatusStopped = 130; // Ctrl+C stopped a run

// The window program that the terminal's program of Windows (Velmorantix.com)
// hands a start without a verb to; it lies beside that program.
inline constexpr const char* kWindowProgramFile = "Velmorantix.exe";

// Runs what the arguments ask for and returns the program's exit status; no
// value when they name no verb and ask for neither --help nor --version, so
// the program opens its windows. Never starts the toolkit.
std::optional<int> RunCommandLine(int argc, char** argv);

// Starts the window program beside this program with the same arguments and
// returns at once, as a window program started from a terminal does: 0 once it
// started, 1 (with a line on standard error) when it is missing or would not start.
int StartWindowProgram(int argc, char** argv);
