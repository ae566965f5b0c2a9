// Resource ids of the dialogs, menu, strings, icon, controls and commands.
// SPDX-License-Identifier: MIT
#pragma once

namespace res {

// Dialogs, menu, string and icon.
inline constexpr int kAboutDialog = 100;
inline constexpr int kAboutString = 101;
inline constexpr int kMainDialog = 102;
inline constexpr int kAppIcon = 129;
inline constexpr int kDecompressDialog = 130;
inline constexpr int kMainMenu = 131;
inline constexpr int kTimerDialog = 132;
inline constexpr int kRedirectDialog = 133;

// Commands. kAboutCommand is the value the About item carries in the window's
// system menu; where there is none it sits at the end of the menu bar.
inline constexpr int kAboutCommand = 16;
inline constexpr int kDecompressCommand = 32771;
inline constexpr int kTimerCommand = 32772;
inline constexpr int kUpdateOnlyCommand = 32773;  // a check item
inline constexpr int kJobsCommand = 32774;
inline constexpr int kKeepSourcesCommand = 32775;  // a check item
inline constexpr int kRedirectCommand = 32776;

// Controls. Id 1 is the dialog's OK button ("Exit" in the main window).
inline constexpr int kOk = 1;
inline constexpr int kUccPathList = 1001;
inline constexpr int kUccPathLabel = 1002;
inline constexpr int kBrowseUccButton = 1003;
inline constexpr int kWorkingFolderList = 1004;
inline constexpr int kWorkingFolderLabel = 1005;
inline constexpr int kBrowseWorkingFolderButton = 1006;
inline constexpr int kOnCompleteGroup = 1007;
inline constexpr int kDeleteFilesBox = 1008;   // "Delete Source Files" / "Delete Base Files"
inline constexpr int kZipFilesBox = 1009;
inline constexpr int kOpenFolderBox = 1010;
inline constexpr int kExitProgramBox = 1011;
inline constexpr int kPackageList = 1012;
inline constexpr int kCompressButton = 1013;
inline constexpr int kRefreshListButton = 1014;
inline constexpr int kRemoveButton = 1015;
inline constexpr int kDecompressFolderList = 1016;
inline constexpr int kBrowseDecompressFolderButton = 1017;
inline constexpr int kUzList = 1018;
inline constexpr int kDecompressButton = 1019;
inline constexpr int kDecompressFolderLabel = 1022;
inline constexpr int kAddButton = 1023;
inline constexpr int kExitWindowBox = 1026;
inline constexpr int kResetButton = 1033;
inline constexpr int kMinutesEdit = 1039;
inline constexpr int kMinutesSpin = 1040;
inline constexpr int kSecondsEdit = 1041;
inline constexpr int kSecondsSpin = 1042;
inline constexpr int kMinutesLabel = 1044;
inline constexpr int kSecondsLabel = 1045;
inline constexpr int kDisableTimerBox = 1047;
inline constexpr int kGameFolderLabel = 1050;
inline constexpr int kGameFolderList = 1051;
inline constexpr int kBrowseGameFolderButton = 1052;
inline constexpr int kRedirectFolderLabel = 1053;
inline constexpr int kRedirectFolderList = 1054;
inline constexpr int kBrowseRedirectFolderButton = 1055;
inline constexpr int kUpdateOnlyBox = 1056;
inline constexpr int kBuildButton = 1057;

// Controls that no code addresses (the icon, static texts) carry this id.
inline constexpr int kNoId = -1;

}  // namespace res
