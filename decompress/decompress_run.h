// The decompress run: its folders, its loop over the listed .uz files, and the failure branch.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

// A tool call that runs longer than this is ended and its file fails, so a
// hung tool cannot hold the run for ever. It has nothing to do with the
// compress timeout, which this run neither reads nor changes.
inline constexpr uint32_t kDecompressTimeLimitSeconds = 600;

// Everything a decompress run reads, as the Decompress window holds it when the run starts.
struct DecompressRunOptions {
    std::string uccPath;  // the main window's
    std::string decompressFolder;
    bool deleteBaseFiles = false;
    uint32_t toolTimeLimitSeconds = kDecompressTimeLimitSeconds;
    // How many tool calls run at once. With 1 the files go one after the
    // other; with more, what each file prints still comes in list order, and
    // two files that restore the same package name never run at once.
    unsigned jobs = 1;
};

// What the window needs to know afterwards.
struct DecompressRunResult {
    int succeeded = 0;
    int failed = 0;
    int notDone = 0;       // listed files not done as asked: failed, left untouched, not put in place
    bool stopped = false;  // the person stopped the run before its last file
};

inline constexpr const char* kDecompressFolderName = "Decompress";

// Makes {DecompressFolder}/Decompress and, unless .uz files are deleted, its Backup folder.
void PrepareDecompressFolders(IConsole& console, const DecompressRunOptions& options);

// Restores each of names (bare .uz names in the decompress folder), in list order.
DecompressRunResult RunDecompress(IConsole& console, const DecompressRunOptions& options,
                                  const std::vector<std::string>& names);

// Moves {DecompressFolder}/{name} into Decompress/Failed.
void MoveToDecompressFailed(IConsole& console, const std::string& decompressFolder, const std::string& name);
