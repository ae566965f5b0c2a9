// The command line: "velmorantix compress|decompress [options] [FOLDER...]",
// the same runs as the windows', printed to the terminal.
#pragma once

#include <optional>

inline constexpr int kStatusDone = 0;      // every file succeeded or was skipped
inline constexpr int kStatusFailed = 1;    // a file failed, or a run was refused
inline constexpr int kStatusUsage = 2;     // a wrong option, folder or tool
inline constexpr int kStatusStopped = 130; // Ctrl+C stopped a run

// Runs what the arguments ask for and returns the program's exit status; no
// value when they name no verb and ask for neither --help nor --version, so
// the program opens its windows. Never starts the toolkit.
std::optional<int> RunCommandLine(int argc, char** argv);
