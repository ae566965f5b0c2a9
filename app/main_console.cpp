// The terminal's program on Windows (Velmorantix.com): the command line, or the window program beside it.
// SPDX-License-Identifier: MIT
#include "app/command_line.h"

// A console program, so cmd and PowerShell wait for it, show what it prints,
// pass Ctrl+C to it and see its exit status; the window program has none of these.
int main(int argc, char** argv) {
    if (const std::optional<int> status = RunCommandLine(argc, argv)) return *status;
    return StartWindowProgram(argc, argv);
}
