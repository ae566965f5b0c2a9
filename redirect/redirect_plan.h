// The plan of a redirect folder: which packages of a server go on it and why, and how its .uz files stand against them.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redirect/server_install.h"

// Why a package goes on the redirect.
enum class NeedReason {
    Map,            // a custom map on the search paths (or one named by --maps)
    ServerPackage,  // named by the server's ServerPackages=
    Import,         // a package it needs imports it
    Custom,         // --all-custom: every custom package on the search paths
};

// How the redirect's .uz of a package stands.
enum class UzState {
    New,       // there is none
    Changed,   // there is one, but it does not decode exactly to the package (stateDetail says how)
    UpToDate,  // it decodes whole, stores the package's name and gives back exactly its bytes
};

struct PlannedPackage {
    std::string name;        // the package's name
    std::string fileName;    // its file's name, which its .uz stores
    std::string sourcePath;  // the file in the install
    int64_t size = -1;
    std::vector<NeedReason> reasons;    // each once, in the order found
    std::vector<std::string> neededBy;  // the file names of the planned packages that import it, in order found
    bool changedStock = false;          // a stock name of another size, taken by --include-changed-stock
    // Its .uz in the redirect folder: fileName + ".uz", or the spelling of
    // the one there already when that differs only in case.
    std::string uzName;
    std::string uzPath;
    UzState state = UzState::New;
    std::string stateDetail;  // for Changed: why, one line
};

// A custom package that a planned one needs but the search paths do not hold.
struct MissingPackage {
    std::string name;
    std::vector<std::string> neededBy;  // file names, or "ServerPackages"
};

// A package the plan needs whose tables cannot be read: the game cannot load
// it either, and what it imports is not known. It is not planned.
struct UnreadablePackage {
    std::string fileName;
    std::string path;
    std::string error;
    std::vector<std::string> neededBy;
};

// A .uz of the redirect folder that no planned package has.
struct StaleUz {
    std::string fileName;
    std::string path;
    int64_t size = -1;
};

enum class WarningKind {
    ChangedStock,      // a stock name of a size the stock list does not give
    NameClash,         // two files of one package name; the game loads the first
    StockNotInstalled, // stock packages the plan refers to that the install lacks
    StockMap,          // --maps named a stock map
    InstallNote,       // something odd about the install (ServerInstall::notes)
    StrayFile,         // a file of the redirect folder that is not a .uz
};

// Never changes the status.
struct PlanWarning {
    WarningKind kind;
    std::string text;  // one line
};

struct PlanOptions {
    std::vector<std::string> maps;     // --maps: only these maps (names, with or without ".unr") and what they need
    bool allCustom = false;            // --all-custom
    bool includeChangedStock = false;  // --include-changed-stock
};

struct RedirectPlan {
    std::string redirectFolder;
    // Without --maps the plan holds every package the server needs, so a .uz
    // it does not hold is stale; with --maps it holds part of them, and no .uz is.
    bool whole = true;
    std::vector<PlannedPackage> packages;   // maps first, then in the order they were found
    std::vector<MissingPackage> missing;    // in the order they were found
    std::vector<UnreadablePackage> unreadable;
    std::vector<StaleUz> stale;             // by name
    std::vector<std::string> stockNotInstalled;  // names, as first referred to
    std::vector<PlanWarning> warnings;

    // A needed package is missing or unreadable: the run's status is 1.
    bool Failed() const { return !missing.empty() || !unreadable.empty(); }
    // The planned package whose .uz is named uzName (without regard to case), or nullptr.
    const PlannedPackage* ByUzName(const std::string& uzName) const;
};

// Why a map name given to --maps cannot be planned ("no map DM-Foo on the
// game's search paths", "Mino.utx is not a map"); empty when every one can.
std::string MapNamesProblem(const ServerInstall& install, const std::vector<std::string>& maps);

// Works out what the redirect needs from the install alone: reads each
// package's tables to follow its imports, writes nothing, and leaves every
// state New (see CompareWithRedirect).
RedirectPlan PlanRedirect(const ServerInstall& install, const PlanOptions& options);

// Holds the plan against the redirect folder: each package's .uz state (by
// decoding the .uz against the package, on up to threads threads), the
// stale .uz files (when the plan is whole) and the stray files. A folder that
// does not exist yet holds nothing. Only reads.
void CompareWithRedirect(RedirectPlan& plan, const std::string& redirectFolder, unsigned threads);

// The words for a reason and a state, as the plan's lines print them.
const char* ReasonText(NeedReason reason);
const char* StateText(UzState state);
