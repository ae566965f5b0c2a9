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
// {base}/{name} into it.
void MoveToFailed(IConsole& console, const std::string& base, const std::string& outName,
                  const std::string& name);
