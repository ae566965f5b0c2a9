// The Decompress window's handlers and its run.
// SPDX-License-Identifier: MIT
#include "decompress/decompress_dlg.h"

#include "compress/run_recovery.h"

#include <utility>
#include <vector>

#include "compress/output_folders.h"
#include "shell/shell.h"
#include "tool/ucc_tool.h"

// Keeps the window's options in two forms, numbers that are stored and box states that are shown,
// and starts a run from them. OnInitDialog has to come first: it loads the settings, fills both
// forms and lists the folder, and the destructor saves only once it has finished. Click handlers
// change one form and copy it to the other, so the direction of each copy matters. OnDecompress
// takes the options and the list as they stand and passes them to RunDecompress through the
// console. SettingsFile is copied before services is moved from because it is declared before
// services_.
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
    // Has to precede CopyBoxesToOptions below: the boxes start out false, so the reverse order
    // would wipe the three loaded flags.
    CopyOptionsToBoxes();
    if (values.exitApp != 0)
        boxes.exitWindow = TriState::Indeterminate;
    else if (values.exitWindow != 0)
        boxes.exitWindow = TriState::Checked;
    // The round trip reduces the flags to 0 or 1, so a loaded 5 ticks its box and comes back as 1.
    // ExitWindow takes no part and keeps its loaded number.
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
    // Reached after an empty or refused pick too, so a folder created since the window opened also
    // clears the flag.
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
    // Toggles the number, not the box, so the result is the same whether or not the view has
    // already copied the click.
    ExitProgram = ExitProgram ? 0 : 1;
    // Set before CopyBoxesToOptions runs, which would otherwise undo the toggle from a stale box.
    // ExitWindow is left alone, so unticking this box brings back the earlier state of the other
    // one.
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
    // Any nonzero number counts as on: a loaded 3 goes to 0 at the first click and to 1 at the
    // second.
    ExitWindow = ExitWindow ? 0 : 1;
    boxes.exitWindow = ExitWindow != 0 ? TriState::Checked : TriState::Unchecked;
    CopyBoxesToOptions();
}

void CDecompressDlg::OnOK() {
    CopyBoxesToOptions();
    services_.postClose();
}

void CDecompressDlg::OnPaint() { pathWarning_.OnPaint(DecompressFolderInvalid ? 1u : 0u, Prompts()); }

// True means the run may go ahead; OnDecompress gives up on false.
bool CDecompressDlg::WarnIfPathsInvalid() {
    return pathWarning_.WarnIfPathsInvalid(DecompressFolderInvalid != 0, Prompts());
}

void CDecompressDlg::OnDecompress() {
    if (!WarnIfPathsInvalid()) return;
    // A run cut off here left work to finish or undo: that is a run's work too.
    if (files.list.Count() == 0 && !RunWasCutOffIn(DecompressFolder)) {
        Prompts().ShowWarning(kNoFilesToDecompressText);
        return;
    }
    // One run at a time in a folder, and in the System folder the run collects
    // its packages from: a second one is refused before it touches anything.
    const DecompressRunOptions options = RunOptions();
    const RunLocks locks = LockRunFolders({DecompressFolder, SystemFolder(options.uccPath)});
    if (!locks) {
        Prompts().ShowWarning(locks.refusal);
        return;
    }

    IConsole& console = Console();
    OpenProcessingConsole(console, kDecompressConsoleTitle);
    PrintBanner(console);
    PrepareDecompressFolders(console, options);
    // The rows as they stand when the loop starts; the run changes none of them.
    const std::vector<std::string> names = files.list.items;
    console.RunBeside([&] { RunDecompress(console, options, names); });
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

DecompressRunOptions CDecompressDlg::RunOptions() const {
    DecompressRunOptions options;
    // Reads the numbers, not the boxes, so a click counts only once CopyBoxesToOptions has run.
    options.uccPath = services_.uccPath();
    options.decompressFolder = DecompressFolder;
    options.deleteBaseFiles = DeleteBaseFiles != 0;
    // In seconds; PrepareRestore multiplies by 1000 for the tool call, so 60 becomes 60000 ms.
    options.toolTimeLimitSeconds = ToolTimeLimitSeconds;
    // RunDecompress raises 0 to 1. A higher number lets more files be prepared at once, but their
    // results are still handled in list order.
    options.jobs = services_.jobs();
    return options;
}
