// The timeout values of a compress run and the watchdog thread that enforces them.
#include "compress/timeout.h"

#include <chrono>
#include <system_error>

#include "tool/ucc_tool.h"

int32_t g_timeoutSeconds = 180;
bool g_timerDisabled = false;
std::atomic<bool> g_uccKilled{false};

int32_t GetTimeoutSeconds() { return g_timeoutSeconds; }

void SetTimeoutSeconds(int32_t value) { g_timeoutSeconds = value; }

uint32_t TimeoutMilliseconds(int32_t seconds) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, which is the product
    // the setting has always meant; a signed product would overflow.
    return static_cast<uint32_t>(seconds) * 1000u;
}

TimeoutWatchdog::~TimeoutWatchdog() { Cancel(); }

bool TimeoutWatchdog::Start(uint32_t timeoutMs, ToolGuard& guard) {
    Cancel();
    {
        std::lock_guard lock(mutex_);
        cancelled_ = false;
    }
    fired_ = false;
    try {
        thread_ = std::thread([this, timeoutMs, &guard] {
            std::unique_lock lock(mutex_);
            const bool cancelled = wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                  [this] { return cancelled_; });
            if (cancelled) return;
            lock.unlock();
            // The flag comes first: the file counts as failed even if ending the
            // tool should not succeed.
            g_uccKilled = true;
            fired_ = true;
            guard.Kill();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TimeoutWatchdog::Cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TimeoutWatchdog::Fired() const { return fired_; }
