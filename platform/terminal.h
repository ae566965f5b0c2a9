// The program's arguments, the terminal a command-line run prints to, and Ctrl+C.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments in UTF-8, its own name first. On Windows they come
// from the wide command line, since main's narrow ones hold only what the
// code page can spell; elsewhere they are main's own.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether standard output is a terminal (colours are for people, not for files).
bool StdoutIsTerminal();

// Whether a terminal on standard output shows colours from escape sequences.
// Always so here; on Windows only a console that takes them (Windows 10 on),
// while an older console, or Wine's, shows them as text and takes colours
// through SetStdoutConsoleColor instead.
bool StdoutTakesEscapes();

// On a console that takes no escape sequences: the text written next to
// standard output is shown in this console colour (blue 1, green 2, red 4,
// bright 8) on the console's own background; -1 gives back the colour the
// console had before. Does nothing elsewhere.
void SetStdoutConsoleColor(int color);

// Writes all of text to standard output or standard error.
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

// From now on Ctrl+C (and a request to end the program) sets flag instead of
// ending the program, so a run can end its tool and stop cleanly. A second
// Ctrl+C after the flag is set ends the program at once.
void CatchInterrupts(std::atomic<bool>& flag);

}  // namespace platform
