// The redirect and check verbs: options parsed with CLI11, the plan and the check from redirect/, printed to the terminal.
// SPDX-License-Identifier: MIT
#include "app/redirect_verbs.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "compress/output_folders.h"
#include "console/terminal_console.h"
#include "console/console.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/terminal.h"
#include "redirect/plan_text.h"
#include "redirect/redirect_check.h"
#include "redirect/redirect_plan.h"
#include "redirect/redirect_run.h"
#include "redirect/server_install.h"
#include "shell/path_checks.h"

struct RedirectVerbs::Choices {
    CLI::App* redirect = nullptr;
    CLI::App* check = nullptr;
    std::string game, folder, ini, ucc;
    bool dryRun = false, update = false, prune = false, includeChangedStock = false, allCustom = false;
    bool json = false;
    bool quiet = false;
    unsigned jobs = 0;
    std::vector<std::string> maps;
};

namespace {

using Complaint = RedirectVerbs::Complaint;

// The install, or the reason it is none as a complaint.
std::optional<ServerInstall> Install(const std::string& root, const std::string& ini, const Complaint& complain,
                                     int* status) {
    ServerInstallRead read = ReadServerInstall(root, ini);
    if (!read.install) *status = complain(PrintableName(read.error), kStatusUsage);
    return std::move(read.install);
}

std::string StockSource(const ServerInstall& install) {
    if (!install.manifestPath.empty()) return PrintableName(install.manifestPath);
    return "the table of the game's last release (no System/Manifest.ini)";
}

int RunRedirectVerb(RedirectVerbs::Choices& c, const Complaint& complain);
int RunCheck(RedirectVerbs::Choices& c, const Complaint& complain);

}  // namespace

RedirectVerbs::RedirectVerbs(CLI::App& app) : choices_(std::make_unique<Choices>()) {
    Choices& c = *choices_;
    const std::string version = std::string("velmorantix ") + VX_VERSION;
    c.redirect = app.add_subcommand("redirect", "Keep a redirect folder of .uz files in step with a game server");
    c.redirect->set_version_flag("--version", version);
    c.redirect->footer(
        "What goes on the redirect: every map on the server's search paths that is not one of the game's own, every "
        "such ServerPackages entry, and every custom package any of them imports, as the game finds it. Each is "
        "compressed from a copy in REDIRECT_FOLDER/.velmorantix-staging (the install is only read) and counts once "
        "the program's own decoder proves it gives back the install's bytes; it goes into REDIRECT_FOLDER as "
        "NAME.uz, replacing an older one only then. A needed package the install lacks gives status 1.");
    c.redirect->add_flag("--dry-run", c.dryRun, "Print what goes on the redirect and why, and start no tool");
    c.redirect->add_flag("--update", c.update,
                         "Make only the .uz files that are new or changed; one that decodes to its package is kept");
    c.redirect->add_option("--jobs", c.jobs,
                           "How many packages to work on at once, from 1 to 256. Default: one per core (" +
                               std::to_string(platform::UsableCores()) + " here)")
        ->check(CLI::Range(1u, 256u).description(""))
        ->type_name("N");
    c.redirect->add_option("--ucc", c.ucc,
                           "The game's tool. Default: the install's own System/UCC.exe, or System/ucc-bin of a Linux "
                           "install")
        ->type_name("PATH");
    CLI::Option* prune = c.redirect->add_flag(
        "--prune", c.prune,
        "Move the .uz files no package needs any more into REDIRECT_FOLDER/Removed. Default: they are listed and stay");
    c.redirect->add_flag("--quiet", c.quiet,
                         "Leave out the game's tool's own progress lines; the program's lines and every error are shown");
    c.redirect->add_flag("--include-changed-stock", c.includeChangedStock,
                         "Put on the redirect the game's own packages the server has in another size. Default: left "
                         "off, since clients have the game's own");
    c.redirect->add_option("--ini", c.ini,
                           "The server's settings file: a path, or a name in System. Default: the game's own "
                           "(System/UnrealTournament.ini)")
        ->type_name("FILE");
    CLI::Option* maps = c.redirect
                            ->add_option("--maps", c.maps,
                                         "Only these maps (names, with or without .unr) and what they need (not with "
                                         "--all-custom or --prune)")
                            ->expected(1, -1)
                            ->type_name("NAME");
    c.redirect->add_flag("--all-custom", c.allCustom, "Every custom package on the search paths, needed or not")
        ->excludes(maps);
    prune->excludes(maps);
    c.redirect->add_option("GAME_FOLDER", c.game, "The server's install: the folder that holds System")
        ->required()
        ->type_name("");
    c.redirect->add_option("REDIRECT_FOLDER", c.folder, "The folder of .uz files (made when missing)")
        ->required()
        ->type_name("");

    c.check = app.add_subcommand("check", "Check every .uz of a redirect folder, and against a server with --game");
    c.check->set_version_flag("--version", version);
    c.check->footer(
        "Each .uz must decode whole, store its own file name less .uz and give a sound package; with --game also "
        "the server's very package (the same GUID and bytes), and every package the server needs must be there. "
        "Status 0 when all is well, 1 otherwise.");
    CLI::Option* game = c.check
                            ->add_option("--game", c.game,
                                         "The server's install (the folder that holds System): every needed package "
                                         "present and current")
                            ->type_name("GAME_FOLDER");
    c.check->add_option("--ini", c.ini, "The server's settings file: a path, or a name in System (with --game)")
        ->needs(game)
        ->type_name("FILE");
    c.check->add_flag("--json", c.json, "Print the findings as one JSON document");
    c.check->add_option("REDIRECT_FOLDER", c.folder, "The folder of .uz files")->required()->type_name("");
}

RedirectVerbs::~RedirectVerbs() = default;

bool RedirectVerbs::Parsed() const { return choices_->redirect->parsed() || choices_->check->parsed(); }

int RedirectVerbs::Run(const Complaint& complain) {
    return choices_->redirect->parsed() ? RunRedirectVerb(*choices_, complain) : RunCheck(*choices_, complain);
}

namespace {

// Every path made absolute where it enters, as the other verbs do; a bare
// --ini name stays a name in the System folder.
void MakeAbsolute(RedirectVerbs::Choices& c);

unsigned JobsOf(const RedirectVerbs::Choices& c) { return c.jobs > 0 ? c.jobs : platform::UsableCores(); }

// What goes on the redirect as the options choose it, held against what the folder holds.
RedirectPlan PlanFor(const RedirectVerbs::Choices& c, const ServerInstall& install) {
    PlanOptions options;
    options.maps = c.maps;
    options.allCustom = c.allCustom;
    options.includeChangedStock = c.includeChangedStock;
    RedirectPlan plan = PlanRedirect(install, options);
    CompareWithRedirect(plan, c.folder, JobsOf(c));
    return plan;
}

// The build: the redirect folder made when missing and locked for the run,
// the plan held against it, and the run on the terminal.
int BuildRedirect(RedirectVerbs::Choices& c, const ServerInstall& install, const std::string& tool,
                  const Complaint& complain) {
    if (!platform::IsFolder(c.folder) && !platform::CreateFolder(c.folder))
        return complain(PrintableName(c.folder) + " cannot be made (its folder must exist)", kStatusUsage);
    const RunLocks locks = LockRunFolders({c.folder});
    if (!locks) return complain(locks.refusal, kStatusFailed);
    const RedirectPlan plan = PlanFor(c, install);

    std::atomic<bool> interrupted{false};
    platform::CatchInterrupts(interrupted);
    const char* noColor = std::getenv("NO_COLOR");
    TerminalConsole console(platform::StdoutIsTerminal() && !(noColor && *noColor), interrupted, c.quiet);
    PrintBanner(console);
    RedirectRunOptions run;
    run.uccPath = tool;
    run.redirectFolder = c.folder;
    run.update = c.update;
    run.prune = c.prune;
    run.jobs = JobsOf(c);
    const RedirectRunResult result = RunRedirect(console, plan, run);
    console.SetColor(kColorResting);
    console.Close();
    if (result.stopped || interrupted) return kStatusStopped;
    return result.NotDone() > 0 ? kStatusFailed : kStatusDone;
}

void MakeAbsolute(RedirectVerbs::Choices& c) {
    for (std::string* path : {&c.game, &c.folder, &c.ucc})
        if (!path->empty()) *path = platform::AbsolutePath(*path);
    if (platform::LastSeparator(c.ini) != std::string::npos) c.ini = platform::AbsolutePath(c.ini);
}

int RunRedirectVerb(RedirectVerbs::Choices& c, const Complaint& complain) {
    MakeAbsolute(c);
    int status = kStatusUsage;
    const std::optional<ServerInstall> install = Install(c.game, c.ini, complain, &status);
    if (!install) return status;
    if (platform::Exists(c.folder) && !platform::IsFolder(c.folder))
        return complain(PrintableName(c.folder) + " is not a folder", kStatusUsage);
    if (platform::IsFolder(c.folder) && install->game.LoadsPackagesFrom(c.folder))
        return complain(PrintableName(c.folder) + " is a folder the game loads packages from; a redirect needs one of its own",
                        kStatusUsage);
    if (const std::string problem = MapNamesProblem(*install, c.maps); !problem.empty())
        return complain(problem + " (see --maps)", kStatusUsage);
    if (!c.ucc.empty() && !PathExists(c.ucc))
        return complain("the tool " + PrintableName(c.ucc) + " does not exist (see --ucc)", kStatusUsage);
    const std::string tool = c.ucc.empty() ? InstallTool(install->game) : c.ucc;
    if (!c.dryRun) {
        if (tool.empty())
            return complain(PrintableName(install->game.systemFolder) + " holds neither UCC.exe nor ucc-bin (see --ucc)",
                            kStatusUsage);
        if (const std::string problem = ToolProgramProblem(tool); !problem.empty()) return complain(problem, kStatusUsage);
        return BuildRedirect(c, *install, tool, complain);
    }

    const RedirectPlan plan = PlanFor(c, *install);
    std::string out = "Game: " + PrintableName(install->game.root) + " (search paths of " +
                      PrintableName(install->game.iniFile) + "; stock packages of " + StockSource(*install) + ")\n";
    out += "Redirect: " + PrintableName(c.folder) + (platform::IsFolder(c.folder) ? "" : " (not there yet)") + "\n";
    out += "Tool: " + (tool.empty() ? std::string("none found (see --ucc)") : PrintableName(tool)) +
           "; a dry run starts no tool\n";
    PlanTextOptions text;
    text.update = c.update;
    text.prune = c.prune;
    out += PlanText(plan, text);
    platform::WriteStdout(out);
    return plan.Failed() ? kStatusFailed : kStatusDone;
}

int RunCheck(RedirectVerbs::Choices& c, const Complaint& complain) {
    MakeAbsolute(c);
    if (!platform::IsFolder(c.folder)) return complain(PrintableName(c.folder) + " is not a folder", kStatusUsage);
    std::optional<ServerInstall> install;
    if (!c.game.empty()) {
        int status = kStatusUsage;
        install = Install(c.game, c.ini, complain, &status);
        if (!install) return status;
    }
    const CheckReport report = CheckRedirect(c.folder, install ? &*install : nullptr, platform::UsableCores());
    if (c.json) {
        platform::WriteStdout(CheckReportJson(report));
    } else {
        std::string out;
        for (const CheckFinding& finding : report.findings)
            out += std::string(finding.problem ? "" : "note: ") + finding.Line() + "\n";
        out += CheckSummary(report) + "\n";
        platform::WriteStdout(out);
    }
    return report.Ok() ? kStatusDone : kStatusFailed;
}

}  // namespace
