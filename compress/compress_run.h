// The compress run: its folders, its loop over the listed packages, and the failure branch.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compress/timeout.h"
#include "console/console.h"

// Everything a compress run reads, as the main window holds it when the run starts.
struct CompressRunOptions {
    std::string uccPath;
    std::string workingFolder;
    bool deleteSourceFiles = false;
    bool zipFiles = false;
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;
    bool timerDisabled = false;  // "Disable Timer": no watchdog for this run
    // "Update Only": a package whose result already decodes to exactly it is skipped.
    bool updateOnly = false;
    // How many tool calls run at once. With 1 the files go one after the
    // other; with more, what each file prints still comes in list order.
    unsigned jobs = 1;
    // "Keep Sources": every source stays where it is, whatever deleteSourceFiles says.
    bool keepSources = false;
};

// What becomes of a compressed source.
enum class SourceRule {
    Move,         // deleted or moved into Backup, as deleteSourceFiles says
    KeepAsAsked,  // keepSources
    KeepForGame,  // the working folder is one the game loads packages from
};
SourceRule SourceRuleOf(const CompressRunOptions& options);

// What the window needs to know afterwards.
struct CompressRunResult {
    int succeeded = 0;
    int failed = 0;
    int skipped = 0;
    int notDone = 0;       // listed files not done as asked: failed, left untouched, not put in place
    bool stopped = false;  // the person stopped the run before its last file
    // The one-run "Disable Timer" switch has been used by this run and is to be cleared.
    bool timerSwitchUsed = false;
};

inline constexpr const char* kCompressFolderName = "Compress";
inline constexpr const char* kArchiveName = "Velmorantix.zip";

// Makes {WorkingFolder}/Compress and, when sources are moved into it, its
// Backup folder; says so in one line when the sources stay where they are.
void PrepareCompressFolders(IConsole& console, const CompressRunOptions& options);

// Compresses each of names (bare names in the working folder), in order.
CompressRunResult RunCompress(IConsole& console, const CompressRunOptions& options,
                              const std::vector<std::string>& names);

// Moves the source into Compress/Failed and deletes {name}.uz when
// deleteResult is set (the run sets it only for a result its own tool call wrote).
void MoveToCompressFailed(IConsole& console, const std::string& workingFolder, const std::string& name,
                          bool deleteResult = true);
