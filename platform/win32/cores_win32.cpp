// Usable cores from the process's affinity mask on Windows.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"
#include "platform/cores.h"

#include <bit>
#include <thread>

namespace platform {

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    // A process that spans several processor groups has no single mask to give.
    const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (all != 0) return static_cast<unsigned>(all);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

}  // namespace platform
