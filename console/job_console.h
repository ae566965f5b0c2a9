// The console of one tool call among several at once: it holds what the call
// prints until the call's file is first in line, then passes it straight on.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "console/console.h"
#include "console/held_console.h"

// Holding is bounded: past kHoldLimit bytes the call waits (and with it its
// tool, whose output then stays in its pipe) until its turn comes or the run
// is stopped.
class JobConsole : public IConsole {
public:
    static constexpr size_t kHoldLimit = 4 * 1024 * 1024;

    explicit JobConsole(IConsole& real) : real_(real) {}
    void Open(const std::string&) override {}
    void Close() override {}
    void SetColor(ConsoleColor color) override { Put(Kind::Color, color, {}); }
    void Write(std::string_view text) override { Put(Kind::Text, 0, text); }
    void WriteToolOutput(std::string_view text) override { Put(Kind::ToolOutput, 0, text); }
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
    bool StopRequested() const override { return real_.StopRequested(); }

    // The call's file is first in line: what is held is shown, the rest passes on.
    void GoLive();

private:
    enum class Kind { Color, Text, ToolOutput };
    void Put(Kind kind, ConsoleColor color, std::string_view text);

    IConsole& real_;
    std::mutex mutex_;
    std::condition_variable turn_;
    HeldConsole held_;
    size_t heldBytes_ = 0;
    bool live_ = false;
};
