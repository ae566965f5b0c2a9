// The processing console of a run started from a command line: standard output.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

#include "console/console.h"

// Text goes to standard output as it arrives; when colours is set (a terminal,
// and no NO_COLOR) colours become ANSI sequences, or the console's own text
// colours on a Windows console that takes no sequences. Nothing waits: there
// is no countdown and no key to press. The run stops once stop is set (Ctrl+C).
class TerminalConsole : public IConsole {
public:
    // quiet: the game's tool's progress lines (see IsToolProgressLine) are left
    // out; its other lines, and everything of the program's own, are shown.
    TerminalConsole(bool colours, const std::atomic<bool>& stop, bool quiet = false);

    void Open(const std::string& title) override;
    void Close() override;
    void SetColor(ConsoleColor color) override;
    void Write(std::string_view text) override;
    // Whole lines at a time when lines are left out or the output is no
    // terminal: into a file or a pipe, "\r\n" ends a line as "\n" does, and a
    // carriage return alone starts a new line.
    void WriteToolOutput(std::string_view text) override;
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
    bool StopRequested() const override { return stop_; }

    // The ANSI sequence that shows a console colour (blue 1, green 2, red 4, bright 8).
    static std::string AnsiColor(ConsoleColor color);
    // A line the game's tool (or the stand-in) prints on its way through a file:
    // "Compressing ...", "stage 0: ...", "Total: ...", "Compressed ... -> ...",
    // and their decompress twins.
    static bool IsToolProgressLine(std::string_view line);

private:
    // The tool's output held back until its line is whole.
    void FlushToolLine();
    void ShowToolLine(std::string line);

    bool quiet_;
    bool toTerminal_;
    bool byLines_;
    std::string toolLine_;
    bool colours_;
    bool escapes_;  // colours as ANSI sequences, else as the console's text colours
    const std::atomic<bool>& stop_;
};
