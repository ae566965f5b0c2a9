// The check of a redirect folder: every .uz whole, rightly named and a sound package; against a server's install, current and complete.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redirect/server_install.h"

enum class FindingKind {
    NotAUz,           // empty, or not in the .uz format
    CutShort,         // the .uz ends before the data it announces
    Damaged,          // any other fault of the .uz's format
    WrongStoredName,  // it stores another name than its own less ".uz"
    NotAPackage,      // it decodes whole, but not to a sound package of the engine
    Unreadable,       // it cannot be read
    // With the server's install:
    Stale,            // the server's package is another version (another GUID)
    Differs,          // the server's package has the same GUID but other bytes
    NameCase,         // its name differs in case from the server's package's, which a web server may not forgive
    Missing,          // a package the server needs has no .uz
    NotOnServer,      // a package the server needs is not in its install, or cannot be read there
    // Notes, which leave the status as it is:
    NotNeeded,        // nothing the server loads needs this .uz
    StrayFile,        // a file or folder that is no .uz (dot-names are a run's own and left alone)
};

struct CheckFinding {
    FindingKind kind;
    std::string file;     // the redirect's file it is about, empty when it is about a package alone
    std::string package;  // the package's file name (or name) it stands for, when known
    std::string text;     // what was found, one line, without the file's name
    std::string serverGuid, redirectGuid;  // for Stale and Differs: the packages' GUIDs as the game prints them
    bool problem = true;  // false for the notes

    // The line the check prints: "DM-Lost.unr.uz: stale: ...".
    std::string Line() const;
};

struct CheckReport {
    std::string redirectFolder;
    std::string gameFolder;  // empty without an install
    size_t uzFiles = 0;      // the .uz files checked
    int64_t uzBytes = 0;     // their sizes added up
    size_t needed = 0;       // with an install: the packages its plan puts on the redirect
    std::vector<CheckFinding> findings;  // the .uz files' in name order, then the missing ones

    size_t Problems() const;
    bool Ok() const { return Problems() == 0; }
};

// Checks every .uz of redirectFolder, up to threads at once, each decoded
// once; with install (else nullptr) also against the plan of that install's
// redirect. Reads only. redirectFolder must be a folder.
CheckReport CheckRedirect(const std::string& redirectFolder, const ServerInstall* install, unsigned threads);

// One line: what was checked and what came of it.
std::string CheckSummary(const CheckReport& report);
// The report as one JSON document (an object with the folders, the counts, "ok" and "findings").
std::string CheckReportJson(const CheckReport& report);
// The kind's name in that document ("stale", "cut-short", ...).
const char* FindingKindName(FindingKind kind);
