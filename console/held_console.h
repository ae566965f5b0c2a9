// A console that holds what is written, to be shown later on another, in order.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

// Work that runs beside a run (a tool call, a file's proof and moves) writes
// here; the run shows it on the real console once the files before it are done.
// A stop asked of the real console is a stop of this one too.
class HeldConsole : public IConsole {
public:
    explicit HeldConsole(const IConsole* asksStop = nullptr) : asksStop_(asksStop) {}

    void Open(const std::string&) override {}
    void Close() override {}
    void SetColor(ConsoleColor color) override { calls_.push_back({Kind::Color, color, {}}); }
    void Write(std::string_view text) override { calls_.push_back({Kind::Text, 0, std::string(text)}); }
    void WriteToolOutput(std::string_view text) override {
        calls_.push_back({Kind::ToolOutput, 0, std::string(text)});
    }
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
    bool StopRequested() const override { return asksStop_ && asksStop_->StopRequested(); }

    // Shows everything held on console, in the order it came, and forgets it.
    void ShowOn(IConsole& console);
    bool Empty() const { return calls_.empty(); }

private:
    enum class Kind { Color, Text, ToolOutput };
    struct Call {
        Kind kind;
        ConsoleColor color;
        std::string text;
    };
    const IConsole* asksStop_;
    std::vector<Call> calls_;
};
