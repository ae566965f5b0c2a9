// What the benchmarks of runs of several calls at once measure them against:
// tool calls started with posix_spawn and nothing else, a few at a time, and
// the folders those calls work in.
// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.h"

extern char** environ;

namespace bench {

// Starts argv with its output thrown away; the child's id, or -1.
inline pid_t SpawnQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child pid (any child for -1); whether it exited with 0, and its id in *ended.
inline bool WaitClean(pid_t pid, pid_t* ended = nullptr) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended) *ended = got;
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One call from its start to its end, in ms; -1 when it failed.
inline double CallMs(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    const pid_t pid = SpawnQuiet(argv);
    const bool ok = pid > 0 && WaitClean(pid);
    const double ms = Ms(Clock::now() - start);
    return ok ? ms : -1;
}

// The calls of files, each file's steps one after the other in a slot of
// its own, up to slots files at once, a file taking the first slot that
// frees, in the order given: what `xargs -P slots` makes of a list of files
// and a small script for each. argv(file, step) is the call. Returns the ms
// from the first start to the last end, or -1 when a call failed.
inline double ChainedCalls(unsigned slots, std::size_t files, int steps,
                           const std::function<std::vector<std::string>(std::size_t file, int step)>& argv) {
    // The calls' words are made before the clock starts.
    std::vector<std::vector<std::string>> calls(files * static_cast<std::size_t>(steps));
    for (std::size_t f = 0; f < files; ++f)
        for (int s = 0; s < steps; ++s)
            calls[f * static_cast<std::size_t>(steps) + static_cast<std::size_t>(s)] = argv(f, s);
    std::map<pid_t, std::pair<std::size_t, int>> running;
    std::size_t next = 0;
    bool ok = true;
    const auto start = Clock::now();
    const auto launch = [&](std::size_t f, int s) {
        const pid_t pid = SpawnQuiet(calls[f * static_cast<std::size_t>(steps) + static_cast<std::size_t>(s)]);
        if (pid > 0)
            running[pid] = {f, s};
        else
            ok = false;
    };
    while (ok && next < files && running.size() < slots) launch(next++, 0);
    while (!running.empty()) {
        pid_t ended = -1;
        const bool clean = WaitClean(-1, &ended);
        const auto it = running.find(ended);
        if (it == running.end()) break;
        const auto [f, s] = it->second;
        running.erase(it);
        ok = ok && clean;
        if (!ok) continue;
        if (s + 1 < steps)
            launch(f, s + 1);
        else if (next < files)
            launch(next++, 0);
    }
    const double ms = Ms(Clock::now() - start);
    return ok && running.empty() ? ms : -1;
}

// Hard links in to of the named files of from: a folder of its own for each
// round in no time, and the files' bytes stay in memory from round to round.
inline void LinkFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::error_code error;
        std::filesystem::create_hard_link(from + "/" + name, to + "/" + name, error);
        if (error) {
            std::printf("cannot link %s into %s: %s\n", name.c_str(), to.c_str(), error.message().c_str());
            std::exit(2);
        }
    }
}

// A new System folder in parent holding a copy of the tool at ucc as UCC.exe
// (a decompress call restores into its tool's folder); its tool's path.
inline std::string SystemFolderWith(const std::string& parent, const std::string& ucc) {
    const std::string system = parent + "/System";
    std::error_code error;
    std::filesystem::create_directory(system, error);
    if (!error)
        std::filesystem::copy_file(ucc, system + "/UCC.exe", std::filesystem::copy_options::overwrite_existing,
                                   error);
    if (error) {
        std::printf("cannot make %s: %s\n", system.c_str(), error.message().c_str());
        std::exit(2);
    }
    return system + "/UCC.exe";
}

}  // namespace bench
