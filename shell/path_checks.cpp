// The existence test every window uses and the warning that blocks a run.
// SPDX-License-Identifier: MIT
#include "shell/path_checks.h"

#include "platform/fs.h"
#include "platform/launch.h"

bool PathExists(const std::string& path) {
    // A path with a NUL in it cannot name anything; the system would only see
    // the part before it.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return platform::Exists(path);
}

std::string ToolRunProblem(const std::string& uccPath) {
    if (!PathExists(uccPath)) return {};
    return platform::LaunchProgram(uccPath).error;
}

std::string ToolProgramProblem(const std::string& uccPath) {
    if (!PathExists(uccPath)) return {};
    return platform::ProgramProblem(uccPath);
}

namespace {

// Marks a warning box as open for as long as it is shown, even if showing throws.
class ShowingScope {
public:
    explicit ShowingScope(bool& showing) : showing_(showing) { showing_ = true; }
    ~ShowingScope() { showing_ = false; }
    ShowingScope(const ShowingScope&) = delete;
    ShowingScope& operator=(const ShowingScope&) = delete;

private:
    bool& showing_;
};

}  // namespace

bool PathWarning::WarnIfPathsInvalid(bool anyFlagSet, IPrompts& prompts, const std::string& text) {
    if (!anyFlagSet) return true;
    if (showing_) return false;
    ShowingScope scope(showing_);
    prompts.ShowWarning(text);
    return false;
}

void PathWarning::OnPaint(unsigned flagsMask, IPrompts& prompts, const std::string& text) {
    if (flagsMask == 0) {
        paintedMask_ = 0;
        return;
    }
    // Closing the box repaints the window; by then the mask is the one already
    // warned about, so that repaint stays quiet.
    if (showing_ || flagsMask == paintedMask_) return;
    paintedMask_ = flagsMask;
    ShowingScope scope(showing_);
    prompts.ShowWarning(text);
}
