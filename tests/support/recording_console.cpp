// The recording console: every call kept in order, no window.
// SPDX-License-Identifier: MIT
#include "tests/support/recording_console.h"

#include <thread>

// Keeps a record of console calls under one mutex, so calls from several threads fall into one
// order and the getters return copies that later calls cannot change. Text passes a storage limit
// that trims what is kept, while the byte and write counters take in everything. One condition
// variable serves key waits in both directions: a wait first announces itself to the test, then,
// if blocking is on, sleeps until a press is counted.
void RecordingConsole::Open(const std::string& title) {
    std::lock_guard lock(mutex_);
    titles_.push_back(title);
    calls_.push_back({CallKind::Open, 0, title, {}});
    open_ = true;
}

void RecordingConsole::Close() {
    std::lock_guard lock(mutex_);
    ++closeCount_;
    calls_.push_back({CallKind::Close, 0, {}, {}});
    open_ = false;
}

void RecordingConsole::SetColor(ConsoleColor color) {
    std::lock_guard lock(mutex_);
    color_ = color;
    calls_.push_back({CallKind::SetColor, color, {}, {}});
}

void RecordingConsole::Write(std::string_view text) {
    std::lock_guard lock(mutex_);
    ++writes_;
    bytesWritten_ += text.size();
    // With a limit of 10 and 8 bytes stored, a write of 5 keeps 2 bytes of text and records 5 as
    // its size. The subtraction cannot wrap, because the stored count is below the limit here.
    if (storedBytes_ < storeLimit_) {
        const std::string kept(text.substr(0, storeLimit_ - storedBytes_));
        pieces_.push_back({color_, kept, text.size()});
        storedBytes_ += kept.size();
        calls_.push_back({CallKind::Write, color_, kept, {}});
        return;
    }
    // Beyond the limit: fold into the last piece when the colour is unchanged,
    // so a flood of tool output costs nothing, but keep the start of every new
    // piece so that the blocks printed between floods stay readable.
    if (!pieces_.empty() && pieces_.back().color == color_) {
        Piece& last = pieces_.back();
        last.bytes += text.size();
        // A piece holding 2 bytes can still take 254 more, so the stored total may pass the limit
        // by a bounded amount for each piece.
        if (last.text.size() < kBoundedPieceBytes) {
            const std::string_view kept = text.substr(0, kBoundedPieceBytes - last.text.size());
            // Only the piece grows. Its entry in calls_ keeps its earlier text, so Text() can hold
            // more than Transcript().
            last.text.append(kept);
            storedBytes_ += kept.size();
        }
        return;
    }
    const std::string kept(text.substr(0, kBoundedPieceBytes));
    pieces_.push_back({color_, kept, text.size()});
    storedBytes_ += kept.size();
    calls_.push_back({CallKind::Write, color_, kept, {}});
}

void RecordingConsole::Sleep(std::chrono::milliseconds duration) {
    bool really;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        calls_.push_back({CallKind::Sleep, 0, {}, duration});
        really = realSleep_;
    }
    // The sleep runs after the lock is released, so other threads can record and read meanwhile.
    if (really) std::this_thread::sleep_for(duration);
}

void RecordingConsole::WaitForKey() {
    std::unique_lock lock(mutex_);
    ++keyWaits_;
    calls_.push_back({CallKind::WaitForKey, 0, {}, {}});
    keyPressed_.notify_all();  // wakes WaitUntilWaitingForKey
    if (!blockingKeyWait_) return;
    // Waiting releases the mutex, which lets PressKey in. Testing the counter covers both a press
    // that came first and a spurious wakeup.
    keyPressed_.wait(lock, [this] { return pendingPresses_ > 0; });
    // Each blocking wait uses up one press, so two waiting threads need two.
    --pendingPresses_;
}

void RecordingConsole::KeepAlive() {
    std::lock_guard lock(mutex_);
    ++keepAlives_;
}

void RecordingConsole::SetRealSleep(bool on) {
    std::lock_guard lock(mutex_);
    realSleep_ = on;
}

void RecordingConsole::SetBlockingKeyWait(bool on) {
    std::lock_guard lock(mutex_);
    blockingKeyWait_ = on;
}

void RecordingConsole::SetStoreLimit(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    storeLimit_ = bytes;
}

void RecordingConsole::PressKey() {
    std::lock_guard lock(mutex_);
    ++pendingPresses_;
    // Key waits and WaitUntilWaitingForKey share this variable, so waking a single thread could
    // pick one whose condition is still false.
    keyPressed_.notify_all();
}

bool RecordingConsole::WaitUntilWaitingForKey(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The count does not go down, so once a key wait has begun this returns true at once, even if
    // that wait has ended.
    return keyPressed_.wait_for(lock, timeout, [this] { return keyWaits_ > 0; });
}

std::vector<RecordingConsole::Piece> RecordingConsole::Pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
}

std::vector<RecordingConsole::Call> RecordingConsole::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::string RecordingConsole::Text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    // The stored count equals the summed length of the pieces' text, so the joins below need no
    // further allocation.
    all.reserve(storedBytes_);
    for (const Piece& piece : pieces_) all += piece.text;
    return all;
}

std::string RecordingConsole::Transcript() const {
    std::string out;
    // Calls() takes the lock itself. Holding the mutex here as well would deadlock, since
    // std::mutex is not recursive.
    for (const Call& call : Calls()) {
        if (call.kind == CallKind::SetColor)
            out += "{" + std::to_string(call.color) + "}";
        else if (call.kind == CallKind::Write)
            out += call.text;
    }
    return out;
}

std::string RecordingConsole::TextIn(ConsoleColor color) const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const Piece& piece : pieces_)
        if (piece.color == color) all += piece.text;
    return all;
}

std::vector<std::string> RecordingConsole::Titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
}

int RecordingConsole::CloseCount() const {
    std::lock_guard lock(mutex_);
    return closeCount_;
}

bool RecordingConsole::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

ConsoleColor RecordingConsole::Color() const {
    std::lock_guard lock(mutex_);
    return color_;
}

std::vector<std::chrono::milliseconds> RecordingConsole::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

int RecordingConsole::KeyWaitCount() const {
    std::lock_guard lock(mutex_);
    return keyWaits_;
}

uint64_t RecordingConsole::KeepAliveCount() const {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}

uint64_t RecordingConsole::BytesWritten() const {
    std::lock_guard lock(mutex_);
    return bytesWritten_;
}

uint64_t RecordingConsole::WriteCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

uint64_t RecordingConsole::StoredBytes() const {
    std::lock_guard lock(mutex_);
    return storedBytes_;
}
