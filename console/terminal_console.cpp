// The processing console on standard output.
// SPDX-License-Identifier: MIT
#include "console/terminal_console.h"

#include "platform/terminal.h"

std::string TerminalConsole::AnsiColor(ConsoleColor color) {
    // The console's bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
    const int ansi = ((color & 4) ? 1 : 0) | ((color & 2) ? 2 : 0) | ((color & 1) ? 4 : 0);
    return "\x1b[" + std::to_string(((color & 8) ? 90 : 30) + ansi) + "m";
}

TerminalConsole::TerminalConsole(bool colours, const std::atomic<bool>& stop, bool quiet)
    : quiet_(quiet),
      toTerminal_(platform::StdoutIsTerminal()),
      byLines_(quiet || !toTerminal_),
      colours_(colours),
      escapes_(colours && platform::StdoutTakesEscapes()),
      stop_(stop) {}

bool TerminalConsole::IsToolProgressLine(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    line.remove_prefix(start);
    for (const char* word : {"Compressing ", "Compressed ", "Decompressing ", "Decompressed ", "Total:"})
        if (line.starts_with(word)) return true;
    // "stage 0: 0.000017 secs"
    return line.starts_with("stage ") && line.size() > 7 && line[6] >= '0' && line[6] <= '9';
}

void TerminalConsole::ShowToolLine(std::string line) {
    if (!toTerminal_) {
        // "\r\n" and a "\r" alone end a line the same way where nothing draws over it.
        if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
        for (char& c : line)
            if (c == '\r') c = '\n';
    }
    if (quiet_ && IsToolProgressLine(line)) return;
    platform::WriteStdout(line);
}

void TerminalConsole::FlushToolLine() {
    if (toolLine_.empty()) return;
    ShowToolLine(std::move(toolLine_));
    toolLine_.clear();
}

void TerminalConsole::WriteToolOutput(std::string_view text) {
    if (!byLines_) {
        platform::WriteStdout(text);
        return;
    }
    toolLine_.append(text);
    size_t start = 0;
    for (size_t end; (end = toolLine_.find('\n', start)) != std::string::npos; start = end + 1)
        ShowToolLine(toolLine_.substr(start, end + 1 - start));
    toolLine_.erase(0, start);
}

void TerminalConsole::Open(const std::string&) {}

void TerminalConsole::Close() {
    FlushToolLine();
    if (!colours_) return;
    if (escapes_) platform::WriteStdout("\x1b[0m");
    else platform::SetStdoutConsoleColor(-1);
}

void TerminalConsole::SetColor(ConsoleColor color) {
    FlushToolLine();
    if (!colours_) return;
    if (escapes_) platform::WriteStdout(AnsiColor(color));
    else platform::SetStdoutConsoleColor(color);
}

void TerminalConsole::Write(std::string_view text) {
    FlushToolLine();
    platform::WriteStdout(text);
}
