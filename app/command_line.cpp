// The command-line runs: options parsed with CLI11, the settings file read but never written.
// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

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
    bool noTimeout = false;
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

bool NamesAVerbOrAsksForHelp(const std::vector<std::string>& args) {
    for (size_t i = 1; i < args.size(); ++i)
        for (const char* word : {"compress", "decompress", "--help", "-h", "--version"})
            if (args[i] == word) return true;
    for (size_t i = 1; i < args.size(); ++i)
        for (const char* word : RedirectVerbs::kVerbs)
            if (args[i] == word) return true;
    return false;
}

void AddCommonOptions(CLI::App& verb, Choices& choices) {
    verb.add_option("--ucc", choices.ucc, "The game's tool (UCC.exe or ucc-bin); the settings file's by default");
    verb.add_flag("--delete", choices.deleteSources, "Delete each source once its result is proven (off unless given)");
    verb.add_flag("--open", choices.open, "Open each folder in the file browser after its run");
    verb.add_option("folders", choices.folders, "The folders to work in; the settings file's by default");
}

std::vector<std::string> ListedFiles(const std::string& folder, FileListLogic::NameRule rule) {
    FileListLogic list(rule);
    list.Refresh(folder, true);
    return list.list.items;
}

}  // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
    const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    if (!NamesAVerbOrAsksForHelp(args)) return std::nullopt;

    Choices choices;
    CLI::App app("Velmorantix: turns Unreal Tournament packages into .uz files for redirect servers, and .uz files "
                 "back into packages, with the game's own tool.",
                 "velmorantix");
    const std::string version = std::string("velmorantix ") + VX_VERSION;
    app.set_version_flag("--version", version);
    app.require_subcommand(1, 1);
    // A folder such as /Games/Maps is a folder on Windows too, not an option;
    // the verbs inherit this.
    app.allow_windows_style_options(false);
    CLI::App* compress = app.add_subcommand("compress", "Compress the packages of each folder into .uz files");
    CLI::App* decompress = app.add_subcommand("decompress", "Restore the .uz files of each folder into packages");
    for (CLI::App* verb : {compress, decompress}) {
        AddCommonOptions(*verb, choices);
        verb->set_version_flag("--version", version);
    }
    compress->add_flag("--zip", choices.zip, "Collect the results in Compress/Velmorantix.zip");
    compress->add_flag("--keep", choices.keep,
                       "Leave every source where it is; the results still go to Compress (always so in the game's "
                       "own folders)");
    compress->add_flag("--update", choices.update,
                       "Skip each package whose .uz (or archive entry) already decodes to it");
    CLI::Option* timeout =
        compress->add_option("--timeout", choices.timeoutSeconds, "End a tool call after this many seconds")
            ->check(CLI::NonNegativeNumber);
    compress->add_flag("--no-timeout", choices.noTimeout, "Let every tool call take as long as it takes")
        ->excludes(timeout);
    for (CLI::App* verb : {compress, decompress})
        verb->add_option("--jobs", choices.jobs, "How many files to work on at once; one per core by default")
            ->check(CLI::Range(1u, 256u));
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
    TerminalConsole console(platform::StdoutIsTerminal() && !(noColor && *noColor), interrupted);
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
    if (args.empty()) args.emplace_back();
    args.front() = program;
    if (!platform::StartDetached(args)) return Complain(program + " could not be started", kStatusFailed);
    return kStatusDone;
}
