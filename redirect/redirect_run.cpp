// Building a redirect from its plan.
// SPDX-License-Identifier: MIT
#include "redirect/redirect_run.h"

RedirectRunResult RunRedirect(IConsole& console, const ServerInstall&, const RedirectPlan& plan,
                              const RedirectRunOptions&) {
    RedirectRunResult result;
    result.missing = static_cast<int>(plan.missing.size() + plan.unreadable.size());
    console.Write("building a redirect is not yet available\n");
    result.failed = static_cast<int>(plan.packages.size());
    return result;
}
