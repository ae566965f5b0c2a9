// The watchdog that ends a tool call running longer than its limit.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ToolGuard;

// Guards tool calls, one at a time. Start() arms the watchdog for one call and
// clears its flag; when the wait elapses before Cancel(), it sets the flag and then ends the tool
// behind the guard (with its child processes) and nothing else. Cancel() ends
// the wait at once; when it returns, the watchdog has either fired completely or
// will not fire for that call. The waiting thread is made by the first Start()
// and serves every later call until the watchdog is destroyed, since a thread
// made and ended around every tool call costs more than a quick call itself.
class TimeoutWatchdog {
public:
    // The flag a firing sets: g_uccKilled for the compress run; a run that must
    // leave that flag alone hands over one of its own.
    explicit TimeoutWatchdog(std::atomic<bool>& killedFlag) : killed_(killedFlag) {}
    ~TimeoutWatchdog();  // cancels and ends the thread
    TimeoutWatchdog(const TimeoutWatchdog&) = delete;
    TimeoutWatchdog& operator=(const TimeoutWatchdog&) = delete;

    // False when the thread could not be started (the call then runs unguarded).
    bool Start(uint32_t timeoutMs, ToolGuard& guard);
    void Cancel();
    // Whether the latest Start() fired.
    bool Fired() const;

private:
    void Watch();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool quit_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    // What the thread sleeps until; a Start() wakes it only for an earlier deadline.
    std::chrono::steady_clock::time_point sleepsUntil_ = std::chrono::steady_clock::time_point::max();
    ToolGuard* guard_ = nullptr;
    std::atomic<bool>& killed_;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
