// A tool call's console while other calls run beside it.
// SPDX-License-Identifier: MIT
#include "console/job_console.h"

#include <atomic>

namespace {

// One record of the spill file: its kind, its colour, its length, its text.
constexpr size_t kRecordHead = 1 + 2 + 4;

std::atomic<unsigned> g_spills{0};

}  // namespace

JobConsole::JobConsole(IConsole& real, std::string spillFolder) : real_(real), spillFolder_(std::move(spillFolder)) {}

JobConsole::~JobConsole() {
    spill_.Close();
    if (!spillFile_.empty()) platform::DeleteFile(spillFile_);
}

void JobConsole::Show(IConsole& to, Kind kind, ConsoleColor color, std::string_view text) {
    switch (kind) {
        case Kind::Color: to.SetColor(color); break;
        case Kind::Text: to.Write(text); break;
        case Kind::ToolOutput: to.WriteToolOutput(text); break;
    }
}

bool JobConsole::Spill(Kind kind, ConsoleColor color, std::string_view text) {
    if (spillFolder_.empty()) return false;
    if (spillFile_.empty()) {
        spillFile_ = platform::JoinPath(spillFolder_, "held-" + std::to_string(++g_spills));
        if (!spill_.Create(spillFile_)) {
            spillFile_.clear();
            spillFolder_.clear();  // waits as a console without a folder does
            return false;
        }
    }
    std::string record(kRecordHead, '\0');
    record[0] = static_cast<char>(kind);
    record[1] = static_cast<char>(color & 0xff);
    record[2] = static_cast<char>(color >> 8);
    const auto length = static_cast<uint32_t>(text.size());
    for (int b = 0; b < 4; ++b) record[3 + b] = static_cast<char>((length >> (8 * b)) & 0xff);
    record.append(text);
    return spill_.Append(record);
}

void JobConsole::ShowSpilled() {
    if (spillFile_.empty()) return;
    spill_.Close();
    platform::FileReader file;
    if (file.Open(spillFile_) == platform::OpenOutcome::Opened) {
        unsigned char head[kRecordHead];
        std::string text;
        while (file.Read(head, kRecordHead) == static_cast<int64_t>(kRecordHead)) {
            const uint32_t length = head[3] | (head[4] << 8) | (head[5] << 16) | (static_cast<uint32_t>(head[6]) << 24);
            text.resize(length);
            if (length > 0 && file.Read(text.data(), length) != static_cast<int64_t>(length)) break;
            Show(real_, static_cast<Kind>(head[0]), static_cast<ConsoleColor>(head[1] | (head[2] << 8)), text);
        }
    }
    file.Close();
    platform::DeleteFile(spillFile_);
    spillFile_.clear();
}

void JobConsole::GoLive() {
    std::lock_guard lock(mutex_);
    held_.ShowOn(real_);
    ShowSpilled();
    live_ = true;
    turn_.notify_all();
}

void JobConsole::Put(Kind kind, ConsoleColor color, std::string_view text) {
    std::unique_lock lock(mutex_);
    if (live_) {
        Show(real_, kind, color, text);
        return;
    }
    // Past the limit it spills; what it cannot spill waits for its turn.
    if (heldBytes_ >= kHoldLimit && Spill(kind, color, text)) return;
    while (!live_ && heldBytes_ >= kHoldLimit && !real_.StopRequested())
        turn_.wait_for(lock, std::chrono::milliseconds(50));
    if (live_) {
        Show(real_, kind, color, text);
        return;
    }
    heldBytes_ += text.size();
    Show(held_, kind, color, text);
}
