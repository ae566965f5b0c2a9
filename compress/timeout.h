// The per-file timeout of a compress run and the watchdog that enforces it.
#pragma once

#include <atomic>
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

// Guards one tool call. Start() begins the wait on its own thread; when the wait
// elapses before Cancel(), the watchdog sets g_uccKilled and then ends the tool
// behind the guard (with its child processes) and nothing else. Cancel() ends
// the wait at once and returns when the thread has finished.
class TimeoutWatchdog {
public:
    TimeoutWatchdog() = default;
    ~TimeoutWatchdog();  // cancels
    TimeoutWatchdog(const TimeoutWatchdog&) = delete;
    TimeoutWatchdog& operator=(const TimeoutWatchdog&) = delete;

    // False when the thread could not be started (the call then runs unguarded).
    bool Start(uint32_t timeoutMs, ToolGuard& guard);
    void Cancel();
    bool Fired() const;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
