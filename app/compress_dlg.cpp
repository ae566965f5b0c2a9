// The main window's logic: paths, options, the package list and the compress run.
// SPDX-License-Identifier: MIT
#include "app/compress_dlg.h"

#include <optional>
#include <utility>

#include "compress/output_folders.h"
#include "compress/run_recovery.h"
#include "compress/timeout.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "shell/shell.h"

// Holds the main window's state and reacts to its events, from loading the settings to running a
// compression. OnInitDialog loads the settings file, brings options and boxes into step, flags
// unusable paths and fills the package list; the destructor saves only if that setup finished. The
// browse handlers update a path and its flag, and OnCompress turns the state into a RunOptions
// snapshot for RunCompress. The timeout and its switch live outside the class, behind functions
// such as GetTimeoutSeconds. SettingsFile is copied before services is moved from, which depends
// on its being declared ahead of services_.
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
    // Noted before the write, so a failed attempt counts as well: the destructor then tries again
    // only if a value has changed since.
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
    values.updateOnly = UpdateOnly;
    values.jobs = Jobs;
    values.keepSources = KeepSources;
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
    UpdateOnly = values.updateOnly != 0 ? 1 : 0;
    Jobs = values.jobs;
    KeepSources = values.keepSources != 0 ? 1 : 0;
    CopyOptionsToBoxes();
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

// The options win here, so a tick that CopyBoxesToOptions has not yet taken over is lost.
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
    // Checked after a cancelled dialog too, so a tool put in place in the meantime clears its
    // flag.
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
        // The listed names belong to the former folder, so an accepted pick has to refresh them.
        RefreshPackageList(true);
    }
    if (PathExists(WorkingFolder)) {
        WorkingFolderInvalid = 0;
        ++labelsVersion;
    }
    CopyOptionsToBoxes();
}

void CCompressDlg::RefreshPackageList(bool clear) {
    packages.SetRule(PackageRuleFor(UccPath, WorkingFolder));
    packages.Refresh(WorkingFolder, clear);
}

void CCompressDlg::OnRefreshList() {
    packages.OnRefreshList(WorkingFolder, Prompts());
    CopyBoxesToOptions();
}

void CCompressDlg::OnRemove() {
    packages.OnRemove(WorkingFolder, Prompts());
    CopyOptionsToBoxes();
}

void CCompressDlg::OnAdd() { packages.OnAdd(WorkingFolder, AddFilesRequest(), Prompts()); }

void CCompressDlg::OnJobs() {
    const int cores = static_cast<int>(platform::UsableCores());
    // With Jobs at 0 on 8 cores the box starts at 8, and confirming it stores a fixed 8 rather
    // than one per core. Cancelling gives no value and keeps the 0.
    const std::optional<int> chosen = Prompts().AskNumber(
        "How many files may be compressed or restored at the same time?\n(1: one after the other; this computer has " +
            std::to_string(cores) + " cores)",
        Jobs > 0 ? Jobs : cores, 1, 64);
    if (chosen) Jobs = *chosen;
}

void CCompressDlg::OnExit() {
    CopyBoxesToOptions();
    services_.postClose();
}

void CCompressDlg::OnPaint() {
    if (!settingsWarning_.empty()) {
        // Cleared first: the repaint the box causes must not show it again.
        const std::string text = std::move(settingsWarning_);
        // A moved-from string has an unspecified value; this makes empty() true for the next
        // paint.
        settingsWarning_.clear();
        Prompts().ShowWarning(text);
    }
    // Bit 0 stands for the tool and bit 1 for the folder, so both invalid gives 3 and 0 means
    // neither is flagged.
    const unsigned mask = (UccPathInvalid ? 1u : 0u) | (WorkingFolderInvalid ? 2u : 0u);
    pathWarning_.OnPaint(mask, Prompts(), PathWarningText());
}

bool CCompressDlg::WarnIfPathsInvalid() {
    return pathWarning_.WarnIfPathsInvalid(UccPathInvalid != 0 || WorkingFolderInvalid != 0,
                                           Prompts(), PathWarningText());
}

std::string CCompressDlg::PathWarningText() const {
    // Asked just when the tool is flagged, since OnPaint builds this text on each paint.
    const std::string problem = UccPathInvalid ? ToolRunProblem(UccPath) : std::string();
    if (problem.empty()) return kInvalidPathText;
    return WorkingFolderInvalid ? problem + "\n\n" + kInvalidPathText : problem;
}

CompressRunOptions CCompressDlg::RunOptions() const {
    CompressRunOptions options;
    options.uccPath = UccPath;
    options.workingFolder = WorkingFolder;
    options.deleteSourceFiles = DeleteSourceFiles != 0;
    options.zipFiles = ZipFiles != 0;
    options.timeoutSeconds = GetTimeoutSeconds();
    options.timerDisabled = IsTimerDisabled();
    options.updateOnly = UpdateOnly != 0;
    options.jobs = RunJobs();
    options.keepSources = KeepSources != 0;
    return options;
}

unsigned CCompressDlg::RunJobs() const {
    // Covers negative values as well: a stored -1 falls back to the core count and never reaches
    // the unsigned cast.
    return Jobs > 0 ? static_cast<unsigned>(Jobs) : platform::UsableCores();
}

void CCompressDlg::OnCompress() {
    if (!WarnIfPathsInvalid()) return;
    // A run cut off here left work to finish or undo: that is a run's work too.
    if (packages.list.Count() == 0 && !RunWasCutOffIn(WorkingFolder)) {
        Prompts().ShowWarning("There are no files to compress!\nPlease Check Directory!");
        return;
    }
    if (!PathExists(WorkingFolder)) {
        Prompts().ShowWarning("Cannot find UZ Directory!\nPlease select a working directory.");
        BrowseWorkingFolder();
        return;
    }

    // One run at a time in a folder: a second one is refused before it touches anything.
    const RunLocks locks = LockRunFolders({WorkingFolder});
    if (!locks) {
        Prompts().ShowWarning(locks.refusal);
        return;
    }

    IConsole& console = Console();
    OpenProcessingConsole(console, kCompressConsoleTitle);
    PrintBanner(console);
    const CompressRunOptions options = RunOptions();
    PrepareCompressFolders(console, options);
    // The run works on the list as it stood when it began, while the console's
    // window keeps painting.
    const std::vector<std::string> names = packages.list.items;
    CompressRunResult result;
    console.RunBeside([&] { result = RunCompress(console, options, names); });
    if (result.timerSwitchUsed) SetTimerDisabled(false);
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
