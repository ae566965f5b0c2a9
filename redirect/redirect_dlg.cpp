// The Build Redirect window's handlers, its checks and its build.
// SPDX-License-Identifier: MIT
#include "redirect/redirect_dlg.h"

#include <utility>

#include "compress/output_folders.h"
#include "platform/fs.h"
#include "redirect/redirect_plan.h"
#include "shell/path_checks.h"
#include "shell/shell.h"

namespace {

constexpr const char* kChooseGameText =
    "Please choose the game folder: the server's install, the folder that holds System.";

// The reader's reasons name the command line's option for another .ini; this
// window always reads the game's own, so that pointer would only puzzle.
std::string WithoutOptionHint(std::string reason) {
    const std::string hint = " (see --ini)";
    if (reason.size() >= hint.size() && reason.compare(reason.size() - hint.size(), hint.size(), hint) == 0)
        reason.resize(reason.size() - hint.size());
    return reason;
}

}  // namespace

CRedirectDlg::CRedirectDlg(Services services)
    : SettingsFile(services.settingsFile), services_(std::move(services)) {}

CRedirectDlg::~CRedirectDlg() {
    if (!initialised_) return;
    // Closing the window saved them already; a second box for the same failure would say nothing new.
    if (saveTried_ && CurrentSettings() == lastSaveTried_) return;
    SaveSettings();
}

RedirectSettings CRedirectDlg::CurrentSettings() const {
    RedirectSettings values;
    values.gamePath = GamePath;
    values.redirectPath = RedirectPath;
    return values;
}

bool CRedirectDlg::SaveSettings() {
    lastSaveTried_ = CurrentSettings();
    saveTried_ = true;
    if (SaveRedirectSettings(SettingsFile, lastSaveTried_)) return true;
    // Without a place for the file the main window's box said so already.
    if (!SettingsFile.empty()) Prompts().ShowWarning(SettingsSaveFailedText(SettingsFile));
    return false;
}

void CRedirectDlg::OnInitDialog() {
    // Keys that are absent leave the values the window was made with.
    RedirectSettings values = CurrentSettings();
    LoadRedirectSettings(SettingsFile, values);
    GamePath = values.gamePath;
    RedirectPath = values.redirectPath;
    gamePathShown = GamePath;
    redirectPathShown = RedirectPath;
    initialised_ = true;
}

bool CRedirectDlg::PickFolder(std::string& path, std::string& shown) {
    const std::string picked = BrowseForFolder(Prompts());
    if (picked.empty()) return false;
    if (const std::string refusal = UnstorableValueText(picked); !refusal.empty()) {
        Prompts().ShowWarning(refusal);
        return false;
    }
    path = picked;
    shown = picked;
    return true;
}

void CRedirectDlg::BrowseGamePath() {
    SetBrowseStartFolder(GamePath);
    PickFolder(GamePath, gamePathShown);
}

void CRedirectDlg::BrowseRedirectPath() {
    // A first redirect folder is most often made beside or inside the install.
    SetBrowseStartFolder(RedirectPath.empty() ? GamePath : RedirectPath);
    PickFolder(RedirectPath, redirectPathShown);
}

void CRedirectDlg::OnClose() { services_.postClose(); }

std::optional<ServerInstall> CRedirectDlg::CheckPaths() {
    if (GamePath.empty()) {
        Prompts().ShowWarning(kChooseGameText);
        return std::nullopt;
    }
    ServerInstallRead read = ReadServerInstall(GamePath);
    if (!read.install) {
        Prompts().ShowWarning("The game folder cannot be used:\n" + WithoutOptionHint(read.error) + "\n\n" +
                              kChooseGameText);
        return std::nullopt;
    }
    if (RedirectPath.empty()) {
        Prompts().ShowWarning("Please choose the redirect folder: the folder of .uz files the server's clients "
                              "download from.");
        return std::nullopt;
    }
    if (platform::Exists(RedirectPath) && !platform::IsFolder(RedirectPath)) {
        Prompts().ShowWarning("The redirect folder\n" + RedirectPath +
                              "\nis not a folder.\nPlease choose a folder for the .uz files.");
        return std::nullopt;
    }
    if (platform::IsFolder(RedirectPath) && read.install->game.LoadsPackagesFrom(RedirectPath)) {
        Prompts().ShowWarning("The redirect folder\n" + RedirectPath +
                              "\nis a folder the game loads packages from.\nA redirect needs a folder of its own.");
        return std::nullopt;
    }
    return std::move(read.install);
}

RedirectRunOptions CRedirectDlg::RunOptions(const GameInstall& game) const {
    RedirectRunOptions options;
    options.uccPath = InstallTool(game);
    if (options.uccPath.empty()) options.uccPath = services_.uccPath();
    options.redirectFolder = RedirectPath;
    options.update = UpdateOnly;
    options.jobs = services_.jobs();
    return options;
}

std::string CRedirectDlg::ToolProblem(const RedirectRunOptions& options) const {
    if (!PathExists(options.uccPath))
        return "The game folder's System holds neither UCC.exe nor ucc-bin, and the tool of the main window "
               "is not there either:\n" +
               options.uccPath + "\nPlease choose a UCC path in the main window.";
    return ToolProgramProblem(options.uccPath);
}

std::optional<RedirectRunResult> CRedirectDlg::OnBuild() {
    std::optional<ServerInstall> install = CheckPaths();
    if (!install) return std::nullopt;
    const RedirectRunOptions options = RunOptions(install->game);
    if (const std::string problem = ToolProblem(options); !problem.empty()) {
        Prompts().ShowWarning(problem);
        return std::nullopt;
    }
    // The folder is made now rather than by the run, so that its lock holds from the start.
    if (!platform::IsFolder(RedirectPath) && !platform::CreateFolder(RedirectPath)) {
        Prompts().ShowWarning("The redirect folder\n" + RedirectPath + "\ncould not be made.");
        return std::nullopt;
    }
    // One run at a time in a folder: a second one is refused before it touches anything.
    const RunLocks locks = LockRunFolders({RedirectPath});
    if (!locks) {
        Prompts().ShowWarning(locks.refusal);
        return std::nullopt;
    }

    IConsole& console = Console();
    OpenProcessingConsole(console, kRedirectConsoleTitle);
    PrintBanner(console);
    // Planning reads every package's tables and decodes every .uz there is, so
    // it runs beside the console too.
    RedirectRunResult result;
    console.RunBeside([&] {
        RedirectPlan plan = PlanRedirect(*install, PlanOptions{});
        CompareWithRedirect(plan, options.redirectFolder, options.jobs);
        result = RunRedirect(console, plan, options);
    });
    SetConsoleColor(console, kColorStatus);
    KeyWaitEnding(console);
    CloseProcessingConsole(console);
    return result;
}
