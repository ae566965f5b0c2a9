// Finishing or undoing what a run cut off in the middle left behind, as its journal says.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "tool/run_journal.h"

// What a run recovers: a compress run the results beside their sources, a
// decompress run (which holds the game's System folder) the packages a call
// left there. Both remove the temporary files of ours in the folder, in its
// output folders and in the run folders the journal names.
enum class RecoveryKind { Compress, Decompress, Redirect };

// The folder a run keeps its staged copies in, inside the folder it works in
// (a redirect's): all of it goes when the next run finds a journal.
inline constexpr const char* kStagingFolderName = ".velmorantix-staging";

// The callback PrepareUccTool calls once it made the run's own folder: the
// journal notes it, so that the next run removes it should this one be cut off.
std::function<void(const std::string&)> NoteRunFolder(RunJournal& journal);

// Whether a run in folder was cut off and left its journal: the next run
// there recovers, even with nothing listed to do.
bool RunWasCutOffIn(const std::string& folder);

// Deals with what the journal in folder lists of kind, printing one line for
// each thing it did, and opens this run's journal there (carrying over the
// entries of the other kind). A folder without a journal has nothing to
// recover: then it only opens the journal.
void RecoverAndBeginJournal(IConsole& console, RunJournal& journal, const std::string& folder, RecoveryKind kind);
