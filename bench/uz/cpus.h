// Which CPUs a benchmark may run on, idlest first, so that runs on a shared machine suffer least from other work.
// SPDX-License-Identifier: MIT
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace uzbench {

// The CPUs this process may use, so that runs can be held to the first n of them.
inline std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Idle time of each CPU so far, from /proc/stat.
inline std::vector<unsigned long long> IdleTimes() {
    std::vector<unsigned long long> idle(CPU_SETSIZE, 0);
    if (std::FILE* f = std::fopen("/proc/stat", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            int cpu;
            unsigned long long user, nice, sys, idl, iowait;
            if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu", &cpu, &user, &nice, &sys, &idl, &iowait) == 6 &&
                cpu >= 0 && cpu < CPU_SETSIZE)
                idle[static_cast<std::size_t>(cpu)] = idl + iowait;
        }
        std::fclose(f);
    }
    return idle;
}

// The allowed CPUs, idlest first over a moment before the runs; every run
// on n cores takes the first n of them, so that runs on fewer cores use a
// subset of the CPUs of runs on more, and other work on a shared machine
// weighs on the figures as little as it can.
inline std::vector<int> CpusByIdleness() {
    auto cpus = AllowedCpus();
    const auto before = IdleTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto after = IdleTimes();
    std::stable_sort(cpus.begin(), cpus.end(),
                     [&](int a, int b) { return after[a] - before[a] > after[b] - before[b]; });
    return cpus;
}

}  // namespace uzbench
