// The output folders of a run, their console lines, the folder customisation
// file and the handling of a failed file. Shared by both directions.
#pragma once

#include <string>

#include "console/console.h"

// The running program's executable, named in Desktop.ini.
std::string ModulePath();

// Writes {folder}/Desktop.ini (five CR LF lines, hidden afterwards).
void WriteFolderCustomization(const std::string& folder, bool existed);

// Makes {base}/{outName} (system attribute and Desktop.ini, every run) and,
// unless deleteSources, {base}/{outName}/Backup, printing the lines for new and
// impossible folders. Compress uses "Compress", decompress "Decompress".
void PrepareOutputFolders(IConsole& console, const std::string& base, const std::string& outName,
                          bool deleteSources);

// Makes {base}/{outName}/Failed when missing (with its console line) and moves
// {base}/{name} into it. A move that fails leaves the file where it was and is
// reported by MoveIntoFolder's line.
void MoveToFailed(IConsole& console, const std::string& base, const std::string& outName,
                  const std::string& name);

// The console block of a file operation that failed: "<ERROR> {what} >" in 14,
// " {path}\n" in 15, back to 9.
void PrintFileError(IConsole& console, const std::string& what, const std::string& path);

// Moves file into folder under its own name, replacing a file of that name
// there. On failure the file stays where it was.
bool MoveFileInto(const std::string& file, const std::string& folder);

// MoveFileInto, and on failure "<ERROR> MOVING FILE >" is printed.
bool MoveIntoFolder(IConsole& console, const std::string& file, const std::string& folder);

// Deletes file; on failure prints "<ERROR> DELETING FILE >" with its path.
bool DeleteReporting(IConsole& console, const std::string& file);
