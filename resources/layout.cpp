// The dialogs, the menu and the string table of the program.
// SPDX-License-Identifier: MIT
#include "resources/layout.h"

#include <map>

#include "resources/ids.h"

namespace {

using K = ControlKind;
using namespace res;

// Builds the dialogs and the menu as plain data in two maps, each filled on first use and constant
// from then on. Callers fetch a dialog by id and pass it to FindControl or ControlBefore to reach
// a single control. The pointers handed out lead into those maps, so they stay valid while the
// program runs and must not be deleted. The captions here are ordinary globals, so the first
// lookup has to come after this file's globals are initialised.
const std::string kMainCaption = "Velmorantix" + std::string(23, ' ') + "By: *XQV*Moonlantern";
const std::string kDecompressCaption =
    "Decompress Tool" + std::string(23, ' ') + "By : *XQV*Moonlantern";

std::map<int, DialogSpec> MakeDialogs() {
    std::map<int, DialogSpec> d;

    d[kAboutDialog] = {kAboutDialog, "About Velmorantix", 235, 66, "MS Sans Serif", 8, 0,
                       kSystemMenu | kModalFrame,
                       {
                           {kNoId, K::Icon, "", 11, 17, 20, 20, 0, kAppIcon},
                           {kNoId, K::Label, "Velmorantix Version 1.0", 40, 10, 119, 8},
                           {kNoId, K::Label, "Free software under the MIT licence", 40, 25, 119, 8},
                           {kNoId, K::Label, "\u00A9 2026-2027 The Velmorantix developers", 40, 40, 119, 8},
                           {kOk, K::PushButton, "OK", 178, 7, 50, 14, kDefaultButton},
                       }};

    d[kMainDialog] = {kMainDialog, kMainCaption, 320, 236, "MS Sans Serif", 8, kMainMenu,
                      kSystemMenu,
                      {
                          {kOk, K::PushButton, "Exit", 263, 31, 50, 14, kDefaultButton},
                          {kUccPathLabel, K::Label, " System\\UCC.exe Path ", 7, 7, 79, 8},
                          {kUccPathList, K::OneLineList, "", 7, 18, 214, 14},
                          {kBrowseUccButton, K::PushButton, "", 225, 18, 13, 14},
                          {kWorkingFolderLabel, K::Label, " Velmorantix Directory ", 7, 39, 78, 8},
                          {kWorkingFolderList, K::OneLineList, "", 7, 50, 214, 14},
                          {kBrowseWorkingFolderButton, K::PushButton, "", 225, 50, 13, 14},
                          {kOnCompleteGroup, K::GroupBox, "On Complete", 7, 71, 174, 44},
                          {kDeleteFilesBox, K::AutoCheckBox, "Delete Source Files", 14, 84, 77, 10},
                          {kZipFilesBox, K::AutoCheckBox, "Zip Files", 14, 99, 42, 10},
                          {kOpenFolderBox, K::AutoCheckBox, "Open Folder", 105, 84, 55, 10},
                          {kExitProgramBox, K::AutoCheckBox, "Exit Program", 106, 99, 55, 10},
                          {kPackageList, K::ListView, "", 7, 123, 306, 106},
                          {kAddButton, K::PushButton, "Add", 263, 48, 50, 14},
                          {kRemoveButton, K::PushButton, "Remove", 263, 65, 50, 14},
                          {kRefreshListButton, K::PushButton, "Refresh List", 263, 83, 50, 14},
                          {kCompressButton, K::PushButton, "Compress", 263, 101, 50, 14},
                          {kNoId, K::Icon, "", 208, 82, 20, 20, 0, kAppIcon},
                      }};

    d[kDecompressDialog] = {
        kDecompressDialog, kDecompressCaption, 320, 207, "MS Sans Serif", 8, 0,
        kSystemMenu | kModalFrame,
        {
            {kOk, K::PushButton, "OK", 263, 8, 50, 14, kDefaultButton},
            {kDecompressFolderList, K::OneLineList, "", 7, 23, 214, 14},
            {kDecompressFolderLabel, K::Label, "Decompress Directory", 8, 12, 70, 8},
            {kBrowseDecompressFolderButton, K::PushButton, "", 225, 23, 13, 14},
            {kOnCompleteGroup, K::GroupBox, "On Complete", 7, 45, 175, 44},
            {kDeleteFilesBox, K::AutoCheckBox, "Delete Base Files", 13, 58, 71, 10},
            {kOpenFolderBox, K::AutoCheckBox, "Open Folder", 14, 73, 55, 10},
            {kExitProgramBox, K::AutoCheckBox, "Exit Program", 106, 58, 55, 10},
            {kUzList, K::ListView, "", 7, 97, 306, 102, kBorder},
            {kDecompressButton, K::PushButton, "Decompress", 263, 76, 50, 14},
            {kRefreshListButton, K::PushButton, "Refresh List", 263, 59, 50, 14},
            {kRemoveButton, K::PushButton, "Remove", 263, 42, 50, 14},
            {kNoId, K::Icon, "", 210, 58, 20, 20, 0, kAppIcon},
            {kAddButton, K::PushButton, "Add", 263, 25, 50, 14},
            {kExitWindowBox, K::ThreeStateCheckBox, "Exit Window", 106, 73, 55, 10, kNoSelfToggle},
        }};

    d[kTimerDialog] = {kTimerDialog, "Velmorantix Timer", 186, 71, "MS Sans Serif", 8, 0,
                       kSystemMenu | kModalFrame,
                       {
                           {kOk, K::PushButton, "OK", 129, 7, 50, 14, kDefaultButton},
                           {kResetButton, K::PushButton, "Reset", 129, 25, 50, 14},
                           {kMinutesLabel, K::Label, "Minutes    :", 20, 11, 36, 8},
                           {kMinutesEdit, K::Edit, "", 20, 23, 14, 14, kAutoHScroll},
                           {kMinutesSpin, K::UpDown, "", 36, 23, 7, 14},
                           {kNoId, K::Label, " :", 50, 25, 8, 8},
                           {kSecondsLabel, K::Label, "Seconds", 61, 11, 29, 8},
                           {kSecondsEdit, K::Edit, "", 61, 23, 14, 14, kAutoHScroll},
                           {kSecondsSpin, K::UpDown, "", 77, 23, 11, 14},
                           {kDisableTimerBox, K::AutoCheckBox, "Disable Timer", 20, 48, 59, 10},
                       }};

    d[kRedirectDialog] = {kRedirectDialog, "Build Redirect", 228, 93, "MS Sans Serif", 8, 0,
                          kSystemMenu | kModalFrame,
                          {
                              {kGameFolderLabel, K::Label, "Game Directory", 7, 7, 60, 8},
                              {kGameFolderList, K::OneLineList, "", 7, 18, 196, 14},
                              {kBrowseGameFolderButton, K::PushButton, "", 207, 18, 13, 14},
                              {kRedirectFolderLabel, K::Label, "Redirect Directory", 7, 39, 70, 8},
                              {kRedirectFolderList, K::OneLineList, "", 7, 50, 196, 14},
                              {kBrowseRedirectFolderButton, K::PushButton, "", 207, 50, 13, 14},
                              {kUpdateOnlyBox, K::AutoCheckBox, "Update Only", 7, 74, 55, 10},
                              {kBuildButton, K::PushButton, "Build", 115, 72, 50, 14},
                              {kOk, K::PushButton, "Close", 170, 72, 50, 14, kDefaultButton},
                          }};
    return d;
}

// The local static is built once, on the first call, even if several threads arrive together;
// later calls return the same map.
const std::map<int, DialogSpec>& Dialogs() {
    static const std::map<int, DialogSpec> dialogs = MakeDialogs();
    return dialogs;
}

const std::map<int, MenuSpec>& Menus() {
    static const std::map<int, MenuSpec> menus = {
        {kMainMenu,
         {kMainMenu, {{"Tools", {{kDecompressCommand, "Decompress"}, {kTimerCommand, "Timer"}, {kUpdateOnlyCommand, "Update Only", true}, {kJobsCommand, "Jobs..."}, {kKeepSourcesCommand, "Keep Sources", true}, {kRedirectCommand, "Build Redirect..."}}}}}},
    };
    return menus;
}

}  // namespace

const DialogSpec* FindDialog(int id) {
    // The map is const, so find is used; an unknown id adds no entry and ends as nullptr.
    auto it = Dialogs().find(id);
    return it == Dialogs().end() ? nullptr : &it->second;
}

const MenuSpec* FindMenu(int id) {
    auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : &it->second;
}

// Returns the first match in tab order. Controls with kNoId cannot be told apart this way: in the
// About dialog that id would always give the icon.
const ControlSpec* FindControl(const DialogSpec& dialog, int controlId) {
    for (const ControlSpec& c : dialog.controls)
        if (c.id == controlId)
            return &c;
    return nullptr;
}

// Starts at 1 because the first control has none before it. Asking for the first control thus
// gives nullptr, just as an unknown id does. For kSecondsSpin the result is kSecondsEdit.
const ControlSpec* ControlBefore(const DialogSpec& dialog, int controlId) {
    for (size_t i = 1; i < dialog.controls.size(); ++i)
        if (dialog.controls[i].id == controlId)
            return &dialog.controls[i - 1];
    return nullptr;
}

std::string ResourceString(int id) {
    // The ampersand marks the next letter as the item's keyboard mnemonic, in the Windows menu
    // convention.
    if (id == kAboutString)
        return "&About Velmorantix...";
    return {};
}
