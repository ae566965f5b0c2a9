// The command-line runs: options parsed with CLI11, the settings file read but never written.
// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "app/help_formatter.h"
#include "app/redirect_verbs.h"
#include "compress/compress_run.h"
#include "compress/file_list.h"
#include "compress/output_folders.h"
#include "compress/run_recovery.h"
#include "console/terminal_console.h"
#include "decompress/decompress_run.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "shell/path_checks.h"
#include "shell/shell.h"
#include "tool/ucc_tool.h"

namespace {

struct Choices {
    std::string ucc;
    bool deleteSources = false;
    bool zip = false;
    bool open = false;
    bool update = false;
    bool keep = false;
    bool quiet = false;
    bool noTimeout = false;
    // Empty means the option was not given, which keeps an explicit 0 apart from falling back to
    // the stored timeout.
    std::optional<int32_t> timeoutSeconds;
    unsigned jobs = 0;
    std::vector<std::string> folders;
};

// One line on standard error, the way command-line programs complain.
int Complain(const std::string& text, int status) {
    std::string line = "velmorantix: " + text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    platform::WriteStderr(line + "\n");
    return status;
}

std::vector<std::string> Verbs() {
    std::vector<std::string> verbs = {"compress", "decompress"};
    verbs.insert(verbs.end(), std::begin(RedirectVerbs::kVerbs), std::end(RedirectVerbs::kVerbs));
    return verbs;
}

bool NamesAVerbOrAsksForHelp(const std::vector<std::string>& args) {
    const std::vector<std::string> verbs = Verbs();
    for (size_t i = 1; i < args.size(); ++i) {
        if (std::find(verbs.begin(), verbs.end(), args[i]) != verbs.end()) return true;
        for (const char* word : {"--help", "-h", "--version"})
            if (args[i] == word) return true;
    }
    return false;
}

// How many letters must be added, dropped or changed to make a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The complaint for a first word that is no verb (the window takes no
// arguments, so such a word is a mistyped verb): empty when the first word is
// an option or there is none.
std::string UnknownVerbText(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-') return {};
    std::string text = "\"" + PrintableName(args[1]) + "\" is no verb";
    std::vector<std::string> close;
    for (const std::string& verb : Verbs())
        if (EditDistance(args[1], verb) <= 2) close.push_back(verb);
    if (close.size() == 1) text += "; did you mean " + close.front() + "?";
    return text + " (see velmorantix --help)";
}

void AddCommonOptions(CLI::App& verb, Choices& choices, const std::string& unit) {
    verb.add_option("--ucc", choices.ucc,
                    "The game's tool: System/UCC.exe of the game, or System/ucc-bin of its Linux build. Default: the "
                    "tool in the settings file")
        ->type_name("PATH");
    verb.add_flag("--open", choices.open, "Open each folder in the file browser after its run");
    verb.add_flag("--quiet", choices.quiet,
                  "Leave out the game's tool's own progress lines; the program's lines and every error are shown");
    verb.add_option("--jobs", choices.jobs,
                    "How many " + unit + " to work on at once, from 1 to 256. Default: one per core (" +
                        std::to_string(platform::UsableCores()) + " here)")
        ->check(CLI::Range(1u, 256u).description(""))
        ->type_name("N");
    verb.add_option("FOLDER", choices.folders, "The folders to work in. Default: the folder in the settings file")
        ->type_name("");
}

std::vector<std::string> ListedFiles(const std::string& folder, FileListLogic::NameRule rule) {
    FileListLogic list(rule);
    list.Refresh(folder, true);
    return list.list.items;
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (!NamesAVerbOrAsksForHelp(args)) {
        // A mistyped verb is an error of the command line, never a window start.
        if (const std::string unknown = UnknownVerbText(args); !unknown.empty()) return Complain(unknown, kStatusUsage);
        return std::nullopt;
    }

    Choices choices;
    CLI::App app("Velmorantix: turns Unreal Tournament packages into .uz files for redirect servers, and .uz files "
                 "back into packages, with the game's own tool.",
                 "velmorantix");
    const std::string version = std::string("velmorantix ") + VX_VERSION;
    app.formatter(MakePlainHelpFormatter());
    app.set_version_flag("--version", version);
    app.require_subcommand(1, 1);
    // A folder such as /Games/Maps is a folder on Windows too, not an option;
    // the verbs inherit this.
    app.allow_windows_style_options(false);
    app.footer("Exit status: 0 when every file was done as asked or skipped, 1 when any was not (or a run was "
               "refused), 2 for a wrong option, folder or tool, 130 when Ctrl+C stopped the run. Without a verb the "
               "program opens its window. See velmorantix VERB --help.");
    CLI::App* compress = app.add_subcommand("compress", "Compress the packages of each folder into .uz files");
    CLI::App* decompress = app.add_subcommand("decompress", "Restore the .uz files of each folder into packages");
    AddCommonOptions(*compress, choices, "packages");
    AddCommonOptions(*decompress, choices, ".uz files");
    for (CLI::App* verb : {compress, decompress}) verb->set_version_flag("--version", version);
    compress->footer(
        "Each package of a FOLDER is compressed by the game's tool and counts once the program's own decoder proves "
        "its .uz: the .uz goes into FOLDER/Compress, the package into FOLDER/Compress/Backup (deleted with --delete, "
        "left where it is with --keep and in the game's own folders); a package that fails goes into "
        "FOLDER/Compress/Failed. From the settings file only the tool, the folder and the timeout are taken.");
    decompress->footer(
        "Each .uz of a FOLDER is restored by the game's tool (into its own System folder, from where the package is "
        "taken once proven) into FOLDER/Decompress; the .uz goes into FOLDER/Decompress/Backup (deleted with "
        "--delete); one that fails goes into FOLDER/Decompress/Failed.");
    compress->add_flag("--delete", choices.deleteSources,
                       "Delete each package once its .uz is proven. Default: moved into FOLDER/Compress/Backup");
    decompress->add_flag("--delete", choices.deleteSources,
                         "Delete each .uz once its package is proven. Default: moved into FOLDER/Decompress/Backup");
    compress->add_flag("--zip", choices.zip,
                       "Collect the .uz files in FOLDER/Compress/Velmorantix.zip instead of FOLDER/Compress");
    compress->add_flag("--keep", choices.keep,
                       "Leave every package where it is; the .uz files still go into FOLDER/Compress (always so in "
                       "the game's own folders)");
    compress->add_flag("--update", choices.update,
                       "Skip each package whose .uz in FOLDER/Compress (or entry in the archive) already decodes to it");
    CLI::Option* timeout = compress
                               ->add_option("--timeout", choices.timeoutSeconds,
                                            "End a tool call after this many seconds. Default: the settings file's "
                                            "(180 when it has none)")
                               ->check(CLI::Range(0, std::numeric_limits<int32_t>::max()).description(""))
                               ->type_name("SECONDS");
    compress->add_flag("--no-timeout", choices.noTimeout,
                       "Let every tool call take as long as it takes (not with --timeout)")
        ->excludes(timeout);
    RedirectVerbs redirectVerbs(app);
    try {
        // CLI11 takes the arguments last first, without the program's name.
        std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        return Complain(std::string(error.what()) + " (see velmorantix --help)", kStatusUsage);
    }
    if (redirectVerbs.Parsed()) return redirectVerbs.Run(Complain);
    const bool compressing = compress->parsed();
    const unsigned jobs = choices.jobs > 0 ? choices.jobs : platform::UsableCores();

    // The settings file gives the tool, the folders and the timeout; nothing
    // else of it, and nothing is ever written to it from here.
    CompressSettings stored;
    LoadCompressSettings(SettingsFileName(), stored);
    DecompressSettings storedDecompress;
    LoadDecompressSettings(SettingsFileName(), storedDecompress);
    if (choices.ucc.empty()) choices.ucc = stored.uccPath;
    if (choices.folders.empty())
        choices.folders = {compressing ? stored.workingFolder : storedDecompress.decompressFolder};
    // The game's tool takes a relative path from its own folder, so every
    // path is made absolute here, from the folder the command was given in.
    choices.ucc = platform::AbsolutePath(choices.ucc);
    for (std::string& folder : choices.folders) folder = platform::AbsolutePath(folder);
    for (const std::string& folder : choices.folders)
        if (!platform::IsFolder(folder)) return Complain(PrintableName(folder) + " is not a folder", kStatusUsage);
    if (!PathExists(choices.ucc)) return Complain("the tool " + PrintableName(choices.ucc) + " does not exist (see --ucc)", kStatusUsage);
    if (const std::string problem = ToolProgramProblem(choices.ucc); !problem.empty())
        return Complain(problem, kStatusUsage);

    std::atomic<bool> interrupted{false};
    platform::CatchInterrupts(interrupted);
    const char* noColor = std::getenv("NO_COLOR");
    TerminalConsole console(platform::StdoutIsTerminal() && !(noColor && *noColor), interrupted, choices.quiet);
    int status = kStatusDone;
    bool stopped = false;
    for (const std::string& folder : choices.folders) {
        if (interrupted) break;
        const std::vector<std::string> names =
            ListedFiles(folder, compressing ? PackageRuleFor(choices.ucc, folder) : FileListLogic::NameRule(IsUzName));
        if (names.empty() && !RunWasCutOffIn(folder)) {
            platform::WriteStdout("velmorantix: " + PrintableName(folder) + " holds nothing to " +
                                  (compressing ? "compress" : "decompress") + "\n");
            continue;
        }
        std::vector<std::string> lockFolders = {folder};
        if (!compressing) lockFolders.push_back(SystemFolder(choices.ucc));
        const RunLocks locks = LockRunFolders(lockFolders);
        if (!locks) {
            Complain(locks.refusal, 0);
            status = kStatusFailed;
            continue;
        }
        PrintBanner(console);
        bool failed = false;
        if (compressing) {
            CompressRunOptions options;
            options.uccPath = choices.ucc;
            options.workingFolder = folder;
            options.deleteSourceFiles = choices.deleteSources;
            options.zipFiles = choices.zip;
            options.timeoutSeconds = choices.timeoutSeconds.value_or(stored.timeoutSeconds);
            options.timerDisabled = choices.noTimeout;
            options.updateOnly = choices.update;
            options.keepSources = choices.keep;
            options.jobs = jobs;
            PrepareCompressFolders(console, options);
            const CompressRunResult result = RunCompress(console, options, names);
            failed = result.notDone > 0;
            stopped = stopped || result.stopped;
        } else {
            DecompressRunOptions options;
            options.uccPath = choices.ucc;
            options.decompressFolder = folder;
            options.deleteBaseFiles = choices.deleteSources;
            options.jobs = jobs;
            PrepareDecompressFolders(console, options);
            const DecompressRunResult result = RunDecompress(console, options, names);
            failed = result.notDone > 0;
            stopped = stopped || result.stopped;
        }
        console.SetColor(kColorResting);
        if (failed) status = kStatusFailed;
        if (choices.open) OpenFolderInShell(folder);
    }
    console.Close();
    return stopped || interrupted ? kStatusStopped : status;
}

int StartWindowProgram(int argc, char** argv) {
    const std::string program = platform::JoinPath(platform::ParentFolder(platform::ModulePath()), kWindowProgramFile);
    if (!platform::Exists(program)) return Complain("the window program " + program + " is missing", kStatusFailed);
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    // An empty list gets one slot, because front() on an empty vector is undefined.
    if (args.empty()) args.emplace_back();
    args.front() = program;
    if (!platform::StartDetached(args)) return Complain(program + " could not be started", kStatusFailed);
    return kStatusDone;
}
