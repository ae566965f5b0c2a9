// The per-file timeout of compress runs and the one-run "Disable Timer" switch.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "settings/settings.h"  // kDefaultTimeoutSeconds

// Set by the compress run's watchdog when it ends a tool call.
extern std::atomic<bool> g_uccKilled;

// The timeout in seconds (kDefaultTimeoutSeconds at start) and "Disable
// Timer", which covers the next run only. Both live in timeout.cpp alone.
int32_t GetTimeoutSeconds();
void SetTimeoutSeconds(int32_t value);
bool IsTimerDisabled();
void SetTimerDisabled(bool disabled);

// The watchdog's wait: seconds * 1000 computed in 32 bits and taken unsigned,
// so -1 second gives 4294966296 ms.
uint32_t TimeoutMilliseconds(int32_t seconds);
