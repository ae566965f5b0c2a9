// The Decompress window's logic: its folder, flag, options, .uz list, the
// three-state "Exit Window" box and every handler, including the decompress run,
// without the toolkit. The wx view forwards each event here by id and copies
// the state back to the controls.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/path_checks.h"
#include "compress/file_list.h"
#include "console/console.h"
#include "decompress/decompress_run.h"
#include "settings/settings.h"
#include "shell/prompts.h"

inline constexpr const char* kNoFilesToDecompressText =
    "There are no files to Decompress!\nPlease Check Directory!";
inline constexpr const char* kAddUzTitle = "Select Files to Unvelmorantix";

// The states of the three-state check box 1026.
enum class TriState { Unchecked, Checked, Indeterminate };

class CDecompressDlg {
public:
    // What the window needs from outside. The tool is asked for at the time of
    // each run, since the main window's UCC path may change while this one is
    // closed. Close requests are posted: they take effect after the handler
    // that made them has returned.
    struct Services {
        IPrompts& prompts;
        IConsole& console;
        std::string settingsFile = SettingsFileName();
        std::function<std::string()> uccPath = [] { return DefaultUccPath(); };
        std::function<void()> postClose = [] {};
        std::function<void()> postCloseMain = [] {};
        // How many tool calls a run makes at once (the main window's "Jobs...").
        std::function<unsigned()> jobs = [] { return 1u; };
    };

    explicit CDecompressDlg(Services services);
    // SaveDecompressSettings(), however the window was closed; a window whose
    // setup never ran leaves the file alone.
    ~CDecompressDlg();
    CDecompressDlg(const CDecompressDlg&) = delete;
    CDecompressDlg& operator=(const CDecompressDlg&) = delete;

    std::string DecompressFolder = DefaultWorkingFolder();
    int DecompressFolderInvalid = 0;

    // Options and the state of their boxes (1008, 1010, 1011, 1026).
    int DeleteBaseFiles = 0;
    int OpenFolder = 0;
    int ExitProgram = 0;
    int ExitWindow = 0;  // the stored number itself until box 1026 is clicked

    // A tool call that runs longer than this is ended and its file fails.
    uint32_t ToolTimeLimitSeconds = kDecompressTimeLimitSeconds;
    struct Boxes {
        bool deleteBaseFiles = false;            // 1008
        bool openFolder = false;                 // 1010
        bool exitProgram = false;                // 1011
        TriState exitWindow = TriState::Unchecked;  // 1026
    } boxes;

    // List box 1016 shows one string.
    std::string decompressFolderShown;

    // The .uz list (list-view 1018) with the names removed from it while the
    // window is open.
    FileListLogic files{IsUzName};

    std::string SettingsFile;

    // Bumped whenever label 1022's highlight may have changed, so the view repaints it.
    uint64_t labelsVersion = 0;

    void OnInitDialog();
    void CopyBoxesToOptions();  // 1008, 1010, 1011 only
    void CopyOptionsToBoxes();  // 1008, 1010, 1011 only

    void BrowseDecompressFolder();                      // button 1017
    void RefreshUzList(bool clear);
    bool IsNotExcluded(const std::string& name) const { return files.IsNotExcluded(name); }
    void OnRefreshList();                               // button 1014
    void OnRemove();                                    // button 1015
    void OnAdd();                                       // button 1023
    // Boxes 1008 and 1010, after the view copied the box states into `boxes`.
    void OnBoxClicked() { CopyBoxesToOptions(); }
    // Box 1011 changes its own state; the view may or may not have copied it yet.
    void OnExitProgramClicked();
    // Box 1026 never changes its own state; the view shows `boxes.exitWindow` afterwards.
    void OnExitWindowClicked();
    void OnOK();                                        // button 1: CopyBoxesToOptions, then close
    void OnDecompress();                                // button 1019

    void OnPaint();
    bool WarnIfPathsInvalid();

    // What a decompress run started now would read.
    DecompressRunOptions RunOptions() const;

    IPrompts& Prompts() { return services_.prompts; }
    IConsole& Console() { return services_.console; }

private:
    Services services_;
    PathWarning pathWarning_;
    bool initialised_ = false;
};
