// The per-file timeout of compress runs and the one-run "Disable Timer" switch.
// SPDX-License-Identifier: MIT
#include "compress/timeout.h"

namespace {

int32_t g_timeoutSeconds = kDefaultTimeoutSeconds;
bool g_timerDisabled = false;

}  // namespace

std::atomic<bool> g_uccKilled{false};

int32_t GetTimeoutSeconds() { return g_timeoutSeconds; }

void SetTimeoutSeconds(int32_t value) { g_timeoutSeconds = value; }

bool IsTimerDisabled() { return g_timerDisabled; }

void SetTimerDisabled(bool disabled) { g_timerDisabled = disabled; }

uint32_t TimeoutMilliseconds(int32_t seconds) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, which is the product
    // the setting has always meant; a signed product would overflow.
    return static_cast<uint32_t>(seconds) * 1000u;
}
