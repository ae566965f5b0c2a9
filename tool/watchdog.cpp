// The watchdog thread that ends a tool call running past its limit.
// SPDX-License-Identifier: MIT
#include "tool/watchdog.h"

#include <chrono>
#include <system_error>

#include "tool/ucc_tool.h"

TimeoutWatchdog::~TimeoutWatchdog() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        armed_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TimeoutWatchdog::Start(uint32_t timeoutMs, ToolGuard& guard) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    // Even 2^32 - 1 ms (about 49.7 days) is far inside the clock's range.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    guard_ = &guard;
    fired_ = false;
    killed_ = false;
    if (timeoutMs == 0) {
        // Past its limit before it starts: fired here, so no quick tool can
        // end first while the watchdog's thread is still on its way.
        killed_ = true;
        fired_ = true;
        armed_ = false;
        guard.Kill();
        return true;
    }
    armed_ = true;
    // A thread that sleeps until an earlier deadline wakes by itself and then
    // sleeps on to this one, so a run of calls with the same timeout costs no
    // wake-up at all.
    if (deadline_ < sleepsUntil_) wake_.notify_all();
    return true;
}

void TimeoutWatchdog::Cancel() {
    // Firing happens under the mutex, so once it is ours the watchdog has
    // either fired completely or will not fire for this arming. The thread
    // need not wake: it finds itself disarmed when its sleep ends.
    std::lock_guard lock(mutex_);
    armed_ = false;
    guard_ = nullptr;
}

bool TimeoutWatchdog::Fired() const { return fired_; }

void TimeoutWatchdog::Watch() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!armed_) {
            sleepsUntil_ = Clock::time_point::max();
            wake_.wait(lock);
            continue;
        }
        if (Clock::now() < deadline_) {
            sleepsUntil_ = deadline_;
            wake_.wait_until(lock, sleepsUntil_);
            continue;
        }
        // The flag comes first: the file counts as failed even if ending the
        // tool should not succeed.
        killed_ = true;
        fired_ = true;
        armed_ = false;
        guard_->Kill();
    }
}
