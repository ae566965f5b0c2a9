// Building a redirect: each planned package compressed from a copy the run makes inside the redirect folder, proven, and put there as NAME.uz.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "redirect/redirect_plan.h"

struct RedirectRunOptions {
    std::string uccPath;  // the game's tool (InstallTool of the install unless --ucc)
    std::string redirectFolder;
    // "Update Only": a package whose .uz already decodes to exactly it is
    // skipped; its tool is not started.
    bool update = false;
    // .uz files no package needs any more move into REDIRECT/Removed; without
    // it they are listed and stay.
    bool prune = false;
    unsigned jobs = 1;  // tool calls at once
    // A call that runs longer is ended and its package fails (the game's tool
    // takes about four seconds a megabyte).
    uint32_t toolTimeLimitSeconds = 1800;
};

// The counts the summary line gives, with the bytes of the packages (or .uz files) they count.
struct RedirectRunResult {
    int added = 0;     // packages that had no .uz
    int updated = 0;   // whose .uz was replaced by a proven one
    int upToDate = 0;  // skipped by Update Only: their .uz was proven already
    int failed = 0;
    int missing = 0;   // needed custom packages the install lacks, and ones whose tables cannot be read
    int stale = 0;     // .uz files no package needs (moved into Removed with prune)
    int64_t addedBytes = 0, updatedBytes = 0, upToDateBytes = 0, staleBytes = 0;
    bool stopped = false;  // the person stopped the run before its last file
    // Anything that gives the run's status 1.
    int NotDone() const { return failed + missing; }
};

// Where stale .uz files go with prune, inside the redirect folder. The run
// keeps its journal and its staged copies (kStagingFolderName) there too,
// under dot-names a web server need not offer.
inline constexpr const char* kRemovedFolder = "Removed";

// Builds the redirect the plan (held against the redirect folder by
// CompareWithRedirect) describes, printing on console as the other runs do:
// the missing packages, a block per package in the plan's order, the stale
// .uz files, and a summary. The install is only read: each package is copied
// into a folder of the run's own inside the redirect folder and compressed
// there, and the tool gets a log file of the run's own. A .uz counts only
// when it decodes whole, stores the package's file name and gives back
// exactly the install's bytes (so its GUID is the install's); only such a
// .uz replaces an older one. The caller holds the redirect folder's lock.
RedirectRunResult RunRedirect(IConsole& console, const RedirectPlan& plan,
                              const RedirectRunOptions& options);
