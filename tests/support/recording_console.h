// A console that records every call instead of showing anything; the tests' console.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

// Each Write becomes its own piece, so tests can check the exact calls a run made.
// Sleeps are recorded and return at once unless real sleeping is switched on; a
// key wait returns at once unless blocking key waits are switched on, in which
// case it waits for PressKey() from another thread.
//
// With a store limit (SetStoreLimit) the console keeps memory bounded for huge
// outputs: text is stored up to the limit; beyond it a Write of the same colour
// as the last piece only adds to that piece's byte count, and a new piece keeps
// at most kBoundedPieceBytes of its text. Counts (BytesWritten, WriteCount, each
// piece's bytes) stay exact.
//
// All members may be called from any thread.
class RecordingConsole : public IConsole {
public:
    struct Piece {
        ConsoleColor color = 0;
        std::string text;    // what was stored of the write(s)
        uint64_t bytes = 0;  // how many bytes were written; text.size() unless bounded
        bool operator==(const Piece& other) const = default;
    };

    enum class CallKind { Open, Close, SetColor, Write, Sleep, WaitForKey };
    struct Call {
        CallKind kind;
        ConsoleColor color = 0;              // SetColor: the colour set; Write: the colour used
        std::string text;                    // Open: the title; Write: the piece's stored text
        std::chrono::milliseconds duration{0};  // Sleep
    };

    static constexpr size_t kBoundedPieceBytes = 256;

    void Open(const std::string& title) override;
    void Close() override;
    void SetColor(ConsoleColor color) override;
    void Write(std::string_view text) override;
    void Sleep(std::chrono::milliseconds duration) override;
    void WaitForKey() override;
    void KeepAlive() override;

    // Options; set them before the console is used.
    void SetRealSleep(bool on);
    void SetBlockingKeyWait(bool on);
    void SetStoreLimit(uint64_t bytes);  // unlimited by default

    // Lets one blocking key wait end; a press before the wait is kept for it.
    void PressKey();
    // Waits until some WaitForKey call has begun (for tests that press from
    // another thread); false when none began within the timeout.
    bool WaitUntilWaitingForKey(std::chrono::milliseconds timeout);

    std::vector<Piece> Pieces() const;
    // Every call except KeepAlive, in order. Write calls merged into the previous
    // piece in bounded mode do not appear.
    std::vector<Call> Calls() const;
    // All stored text joined, and the stored text written in one colour.
    std::string Text() const;
    // The calls as one string: "{13}" for each colour change, then the text of
    // each write as it came, so a block reads "{13}NOTE: {15}...\n{9}".
    std::string Transcript() const;
    std::string TextIn(ConsoleColor color) const;

    std::vector<std::string> Titles() const;
    int CloseCount() const;
    bool IsOpen() const;
    ConsoleColor Color() const;
    std::vector<std::chrono::milliseconds> Sleeps() const;
    int KeyWaitCount() const;
    uint64_t KeepAliveCount() const;
    uint64_t BytesWritten() const;
    uint64_t WriteCount() const;
    uint64_t StoredBytes() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable keyPressed_;
    std::vector<Piece> pieces_;
    std::vector<Call> calls_;
    std::vector<std::string> titles_;
    std::vector<std::chrono::milliseconds> sleeps_;
    ConsoleColor color_ = 7;
    bool open_ = false;
    bool realSleep_ = false;
    bool blockingKeyWait_ = false;
    int closeCount_ = 0;
    int keyWaits_ = 0;
    int pendingPresses_ = 0;
    uint64_t keepAlives_ = 0;
    uint64_t bytesWritten_ = 0;
    uint64_t writes_ = 0;
    uint64_t storedBytes_ = 0;
    uint64_t storeLimit_ = std::numeric_limits<uint64_t>::max();
};
