// Writing a redirect plan out as aligned lines for a terminal.
// SPDX-License-Identifier: MIT
#include "redirect/plan_text.h"

#include <algorithm>

#include "console/console.h"

namespace {

std::string Padded(std::string text, size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

std::string NeededBy(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + PrintableName(names[i]);
    return text;
}

std::string Bytes(int64_t size) { return std::to_string(size) + " bytes"; }

std::string Counted(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

std::string MissingLine(const MissingPackage& missing) {
    std::string line = PrintableName(missing.name) + ": not found";
    if (!missing.neededBy.empty()) line += "; needed by " + NeededBy(missing.neededBy);
    return line;
}

std::string PlanText(const RedirectPlan& plan, const PlanTextOptions& options) {
    size_t nameWidth = 0, sizeWidth = 0;
    for (const PlannedPackage& p : plan.packages) {
        nameWidth = std::max(nameWidth, PrintableName(p.fileName).size());
        sizeWidth = std::max(sizeWidth, Bytes(p.size).size());
    }
    for (const StaleUz& s : plan.stale) {
        nameWidth = std::max(nameWidth, PrintableName(s.fileName).size());
        sizeWidth = std::max(sizeWidth, Bytes(s.size).size());
    }
    std::string out;
    size_t counts[3] = {0, 0, 0};
    int64_t total = 0;
    for (const PlannedPackage& p : plan.packages) {
        ++counts[static_cast<int>(p.state)];
        total += std::max<int64_t>(p.size, 0);
        std::string why;
        for (NeedReason reason : p.reasons) why += std::string(why.empty() ? "" : ", ") + ReasonText(reason);
        if (!p.neededBy.empty()) why += "; needed by " + NeededBy(p.neededBy);
        if (p.changedStock) why += "; a changed stock package";
        out += "  " + Padded(StateText(p.state), 10) + "  " + Padded(PrintableName(p.fileName), nameWidth) + "  " +
               Padded(Bytes(p.size), sizeWidth, true) + "  " + why;
        if (p.state == UzState::Changed && !p.stateDetail.empty()) out += " (" + p.stateDetail + ")";
        out += "\n";
    }
    for (const StaleUz& s : plan.stale)
        out += "  " + Padded("stale", 10) + "  " + Padded(PrintableName(s.fileName), nameWidth) + "  " +
               Padded(Bytes(s.size), sizeWidth, true) + "  no package the server needs\n";
    for (const MissingPackage& m : plan.missing) out += MissingLine(m) + "\n";
    for (const UnreadablePackage& u : plan.unreadable) {
        out += PrintableName(u.fileName) + ": " + u.error;
        if (!u.neededBy.empty()) out += "; needed by " + NeededBy(u.neededBy);
        out += "\n";
    }
    for (const PlanWarning& w : plan.warnings) out += "warning: " + w.text + "\n";

    out += "Plan: " + Counted(plan.packages.size(), "package", "packages") + " (" + Bytes(total) + "): " +
           std::to_string(counts[static_cast<int>(UzState::New)]) + " new, " +
           std::to_string(counts[static_cast<int>(UzState::Changed)]) + " changed, " +
           std::to_string(counts[static_cast<int>(UzState::UpToDate)]) + " up to date";
    if (plan.whole) out += "; " + std::to_string(plan.stale.size()) + " stale";
    if (!plan.missing.empty()) out += "; " + std::to_string(plan.missing.size()) + " missing";
    if (!plan.unreadable.empty()) out += "; " + std::to_string(plan.unreadable.size()) + " unreadable";
    out += "\n";

    const size_t toMake = options.update ? counts[static_cast<int>(UzState::New)] + counts[static_cast<int>(UzState::Changed)]
                                         : plan.packages.size();
    out += "A build would make " + Counted(toMake, ".uz file", ".uz files");
    if (!plan.whole) {
        out += "; with --maps the plan covers only those maps, so nothing counts as stale";
    } else if (!plan.stale.empty()) {
        const bool one = plan.stale.size() == 1;
        out += options.prune ? (one ? " and move the stale one into Removed" : " and move the stale ones into Removed")
                             : (one ? " and keep the stale one (--prune moves it into Removed)"
                                    : " and keep the stale ones (--prune moves them into Removed)");
    }
    out += ".\n";
    return out;
}
