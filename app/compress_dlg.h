// The main window's logic: its paths, flags, options, package list and every
// handler, without the toolkit. The wx view builds the controls from the layout
// data, forwards each event here by id, and copies the state back to the controls.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compress/compress_run.h"
#include "shell/path_checks.h"
#include "compress/file_list.h"
#include "console/console.h"
#include "settings/settings.h"
#include "shell/prompts.h"

class CCompressDlg {
public:
    // What the window needs from outside: the boxes and dialogs, the console of
    // a run, the settings file, and a way to post itself a close request.
    struct Services {
        IPrompts& prompts;
        IConsole& console;
        std::string settingsFile = SettingsFileName();
        std::function<void()> postClose = [] {};
    };

    explicit CCompressDlg(Services services);
    // Saves the settings (as SaveSettings) unless they were saved as they are
    // now already, however the window was closed; a window whose setup never
    // ran (so never loaded them) leaves the file alone.
    ~CCompressDlg();

    // Paths and flags.
    std::string UccPath;
    std::string WorkingFolder;
    int UccPathInvalid = 0;
    int WorkingFolderInvalid = 0;

    // Options and the state of their boxes (1008, 1009, 1010, 1011).
    int DeleteSourceFiles = 0;
    int ZipFiles = 0;
    int OpenFolder = 0;
    int ExitProgram = 0;
    int UpdateOnly = 0;  // Tools menu "Update Only" (a check item)
    int Jobs = 0;        // Tools menu "Jobs...": tool calls at once; 0 for one per core
    int KeepSources = 0; // Tools menu "Keep Sources" (a check item): every source stays where it is
    struct Boxes {
        bool deleteSourceFiles = false;  // 1008
        bool zipFiles = false;           // 1009
        bool openFolder = false;         // 1010
        bool exitProgram = false;        // 1011
    } boxes;

    // List boxes 1001 and 1004 show one string each.
    std::string uccPathShown;
    std::string workingFolderShown;

    // The package list (list-view 1012) with the names removed from it.
    FileListLogic packages;

    std::string SettingsFile;

    // Bumped whenever a label's highlight may have changed, so the view repaints it.
    uint64_t labelsVersion = 0;

    void OnInitDialog();
    void CopyBoxesToOptions();
    void CopyOptionsToBoxes();
    void OnBoxClicked();  // after the view copied the box states into `boxes`

    void BrowseUccPath();
    void BrowseWorkingFolder();
    void OnRefreshList();
    void OnRemove();
    void OnAdd();
    void OnCompress();
    void OnExit();  // button 1: CopyBoxesToOptions, then close
    void OnUpdateOnly() { UpdateOnly = UpdateOnly ? 0 : 1; }  // the Tools menu's check item
    void OnJobs();
    void OnKeepSources() { KeepSources = KeepSources ? 0 : 1; }  // the Tools menu's check item
    // How many tool calls a run makes at once, compress or decompress.
    unsigned RunJobs() const;  // the Tools menu's "Jobs...": asks how many tool calls may run at once

    // Called after the window painted itself. The first call shows the box of
    // a settings file that could not be read; then raises the INVALID PATH
    // warning at most once for a repaint series (never for the repaint its box caused).
    void OnPaint();
    bool WarnIfPathsInvalid();

    // Writes the settings file; a failure shows a warning box naming the file.
    // The view calls it as the window closes, while the window is still there.
    bool SaveSettings();

    void RefreshPackageList(bool clear);
    // What a compress run started now would read.
    CompressRunOptions RunOptions() const;

    // The file dialogs of the browse button and of "Add".
    static FileDialogRequest UccFileRequest();
    static FileDialogRequest AddFilesRequest();

    IPrompts& Prompts() { return services_.prompts; }
    IConsole& Console() { return services_.console; }

private:
    // The paths, options and timeout as the settings file stores them.
    CompressSettings CurrentSettings() const;

    // The INVALID PATH box's text, or why the tool cannot run when that is what is wrong.
    std::string PathWarningText() const;
    // Shows the box that refuses a picked value the settings file cannot keep;
    // true when value was refused.
    bool RefuseUnstorable(const std::string& value);

    Services services_;
    PathWarning pathWarning_;
    bool initialised_ = false;
    std::string settingsWarning_;  // shown once the window is on screen
    bool saveTried_ = false;
    CompressSettings lastSaveTried_;  // what the last save wrote or failed to write
};
