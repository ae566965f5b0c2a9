// A tool call's console while other calls run beside it.
// SPDX-License-Identifier: MIT
#include "console/job_console.h"

// Passes one call's output through a single lock: Put stores it in held_ until GoLive replays it
// on the real console, after which Put writes there directly, keeping the order.
void JobConsole::GoLive() {
    std::lock_guard lock(mutex_);
    held_.ShowOn(real_);
    live_ = true;
    turn_.notify_all();
}

void JobConsole::Put(Kind kind, ConsoleColor color, std::string_view text) {
    std::unique_lock lock(mutex_);
    while (!live_ && heldBytes_ >= kHoldLimit && !real_.StopRequested())
        turn_.wait_for(lock, std::chrono::milliseconds(50));
    IConsole& to = live_ ? real_ : static_cast<IConsole&>(held_);
    if (!live_) heldBytes_ += text.size();
    switch (kind) {
        case Kind::Color: to.SetColor(color); break;
        case Kind::Text: to.Write(text); break;
        case Kind::ToolOutput: to.WriteToolOutput(text); break;
    }
}
