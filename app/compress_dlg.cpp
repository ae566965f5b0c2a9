// The main window's logic: paths, options, the package list and the compress run.
#include "app/compress_dlg.h"

#include <optional>
#include <utility>

#include "compress/background_moves.h"
#include "compress/output_folders.h"
#include "compress/result_archive.h"
#include "compress/timeout.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "shell/shell.h"
#include "tool/ucc_tool.h"

namespace {

constexpr const char* kCompressFolderName = "Compress";
constexpr const char* kArchiveName = "Velmorantix.zip";

// Why a file failed, for the line under its status block.
std::string FailureReason(bool timedOut, const ToolOutcome& outcome, const std::string& name) {
    if (timedOut) return "the tool ran past its timeout and was ended";
    if (!outcome.started)
        return "the tool could not be started" +
               (outcome.startError.empty() ? std::string() : ": " + outcome.startError);
    if (outcome.killed || !outcome.exited) return "the tool ended abnormally";
    if (outcome.exitStatus != 0) return "the tool ended with status " + std::to_string(outcome.exitStatus);
    return "the tool wrote no new " + name + ".uz";
}

}  // namespace

CCompressDlg::CCompressDlg(Services services)
    : UccPath(DefaultUccPath()),
      WorkingFolder(DefaultWorkingFolder()),
      packages(IsPackageName),
      SettingsFile(services.settingsFile),
      services_(std::move(services)) {}

CCompressDlg::~CCompressDlg() {
    if (!initialised_) return;
    // Closing the window saved them already; a second box for the same failure would say nothing new.
    if (saveTried_ && CurrentSettings() == lastSaveTried_) return;
    SaveSettings();
}

bool CCompressDlg::SaveSettings() {
    lastSaveTried_ = CurrentSettings();
    saveTried_ = true;
    if (SaveCompressSettings(SettingsFile, lastSaveTried_)) return true;
    // Without a place for the file the box at opening said so already.
    if (!SettingsFile.empty()) Prompts().ShowWarning(SettingsSaveFailedText(SettingsFile));
    return false;
}

bool CCompressDlg::RefuseUnstorable(const std::string& value) {
    const std::string text = UnstorableValueText(value);
    if (text.empty()) return false;
    Prompts().ShowWarning(text);
    return true;
}

CompressSettings CCompressDlg::CurrentSettings() const {
    CompressSettings values;
    values.uccPath = UccPath;
    values.workingFolder = WorkingFolder;
    values.deleteFiles = DeleteSourceFiles;
    values.openFolder = OpenFolder;
    values.exitApp = ExitProgram;
    values.timeoutSeconds = GetTimeoutSeconds();
    return values;
}

void CCompressDlg::OnInitDialog() {
    // Keys that are absent leave the values the window was made with.
    CompressSettings values = CurrentSettings();
    if (!LoadCompressSettings(SettingsFile, values)) settingsWarning_ = SettingsLoadFailedText(SettingsFile);
    UccPath = values.uccPath;
    WorkingFolder = values.workingFolder;
    DeleteSourceFiles = values.deleteFiles;
    OpenFolder = values.openFolder;
    ExitProgram = values.exitApp;
    if (DeleteSourceFiles != 0) boxes.deleteSourceFiles = true;
    if (OpenFolder != 0) boxes.openFolder = true;
    if (ExitProgram != 0) boxes.exitProgram = true;
    SetTimeoutSeconds(values.timeoutSeconds);
    // Any non-zero stored option holds 1 from here on; "Zip Files" is never stored.
    CopyBoxesToOptions();

    CopyBoxesToOptions();
    if (!PathExists(UccPath) || !ToolRunProblem(UccPath).empty()) UccPathInvalid = 1;
    if (!PathExists(WorkingFolder)) WorkingFolderInvalid = 1;
    ++labelsVersion;
    RefreshPackageList(false);
    uccPathShown = UccPath;
    workingFolderShown = WorkingFolder;
    CopyBoxesToOptions();
    initialised_ = true;
}

void CCompressDlg::CopyBoxesToOptions() {
    DeleteSourceFiles = boxes.deleteSourceFiles ? 1 : 0;
    ZipFiles = boxes.zipFiles ? 1 : 0;
    OpenFolder = boxes.openFolder ? 1 : 0;
    ExitProgram = boxes.exitProgram ? 1 : 0;
}

void CCompressDlg::CopyOptionsToBoxes() {
    boxes.deleteSourceFiles = DeleteSourceFiles != 0;
    boxes.zipFiles = ZipFiles != 0;
    boxes.openFolder = OpenFolder != 0;
    boxes.exitProgram = ExitProgram != 0;
}

void CCompressDlg::OnBoxClicked() { CopyBoxesToOptions(); }

FileDialogRequest CCompressDlg::UccFileRequest() {
    FileDialogRequest request;
    request.title = "Select UCC.exe";
    // The tool keeps these names in a Linux installation of the game as well.
    request.filters = {{"UCC (UCC.exe)", {"UCC.exe", "ucc-bin", "ucc-bin-amd64", "ucc"}}};
    request.multiple = false;
    request.mustExist = true;
    return request;
}

FileDialogRequest CCompressDlg::AddFilesRequest() {
    FileDialogRequest request;
    request.title = "Select Files to Velmorantix";
    request.filters = {{"UT Files (*.u,*.unr, *.uax, *umx, *utx)",
                        {"*.u", "*.unr", "*.uax", "*.umx", "*utx"}}};
    request.multiple = true;
    request.mustExist = false;
    return request;
}

void CCompressDlg::BrowseUccPath() {
    const std::vector<std::string> chosen = Prompts().ChooseFiles(UccFileRequest());
    if (!chosen.empty() && !RefuseUnstorable(chosen.front())) {
        UccPath = chosen.front();
        uccPathShown = UccPath;
    }
    // A tool that is there but cannot run here is flagged like a missing one.
    const bool runs = ToolRunProblem(UccPath).empty();
    if (PathExists(UccPath) && runs) {
        UccPathInvalid = 0;
        ++labelsVersion;
    } else if (!runs) {
        UccPathInvalid = 1;
        ++labelsVersion;
    }
    CopyOptionsToBoxes();
}

void CCompressDlg::BrowseWorkingFolder() {
    SetBrowseStartFolder(WorkingFolder);
    const std::string chosen = BrowseForFolder(Prompts());
    if (!chosen.empty() && !RefuseUnstorable(chosen)) {
        WorkingFolder = chosen;
        workingFolderShown = WorkingFolder;
        RefreshPackageList(true);
    }
    if (PathExists(WorkingFolder)) {
        WorkingFolderInvalid = 0;
        ++labelsVersion;
    }
    CopyOptionsToBoxes();
}

void CCompressDlg::RefreshPackageList(bool clear) { packages.Refresh(WorkingFolder, clear); }

void CCompressDlg::OnRefreshList() {
    packages.OnRefreshList(WorkingFolder, Prompts());
    CopyBoxesToOptions();
}

void CCompressDlg::OnRemove() {
    packages.OnRemove(WorkingFolder, Prompts());
    CopyOptionsToBoxes();
}

void CCompressDlg::OnAdd() { packages.OnAdd(WorkingFolder, AddFilesRequest(), Prompts()); }

void CCompressDlg::OnExit() {
    CopyBoxesToOptions();
    services_.postClose();
}

void CCompressDlg::OnPaint() {
    if (!settingsWarning_.empty()) {
        // Cleared first: the repaint the box causes must not show it again.
        const std::string text = std::move(settingsWarning_);
        settingsWarning_.clear();
        Prompts().ShowWarning(text);
    }
    const unsigned mask = (UccPathInvalid ? 1u : 0u) | (WorkingFolderInvalid ? 2u : 0u);
    pathWarning_.OnPaint(mask, Prompts(), PathWarningText());
}

bool CCompressDlg::WarnIfPathsInvalid() {
    return pathWarning_.WarnIfPathsInvalid(UccPathInvalid != 0 || WorkingFolderInvalid != 0,
                                           Prompts(), PathWarningText());
}

std::string CCompressDlg::PathWarningText() const {
    const std::string problem = UccPathInvalid ? ToolRunProblem(UccPath) : std::string();
    if (problem.empty()) return kInvalidPathText;
    return WorkingFolderInvalid ? problem + "\n\n" + kInvalidPathText : problem;
}

void CCompressDlg::PrepareCompressFolders() {
    PrepareOutputFolders(Console(), WorkingFolder, kCompressFolderName, DeleteSourceFiles != 0);
}

void CCompressDlg::MoveToCompressFailed(const std::string& name, bool deleteResult) {
    MoveToFailed(Console(), WorkingFolder, kCompressFolderName, name);
    const std::string result = platform::JoinPath(WorkingFolder, name + ".uz");
    if (deleteResult && PathExists(result)) DeleteReporting(Console(), result);
}

void CCompressDlg::OnCompress() {
    if (!WarnIfPathsInvalid()) return;
    if (packages.list.Count() == 0) {
        Prompts().ShowWarning("There are no files to compress!\nPlease Check Directory!");
        return;
    }
    if (!PathExists(WorkingFolder)) {
        Prompts().ShowWarning("Cannot find UZ Directory!\nPlease select a working directory.");
        BrowseWorkingFolder();
        return;
    }

    IConsole& console = Console();
    OpenProcessingConsole(console, kCompressConsoleTitle);
    PrintBanner(console);
    PrepareCompressFolders();
    // The console's window keeps painting while the run works through the files.
    console.RunBeside([this] { RunCompress(); });
    packages.list.Clear();
    SetConsoleColor(console, kColorStatus);
    if (ExitProgram != 0) {
        CountdownEnding(console);
        if (OpenFolder != 0) OpenFolderInShell(WorkingFolder);
        services_.postClose();
        CloseProcessingConsole(console);
    } else {
        KeyWaitEnding(console);
        if (OpenFolder != 0) OpenFolderInShell(WorkingFolder);
        CloseProcessingConsole(console);
    }
}

void CCompressDlg::RunCompress() {
    IConsole& console = Console();
    const std::string compressFolder = platform::JoinPath(WorkingFolder, kCompressFolderName);
    const std::string backupFolder = platform::JoinPath(compressFolder, "Backup");

    std::optional<ResultArchive> archive;
    if (ZipFiles != 0) {
        archive.emplace(platform::JoinPath(compressFolder, kArchiveName));
        archive->Open();
    }
    // Results added to the archive; they leave the working folder only once the
    // archive is complete on disk.
    std::vector<std::string> archived;
    bool resultsLeft = false;  // results that stay in the working folder

    // The run works on the list as it stood when it began.
    const std::vector<std::string> names = packages.list.items;
    TimeoutWatchdog watchdog;
    const std::vector<std::string> program = UccProgram(UccPath);
    // One file's moves are made while the tool starts on the next; what failed
    // is printed before that tool's first output, where it would have stood.
    BackgroundMoves moves(console);
    const ToolHooks hooks{[&moves] { moves.Begin(); }, [&moves] { moves.Finish(); }};
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string source = platform::JoinPath(WorkingFolder, name);
        const std::string result = source + ".uz";
        const int index = static_cast<int>(i);
        const auto printFailure = [&](const std::string& reason) {
            SetConsoleColor(console, kColorFailure);
            ConsolePrint(console, "COMPRESSION FAILED!!!!!>");
            SetConsoleColor(console, kColorDetail);
            ConsolePrint(console, "[%i] %s\n", index, name.c_str());
            ConsolePrint(console, "    (%s)\n", reason.c_str());
            SetConsoleColor(console, kColorResting);
        };

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is: the tool has nothing
        // to read, and a move would carry off whatever the user put there.
        if (platform::FileSize(source) < 0) {
            moves.Complete();
            printFailure(name + " is no longer a file; it was left as it is");
            continue;
        }

        g_uccKilled = false;
        const platform::FileStamp before = platform::StampFile(result);
        ToolGuard guard;
        bool guarded = false;
        if (!g_timerDisabled) guarded = watchdog.Start(TimeoutMilliseconds(GetTimeoutSeconds()), guard);
        const ToolOutcome outcome = RunUccProgram(program, "compress", source, console, &guard, &hooks);
        if (guarded) watchdog.Cancel();
        moves.Complete();

        // A file counts as compressed only when the tool finished by itself with
        // status 0 and left a result this call wrote; an old result proves nothing.
        const bool timedOut = g_uccKilled.load();
        const bool written = platform::WrittenSince(before, platform::StampFile(result));
        if (timedOut || !outcome.Succeeded() || !written) {
            printFailure(FailureReason(timedOut, outcome, name));
            MoveToCompressFailed(name, written);
            continue;
        }

        SetConsoleColor(console, kColorStatus);
        ConsolePrint(console, "COMPRESS SUCCESSFUL>");
        SetConsoleColor(console, kColorDetail);
        ConsolePrint(console, "[%i] %s\n", index, name.c_str());
        SetConsoleColor(console, kColorResting);

        // The result the tool wrote is all that will be left of the package, so
        // it goes to the disk before the source goes.
        if (DeleteSourceFiles != 0 && !platform::SyncFile(result))
            PrintFileError(console, "RESULT NOT FLUSHED TO DISK, SOURCE KEPT", source);
        else if (DeleteSourceFiles != 0)
            DeleteReporting(console, source);
        else
            moves.Add(source, backupFolder);

        if (archive) {
            if (archive->IsOpen() && archive->Add(name + ".uz", result)) {
                archived.push_back(result);
            } else {
                resultsLeft = true;
                if (archive->IsOpen())
                    PrintFileError(console, "NOT ADDED TO ZIP FOLDER",
                                   result + " (" + archive->Error() + ")");
            }
        } else {
            moves.Add(result, compressFolder);
        }
    }
    moves.Complete();

    if (archive) {
        const bool written = archive->IsOpen() && archive->Close();
        ReportArchive(*archive, written, archived, resultsLeft);
    }
    g_timerDisabled = false;
}

void CCompressDlg::ReportArchive(ResultArchive& archive, bool written,
                                 const std::vector<std::string>& results, bool resultsLeft) {
    IConsole& console = Console();
    if (written) {
        SetConsoleColor(console, kColorStatus);
        ConsolePrint(console, "COMPRESSED ZIP FOLDER CREATED >>");
        SetConsoleColor(console, kColorDetail);
        ConsolePrint(console, "%s\n", archive.Path().c_str());
        SetConsoleColor(console, kColorResting);
        for (const std::string& result : results) DeleteReporting(console, result);
        return;
    }
    SetConsoleColor(console, kColorFailure);
    ConsolePrint(console, "<ERROR> ZIP FOLDER NOT CREATED >>");
    SetConsoleColor(console, kColorDetail);
    ConsolePrint(console, " %s (%s)\n", archive.Path().c_str(), archive.Error().c_str());
    if (!results.empty() || resultsLeft) {
        SetConsoleColor(console, kColorFailure);
        ConsolePrint(console, "RESULTS KEPT IN >>");
        SetConsoleColor(console, kColorDetail);
        ConsolePrint(console, " %s\n", WorkingFolder.c_str());
    }
    SetConsoleColor(console, kColorResting);
}
