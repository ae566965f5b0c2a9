// The per-file timeout of a compress run and the watchdog that enforces it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ToolGuard;

extern int32_t g_timeoutSeconds;     // 180 at start
extern bool g_timerDisabled;         // "Disable Timer": covers the next run only
extern std::atomic<bool> g_uccKilled;

int32_t GetTimeoutSeconds();
void SetTimeoutSeconds(int32_t value);

// The watchdog's wait: seconds * 1000 computed in 32 bits and taken unsigned,
// so -1 second gives 4294966296 ms.
uint32_t TimeoutMilliseconds(int32_t seconds);

// Guards tool calls, one at a time. Start() arms the watchdog for one call; when
// the wait elapses before Cancel(), it sets g_uccKilled and then ends the tool
// behind the guard (with its child processes) and nothing else. Cancel() ends
// the wait at once; when it returns, the watchdog has either fired completely or
// will not fire for that call. The waiting thread is made by the first Start()
// and serves every later call until the watchdog is destroyed, since a thread
// made and ended around every tool call costs more than a quick call itself.
class TimeoutWatchdog {
public:
    // The flag a firing sets: g_uccKilled for the compress run; a run that must
    // leave that flag alone hands over one of its own.
    explicit TimeoutWatchdog(std::atomic<bool>& killedFlag = g_uccKilled) : killed_(killedFlag) {}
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
