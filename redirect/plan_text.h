// The plan of a redirect as the dry run prints it: one line a package, stale and missing file, and warning, then a summary.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "redirect/redirect_plan.h"

struct PlanTextOptions {
    bool update = false;  // a build would skip what is up to date
    bool prune = false;   // a build would move the stale .uz files into Removed
};

// Every line ends in a newline; names are made printable.
std::string PlanText(const RedirectPlan& plan, const PlanTextOptions& options);

// The line for a package the plan needs but the install lacks: "Mino: not found; needed by DM-Lost.unr".
std::string MissingLine(const MissingPackage& missing);
