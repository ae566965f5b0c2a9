// The output folders of a run, their console lines, the folder customisation
// file and the handling of a failed file. Shared by both directions.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "platform/file_stamp.h"
#include "platform/folder_lock.h"

// The running program's executable, named in Desktop.ini.
std::string ModulePath();

// Writes {folder}/Desktop.ini (five CR LF lines, hidden afterwards). A link of
// that name is replaced by the file; what it leads to is never written.
void WriteFolderCustomization(const std::string& folder, bool existed);

// Makes {base}/{outName} (system attribute and Desktop.ini, every run, except
// when {outName} is a symbolic link: then what it leads to is not touched) and,
// unless deleteSources, {base}/{outName}/Backup, printing the lines for new and
// impossible folders. Compress uses "Compress", decompress "Decompress".
void PrepareOutputFolders(IConsole& console, const std::string& base, const std::string& outName,
                          bool deleteSources);

// Makes {base}/{outName}/Failed when missing (with its console line) and moves
// {base}/{name} into it by MoveRule::KeepBeside. A move that fails leaves the
// file where it was; it and a numbered name are reported by MoveIntoFolder's lines.
void MoveToFailed(IConsole& console, const std::string& base, const std::string& outName,
                  const std::string& name);

// The console block of a file operation that failed: "<ERROR> {what} >" in 14,
// " {path}\n" in 15, back to 9.
void PrintFileError(IConsole& console, const std::string& what, const std::string& path);

// How a move treats a file that already has the name in the target folder.
enum class MoveRule {
    // Backup and Failed: a different file of that name is kept, and the moved
    // one goes beside it under the first free numbered name (NumberedName); an
    // identical file may be replaced.
    KeepBeside,
    // A result (.uz into Compress, a package into Decompress) replaces an older
    // result of the same name.
    ReplaceResult,
};

struct MoveOutcome {
    bool moved = false;
    std::string keptAs;  // the numbered path, when the file's own name was taken
    explicit operator bool() const { return moved; }
};

// "Map.u" -> "Map (N).u", "Map.unr.uz" -> "Map (N).unr.uz", "Map" -> "Map (N)":
// the number goes before the last extension, and for a .uz before the package's
// extension as well. A dot that starts the name begins no extension.
std::string NumberedName(const std::string& name, int number);

// Moves file into folder by rule. No move replaces a file that appears at a
// name between the check and the move. Where the folder matches names without
// regard to case, names differing only in case are the same name. On failure
// the file stays where it was.
MoveOutcome MoveFileInto(const std::string& file, const std::string& folder,
                         MoveRule rule = MoveRule::KeepBeside);

// The console line of a move: "<ERROR> MOVING FILE >" with the file when it did
// not move, "KEPT BESIDE AN EARLIER FILE >" with the new path when it moved
// under a numbered name, nothing otherwise.
void PrintMoveOutcome(IConsole& console, const std::string& file, const MoveOutcome& outcome);

// MoveFileInto and PrintMoveOutcome; true when the file moved.
bool MoveIntoFolder(IConsole& console, const std::string& file, const std::string& folder,
                    MoveRule rule = MoveRule::KeepBeside);

// What became of a source that goes once its result is proven.
struct SourceStep {
    enum Outcome {
        Done,
        Changed,  // it is not, or stopped being, the file that was proven: it is where it was
        Failed,   // it could not be deleted or moved (it is where it was)
    } outcome = Done;
    MoveOutcome move;  // of a move
};

// Deletes file (folder empty) or moves it into folder by MoveRule::KeepBeside,
// only while it is still the file stamp describes; a file found edited as it
// moved goes back where it was. Prints nothing: see PrintSourceStep.
SourceStep RetireSource(const std::string& file, const std::string& folder, const platform::FileStamp& stamp);
// The lines of a step that did not go as asked: "<ERROR> DELETING FILE >" or
// MoveIntoFolder's; nothing for Done or Changed (the caller says why).
void PrintSourceStep(IConsole& console, const std::string& file, bool deleting, const SourceStep& step);

// Pairs of names that differ only in letter case, each pair in list order (the
// first such name with each later one). Their results and backups would meet
// under one name wherever names fold, as they do for the game under Wine.
std::vector<std::pair<std::string, std::string>> NamesDifferingInCaseOnly(
    const std::vector<std::string>& names);

// Prints a warning line for each pair of NamesDifferingInCaseOnly:
// "<WARNING> NAMES DIFFER ONLY IN CASE >" in 14, " {a} / {b}\n" in 15, back to 9.
// Returns how many pairs there were.
size_t WarnNamesDifferingInCaseOnly(IConsole& console, const std::vector<std::string>& names);

// The locks a run holds on its folders for its whole length, so that one run
// at a time works in a folder, whichever window or copy of the program starts it.
struct RunLocks {
    std::vector<platform::FolderLock> held;
    std::string refusal;  // the text of the box that refuses the run; empty when it may start
    explicit operator bool() const { return refusal.empty(); }
};

// Locks each folder without waiting (one named twice, even under another
// path, is locked once). When another run holds one, nothing stays locked and
// refusal names the folder. A folder that cannot be opened, or whose file
// system offers no lock, lets the run go on without a lock on it.
RunLocks LockRunFolders(const std::vector<std::string>& folders);

// Whether a step that failed to write into folder most likely failed for want
// of room: less is left there than needed bytes and a small margin.
bool OutOfRoom(const std::string& folder, int64_t needed = 0);

// Deletes file; on failure prints "<ERROR> DELETING FILE >" with its path.
bool DeleteReporting(IConsole& console, const std::string& file);
