// The timeout arithmetic and the watchdog's wait, fire and cancel.
#include <gtest/gtest.h>

#include <chrono>

#include "compress/timeout.h"
#include "tool/ucc_tool.h"

TEST(Timeout, MillisecondsWrapIn32Bits) {
    struct Case { int32_t seconds; uint32_t ms; };
    const Case cases[] = {
        {180, 180000u},       {0, 0u},           {-1, 4294966296u},
        {4294967, 4294967000u}, {4294968, 704u}, {INT32_MIN, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimeoutMilliseconds(c.seconds), c.ms);
    }
}

TEST(Timeout, DefaultsAndSetter) {
    EXPECT_EQ(GetTimeoutSeconds(), 180);
    EXPECT_FALSE(g_timerDisabled);
    SetTimeoutSeconds(-5);
    EXPECT_EQ(g_timeoutSeconds, -5);
    SetTimeoutSeconds(180);
}

TEST(Watchdog, CancelEndsALongWaitAtOnceAndDoesNothing) {
    g_uccKilled = false;
    ToolGuard guard;
    for (uint32_t ms : {3600u * 1000u, TimeoutMilliseconds(-1)}) {
        SCOPED_TRACE(ms);
        TimeoutWatchdog watchdog;
        ASSERT_TRUE(watchdog.Start(ms, guard));
        const auto begin = std::chrono::steady_clock::now();
        watchdog.Cancel();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
        EXPECT_FALSE(watchdog.Fired());
    }
    EXPECT_FALSE(g_uccKilled);
    EXPECT_FALSE(guard.KillRequested());
}

TEST(Watchdog, FiringSetsTheFlagAndEndsTheGuardedTool) {
    g_uccKilled = false;
    ToolGuard guard;
    TimeoutWatchdog watchdog;
    ASSERT_TRUE(watchdog.Start(0, guard));
    // Cancelling after the wait elapsed lets the watchdog finish its work.
    while (!guard.KillRequested()) std::this_thread::yield();
    watchdog.Cancel();
    EXPECT_TRUE(watchdog.Fired());
    EXPECT_TRUE(g_uccKilled);
    g_uccKilled = false;
}
