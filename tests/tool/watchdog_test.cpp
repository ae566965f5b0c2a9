// The watchdog's wait, fire and cancel.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tool/ucc_tool.h"
#include "tool/watchdog.h"

namespace {

// The flag the watchdogs of these tests set when they fire.
std::atomic<bool> g_killed{false};

}  // namespace

TEST(Watchdog, CancelEndsALongWaitAtOnceAndDoesNothing) {
    g_killed = false;
    ToolGuard guard;
    const auto begin = std::chrono::steady_clock::now();
    {
        TimeoutWatchdog watchdog(g_killed);
        for (uint32_t ms : {3600u * 1000u, 4294966296u /* -1 s in 32 bits */}) {
            SCOPED_TRACE(ms);
            ASSERT_TRUE(watchdog.Start(ms, guard));
            watchdog.Cancel();
            EXPECT_FALSE(watchdog.Fired());
        }
    }  // the thread ends with the watchdog
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    EXPECT_FALSE(g_killed);
    EXPECT_FALSE(guard.KillRequested());
}

TEST(Watchdog, FiresForItsOwnArmingOnly) {
    g_killed = false;
    TimeoutWatchdog watchdog(g_killed);
    ToolGuard first;
    ASSERT_TRUE(watchdog.Start(0, first));
    while (!first.KillRequested()) std::this_thread::yield();
    watchdog.Cancel();
    EXPECT_TRUE(watchdog.Fired());
    EXPECT_TRUE(g_killed);

    // Armed again for the next call: a long wait that is cancelled leaves the
    // next guard alone, and a short one fires again.
    g_killed = false;
    ToolGuard second;
    ASSERT_TRUE(watchdog.Start(3600u * 1000u, second));
    EXPECT_FALSE(watchdog.Fired());
    watchdog.Cancel();
    EXPECT_FALSE(second.KillRequested());
    EXPECT_FALSE(g_killed);

    ToolGuard third;
    ASSERT_TRUE(watchdog.Start(20, third));
    while (!third.KillRequested()) std::this_thread::yield();
    watchdog.Cancel();
    EXPECT_TRUE(watchdog.Fired());
    EXPECT_TRUE(g_killed);
    g_killed = false;
}
