// The status blocks both runs print on the console, as one table.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace res {

// A block row: the status word in its colour (none for a row without one),
// then the detail in bright white. Each "{}" takes the next value the caller
// gives, the status word's first.
enum class Block : uint8_t {
    CompressSuccessful,
    CompressionFailed,
    DecompressSuccessful,
    DecompressionFailed,
    Reason,              // the line that says why, under a failure
    NoteAlreadyInSystem,
    NoteWillBeCopied,
    NewFolder,           // an output folder made by the run
    NewFailedFolder,     // a Failed folder made for a file that failed
    FolderError,
    FailedFolderError,
    BackupFolderError,
    FileError,           // a move, copy, delete or archive step that failed
    ZipCreated,
    ZipNotCreated,
    ResultsKeptIn,
    KeptBeside,          // a file moved under a numbered name beside an earlier one
    NamesDifferInCase,   // two listed names that only letter case tells apart
    Warning,             // a result that counts, with something the user should know
    DiskFull,            // the run stops: the disk is full
    UpToDate,            // an update run skips a package whose result is proven already
    RunDone,             // the summary line after the last file
    RunStopped,          // the summary line of a run the person stopped
    SourcesStay,         // a run that leaves every source where it is, and why
    Recovered,           // what a run finished or undid of an earlier run that was cut off
    RedirectAdded,       // a package's .uz put on the redirect for the first time
    RedirectUpdated,     // an older .uz of a package replaced by a proven one
    Missing,             // a package the redirect needs that the install lacks
    NoLongerNeeded,      // a .uz of the redirect no package needs any more, left where it is
    MovedToRemoved,      // such a .uz, moved into Removed
};

struct BlockRow {
    uint16_t statusColor;    // a console colour; unused when status is empty
    std::string_view status;
    std::string_view detail;
};

const BlockRow& BlockText(Block block);

}  // namespace res
