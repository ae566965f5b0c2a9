// The timeout values and their arithmetic.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "compress/timeout.h"

// Checks that seconds times 1000 keeps its low 32 bits, and that the setter stores a negative
// timeout unchanged.
TEST(Timeout, MillisecondsWrapIn32Bits) {
    struct Case { int32_t seconds; uint32_t ms; };
    // 4294968 s is 4294968000 ms; less 4294967296 that leaves 704.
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
    EXPECT_FALSE(IsTimerDisabled());
    SetTimeoutSeconds(-5);
    EXPECT_EQ(GetTimeoutSeconds(), -5);
    // The timeout outlives this test, so the default is put back.
    SetTimeoutSeconds(180);
}
