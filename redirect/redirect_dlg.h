// The Build Redirect window's logic: the game and redirect folders, the Update
// Only box, the checks before a build and the build itself, without the
// toolkit. The wx view forwards each event here by id and copies the state
// back to the controls.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "redirect/redirect_run.h"
#include "redirect/server_install.h"
#include "settings/settings.h"
#include "shell/prompts.h"

inline constexpr const char* kRedirectConsoleTitle = "Velmorantix Redirect";

class CRedirectDlg {
public:
    // What the window needs from outside. The main window's tool and Jobs
    // setting are asked for at the time of each build, since they may change
    // while this window is closed. A close request is posted: it takes effect
    // after the handler that made it has returned.
    struct Services {
        IPrompts& prompts;
        IConsole& console;
        std::string settingsFile = SettingsFileName();
        // The tool of an install that has none of its own: the main window's UCC path.
        std::function<std::string()> uccPath = [] { return DefaultUccPath(); };
        // How many tool calls a build makes at once (the main window's "Jobs...").
        std::function<unsigned()> jobs = [] { return 1u; };
        std::function<void()> postClose = [] {};
    };

    explicit CRedirectDlg(Services services);
    // Saves the section (as SaveSettings) unless it was saved as it is now
    // already; a window whose setup never ran leaves the file alone.
    ~CRedirectDlg();
    CRedirectDlg(const CRedirectDlg&) = delete;
    CRedirectDlg& operator=(const CRedirectDlg&) = delete;

    std::string GamePath = DefaultGameFolder();
    std::string RedirectPath;
    // The "Update Only" box: a package whose .uz is proven already is skipped.
    // It starts off each time the window opens; it is never stored.
    bool UpdateOnly = false;

    // What the two one-line boxes show.
    std::string gamePathShown;
    std::string redirectPathShown;

    std::string SettingsFile;

    void OnInitDialog();
    void BrowseGamePath();
    void BrowseRedirectPath();
    void OnClose();  // the Close button
    // Checks the paths and the tool (a warning box for the first problem, and
    // nothing run), takes the redirect folder's lock, and builds the redirect
    // in the processing console, which ends with the key wait. What the run
    // counted, or nothing when the build was refused.
    std::optional<RedirectRunResult> OnBuild();

    // Writes the section; a failure shows a warning box naming the file. The
    // view calls it as the window closes, while the window is still there.
    bool SaveSettings();

    // The install at GamePath, checked together with RedirectPath as a build
    // needs them; nothing, after a warning box that says why, when either
    // cannot serve.
    std::optional<ServerInstall> CheckPaths();
    // What a build over game started now would run with: the install's own
    // tool, or the main window's when it has none, and the main window's Jobs.
    RedirectRunOptions RunOptions(const GameInstall& game) const;

    IPrompts& Prompts() { return services_.prompts; }
    IConsole& Console() { return services_.console; }

private:
    RedirectSettings CurrentSettings() const;
    // Takes a folder from the picker, which starts at current; false when
    // cancelled or refused.
    bool PickFolder(std::string& path, std::string& shown);
    // The box for a tool that cannot build; empty when options' tool can.
    std::string ToolProblem(const RedirectRunOptions& options) const;

    Services services_;
    bool initialised_ = false;
    bool saveTried_ = false;
    RedirectSettings lastSaveTried_;
};
