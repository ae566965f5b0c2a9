// Folder picking, taking a file name out of a path, and showing a folder in the
// desktop's file browser.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "shell/prompts.h"

// Where the next folder picker starts; empty at program start, kept until set again.
extern std::string g_browseStartFolder;

void SetBrowseStartFolder(const std::string& folder);

// Shows the folder picker (title "Select Directory", starting at
// g_browseStartFolder when that is set). Returns the chosen folder's full path,
// or an empty string when nothing (or nothing that is a real folder) was chosen.
std::string BrowseForFolder(IPrompts& prompts);

// whole: path unchanged; otherwise the part after the last separator ('/'
// here, '/' or a backslash on Windows), which is empty when there is no separator or
// it comes last.
std::string FileNameFromPath(const std::string& path, bool whole);

// Asks the desktop to show path in its file browser. The outcome is not examined.
void OpenFolderInShell(const std::string& path);

// Replaces what OpenFolderInShell does (tests record the call; an empty
// function restores the desktop's file browser).
void SetFolderOpener(std::function<void(const std::string&)> opener);
