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
    const auto begin = std::chrono::steady_clock::now();
    {
        TimeoutWatchdog watchdog;
        for (uint32_t ms : {3600u * 1000u, TimeoutMilliseconds(-1)}) {
            SCOPED_TRACE(ms);
            ASSERT_TRUE(watchdog.Start(ms, guard));
            watchdog.Cancel();
            EXPECT_FALSE(watchdog.Fired());
        }
    }  // the thread ends with the watchdog
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_FALSE(g_uccKilled);
    EXPECT_FALSE(guard.KillRequested());
}

TEST(Watchdog, FiresForItsOwnArmingOnly) {
    g_uccKilled = false;
    TimeoutWatchdog watchdog;
    ToolGuard first;
    ASSERT_TRUE(watchdog.Start(0, first));
    while (!first.KillRequested()) std::this_thread::yield();
    watchdog.Cancel();
    EXPECT_TRUE(watchdog.Fired());
    EXPECT_TRUE(g_uccKilled);

    // Armed again for the next call: a long wait that is cancelled leaves the
    // next guard alone, and a short one fires again.
    g_uccKilled = false;
    ToolGuard second;
    ASSERT_TRUE(watchdog.Start(3600u * 1000u, second));
    EXPECT_FALSE(watchdog.Fired());
    watchdog.Cancel();
    EXPECT_FALSE(second.KillRequested());
    EXPECT_FALSE(g_uccKilled);

    ToolGuard third;
    ASSERT_TRUE(watchdog.Start(20, third));
    while (!third.KillRequested()) std::this_thread::yield();
    watchdog.Cancel();
    EXPECT_TRUE(watchdog.Fired());
    EXPECT_TRUE(g_uccKilled);
    g_uccKilled = false;
}
