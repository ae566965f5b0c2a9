// The Decompress window's handlers and its run.
#include "decompress/decompress_dlg.h"

#include <atomic>

#include <utility>
#include <vector>

#include "compress/output_folders.h"
#include "compress/timeout.h"
#include "platform/fs.h"
#include "shell/shell.h"
#include "tool/ucc_tool.h"

namespace {

constexpr const char* kOutName = "Decompress";

void PrintIndexedBlock(IConsole& console, ConsoleColor color, const char* status, int index,
                       const std::string& name) {
    SetConsoleColor(console, color);
    ConsolePrint(console, "%s", status);
    SetConsoleColor(console, kColorDetail);
    ConsolePrint(console, "[%i] %s\n", index, name.c_str());
    SetConsoleColor(console, kColorResting);
}

void PrintNoteBlock(IConsole& console, const std::string& package) {
    SetConsoleColor(console, kColorStatus);
    ConsolePrint(console, "NOTE: ");
    SetConsoleColor(console, kColorDetail);
    ConsolePrint(console, "%s already exists in System Folder!\n", package.c_str());
    SetConsoleColor(console, kColorStatus);
    ConsolePrint(console, "NOTE: ");
    SetConsoleColor(console, kColorDetail);
    ConsolePrint(console, "%s will be Copied to Decompress Directory!\n", package.c_str());
    SetConsoleColor(console, kColorResting);
}

// The line under a failure block, in the colour of its detail.
void PrintReason(IConsole& console, const std::string& reason) {
    SetConsoleColor(console, kColorDetail);
    ConsolePrint(console, "    (%s)\n", reason.c_str());
    SetConsoleColor(console, kColorResting);
}

// Why a tool call did not restore its package.
std::string ToolFailureReason(const ToolOutcome& outcome, bool timedOut, uint32_t limitSeconds,
                              const std::string& package, const std::string& systemFolder) {
    if (timedOut)
        return "the tool ran longer than " + std::to_string(limitSeconds) + " seconds and was ended";
    if (!outcome.started)
        return "the tool could not be started" +
               (outcome.startError.empty() ? std::string() : ": " + outcome.startError);
    if (!outcome.exited) return "the tool ended abnormally";
    if (outcome.exitStatus != 0) return "the tool ended with status " + std::to_string(outcome.exitStatus);
    return "the tool wrote no " + package + " into " + systemFolder;
}

// A copy counts only when the target is there whole: the copy reported success
// and the target has the source's size.
bool CopyComplete(const std::string& from, const std::string& to) {
    if (!platform::CopyFile(from, to)) return false;
    const int64_t size = platform::FileSize(from);
    return size >= 0 && platform::FileSize(to) == size;
}

}  // namespace

CDecompressDlg::CDecompressDlg(Services services)
    : SettingsFile(services.settingsFile), services_(std::move(services)) {}

CDecompressDlg::~CDecompressDlg() {
    // A window whose setup never ran never loaded the section, so it has nothing to save.
    if (!initialised_) return;
    DecompressSettings values;
    values.decompressFolder = DecompressFolder;
    values.deleteFiles = DeleteBaseFiles;
    values.openFolder = OpenFolder;
    values.exitApp = ExitProgram;
    values.exitWindow = ExitWindow;
    // Without a place for the file the main window's box said so already.
    if (!SaveDecompressSettings(SettingsFile, values) && !SettingsFile.empty())
        Prompts().ShowWarning(SettingsSaveFailedText(SettingsFile));
}

void CDecompressDlg::OnInitDialog() {
    DecompressSettings values;
    values.decompressFolder = DecompressFolder;
    LoadDecompressSettings(SettingsFile, values);
    DecompressFolder = values.decompressFolder;
    DeleteBaseFiles = values.deleteFiles;
    OpenFolder = values.openFolder;
    ExitProgram = values.exitApp;
    ExitWindow = values.exitWindow;
    boxes.deleteBaseFiles = DeleteBaseFiles != 0;
    boxes.openFolder = OpenFolder != 0;
    boxes.exitProgram = ExitProgram != 0;
    if (values.exitApp != 0)
        boxes.exitWindow = TriState::Indeterminate;
    else if (values.exitWindow != 0)
        boxes.exitWindow = TriState::Checked;
    CopyBoxesToOptions();

    if (!PathExists(DecompressFolder)) DecompressFolderInvalid = 1;
    ++labelsVersion;
    decompressFolderShown = DecompressFolder;
    RefreshUzList(false);
    CopyBoxesToOptions();
    initialised_ = true;
}

void CDecompressDlg::CopyBoxesToOptions() {
    DeleteBaseFiles = boxes.deleteBaseFiles ? 1 : 0;
    OpenFolder = boxes.openFolder ? 1 : 0;
    ExitProgram = boxes.exitProgram ? 1 : 0;
}

void CDecompressDlg::CopyOptionsToBoxes() {
    boxes.deleteBaseFiles = DeleteBaseFiles != 0;
    boxes.openFolder = OpenFolder != 0;
    boxes.exitProgram = ExitProgram != 0;
}

void CDecompressDlg::BrowseDecompressFolder() {
    SetBrowseStartFolder(DecompressFolder);
    const std::string picked = BrowseForFolder(Prompts());
    const std::string refusal = UnstorableValueText(picked);
    if (!refusal.empty()) Prompts().ShowWarning(refusal);
    if (!picked.empty() && refusal.empty()) {
        decompressFolderShown = picked;
        DecompressFolder = picked;
        RefreshUzList(true);
    }
    if (PathExists(DecompressFolder)) {
        DecompressFolderInvalid = 0;
        ++labelsVersion;
    }
    CopyOptionsToBoxes();
}

void CDecompressDlg::RefreshUzList(bool clear) { files.Refresh(DecompressFolder, clear); }

void CDecompressDlg::OnRefreshList() {
    files.OnRefreshList(DecompressFolder, Prompts());
    CopyBoxesToOptions();
}

void CDecompressDlg::OnRemove() {
    files.OnRemove(DecompressFolder, Prompts());
    CopyOptionsToBoxes();
}

void CDecompressDlg::OnAdd() {
    FileDialogRequest request;
    request.title = kAddUzTitle;
    request.filters = {FileFilter{"UT Files (*.uz)", {"*.uz", "*.uz"}}};
    request.multiple = true;
    request.mustExist = false;
    files.OnAdd(DecompressFolder, request, Prompts());
}

void CDecompressDlg::OnExitProgramClicked() {
    ExitProgram = ExitProgram ? 0 : 1;
    boxes.exitProgram = ExitProgram != 0;
    if (ExitProgram != 0)
        boxes.exitWindow = TriState::Indeterminate;
    else
        boxes.exitWindow = ExitWindow != 0 ? TriState::Checked : TriState::Unchecked;
    CopyBoxesToOptions();
}

void CDecompressDlg::OnExitWindowClicked() {
    if (ExitProgram != 0) {
        boxes.exitWindow = TriState::Indeterminate;
        return;
    }
    ExitWindow = ExitWindow ? 0 : 1;
    boxes.exitWindow = ExitWindow != 0 ? TriState::Checked : TriState::Unchecked;
    CopyBoxesToOptions();
}

void CDecompressDlg::OnOK() {
    CopyBoxesToOptions();
    services_.postClose();
}

void CDecompressDlg::OnPaint() { pathWarning_.OnPaint(DecompressFolderInvalid ? 1u : 0u, Prompts()); }

bool CDecompressDlg::WarnIfPathsInvalid() {
    return pathWarning_.WarnIfPathsInvalid(DecompressFolderInvalid != 0, Prompts());
}

void CDecompressDlg::OnDecompress() {
    if (!WarnIfPathsInvalid()) return;
    if (files.list.Count() == 0) {
        Prompts().ShowWarning(kNoFilesToDecompressText);
        return;
    }
    IConsole& console = Console();
    OpenProcessingConsole(console, kDecompressConsoleTitle);
    PrintBanner(console);
    PrepareDecompressFolders();
    console.RunBeside([this] { RunDecompress(); });
    files.list.Clear();
    SetConsoleColor(console, kColorStatus);
    if (ExitWindow == 0) {
        KeyWaitEnding(console);
        if (OpenFolder) OpenFolderInShell(DecompressFolder);
    } else {
        CountdownEnding(console);
        if (OpenFolder) OpenFolderInShell(DecompressFolder);
        if (ExitProgram != 0) services_.postCloseMain();
        services_.postClose();
    }
    CloseProcessingConsole(console);
}

void CDecompressDlg::PrepareDecompressFolders() {
    PrepareOutputFolders(Console(), DecompressFolder, kOutName, DeleteBaseFiles != 0);
}

void CDecompressDlg::MoveToDecompressFailed(std::string name) {
    MoveToFailed(Console(), DecompressFolder, kOutName, name);
}

void CDecompressDlg::RunDecompress() {
    IConsole& console = Console();
    // The rows as they stand when the loop starts; the run changes none of them.
    const std::vector<std::string> rows = files.list.items;
    const std::string uccPath = services_.uccPath();
    const std::string systemFolder = SystemFolder(uccPath);
    const std::string outFolder = platform::JoinPath(DecompressFolder, kOutName);
    const std::string backupFolder = platform::JoinPath(outFolder, "Backup");
    std::atomic<bool> timedOut{false};
    TimeoutWatchdog watchdog(timedOut);

    for (size_t row = 0; row < rows.size(); ++row) {
        const int i = static_cast<int>(row);
        const std::string& name = rows[row];
        const std::string package = name.size() >= 3 ? name.substr(0, name.size() - 3) : name;
        const std::string restored = systemFolder + package;
        const std::string source = platform::JoinPath(DecompressFolder, name);
        const std::string copy = platform::JoinPath(outFolder, package);

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is, as the compress run
        // does: nothing is made from it, and nothing moves whatever stands there.
        const bool sourceIsFile = platform::FileSize(source) >= 0;
        const std::string leftAlone = name + " is no longer a file; it was left as it is";

        const bool existedBefore = PathExists(restored);
        if (existedBefore) {
            PrintNoteBlock(console, package);
        } else if (!sourceIsFile) {
            PrintIndexedBlock(console, kColorFailure, "DE-COMPRESSION FAILED!!!!!>", i, name);
            PrintReason(console, leftAlone);
            continue;
        } else {
            ToolGuard guard;
            timedOut = false;
            const bool guarded = watchdog.Start(ToolTimeLimitSeconds * 1000u, guard);
            const ToolOutcome outcome = RunUcc(uccPath, "decompress", source, console, &guard);
            if (guarded) watchdog.Cancel();
            const bool produced = PathExists(restored);
            if (!produced || !outcome.Succeeded() || timedOut) {
                PrintIndexedBlock(console, kColorFailure, "DE-COMPRESSION FAILED!!!!!>", i, name);
                PrintReason(console, ToolFailureReason(outcome, timedOut, ToolTimeLimitSeconds, package,
                                                       systemFolder));
                // What a failed call left in the System folder may be cut short;
                // taking it as restored would let the .uz go. It was not there
                // before this call and the .uz is kept, so it goes.
                if (produced) DeleteReporting(console, restored);
                MoveToDecompressFailed(name);
                continue;
            }
        }

        // The restored package may be the only copy there is: it leaves the
        // System folder, and the .uz its folder, only once the copy is whole.
        if (!CopyComplete(restored, copy)) {
            PrintFileError(console, "COPYING FILE", copy);
            PrintIndexedBlock(console, kColorFailure, "DE-COMPRESSION FAILED!!!!!>", i, name);
            if (sourceIsFile)
                MoveToDecompressFailed(name);
            else
                PrintReason(console, leftAlone);
            continue;
        }
        if (!existedBefore) {
            PrintIndexedBlock(console, kColorStatus, "DE-COMPRESS SUCCESSFUL>", i, name);
            DeleteReporting(console, restored);
        }
        if (!sourceIsFile)
            PrintReason(console, leftAlone);
        else if (DeleteBaseFiles != 0)
            DeleteReporting(console, source);
        else
            MoveIntoFolder(console, source, backupFolder);
    }
}
