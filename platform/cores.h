// How many processor cores this process may run on.
// SPDX-License-Identifier: MIT
#pragma once

namespace platform {

// The cores in this process's affinity mask (what `taskset` leaves it), at
// least 1. Unlike std::thread::hardware_concurrency it honours the mask.
unsigned UsableCores();

}  // namespace platform
