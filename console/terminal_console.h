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
    TerminalConsole(bool colours, const std::atomic<bool>& stop);

    void Open(const std::string& title) override;
    void Close() override;
    void SetColor(ConsoleColor color) override;
    void Write(std::string_view text) override;
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
    bool StopRequested() const override { return stop_; }

    // The ANSI sequence that shows a console colour (blue 1, green 2, red 4, bright 8).
    static std::string AnsiColor(ConsoleColor color);

private:
    bool colours_;
    bool escapes_;  // colours as ANSI sequences, else as the console's text colours
    const std::atomic<bool>& stop_;
};
