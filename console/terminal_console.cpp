// The processing console on standard output.
// SPDX-License-Identifier: MIT
#include "console/terminal_console.h"

#include "platform/terminal.h"

std::string TerminalConsole::AnsiColor(ConsoleColor color) {
    // The console's bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
    const int ansi = ((color & 4) ? 1 : 0) | ((color & 2) ? 2 : 0) | ((color & 1) ? 4 : 0);
    return "\x1b[" + std::to_string(((color & 8) ? 90 : 30) + ansi) + "m";
}

TerminalConsole::TerminalConsole(bool colours, const std::atomic<bool>& stop)
    : colours_(colours), escapes_(colours && platform::StdoutTakesEscapes()), stop_(stop) {}

void TerminalConsole::Open(const std::string&) {}

void TerminalConsole::Close() {
    if (!colours_) return;
    if (escapes_) platform::WriteStdout("\x1b[0m");
    else platform::SetStdoutConsoleColor(-1);
}

void TerminalConsole::SetColor(ConsoleColor color) {
    if (!colours_) return;
    if (escapes_) platform::WriteStdout(AnsiColor(color));
    else platform::SetStdoutConsoleColor(color);
}

void TerminalConsole::Write(std::string_view text) { platform::WriteStdout(text); }
