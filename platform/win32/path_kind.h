// What stands at a path on Windows, looked at without following a link there.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/win32/wide.h"

namespace platform::win32 {

struct PathKind {
    bool exists = false;
    DWORD error = ERROR_SUCCESS;  // why nothing was found, when exists is false
    DWORD attributes = 0;
    // A symbolic link, junction or other reparse point that stands for another
    // name. Reparse points that only keep a file's data elsewhere (cloud
    // placeholders, deduplicated files) are ordinary files to the user.
    bool isLink = false;
    // A reserved device name (NUL, CON, COM1, ...), which exists in every folder.
    bool isDevice = false;
};

PathKind ExaminePath(const std::string& path);

// Whether error means that nothing is at the name (nor on the way to it).
bool IsMissingError(DWORD error);

// A file opened for reading that is an ordinary file of the disk, with its
// size; the handle is invalid and error set when it is not one.
struct OpenedFile {
    Handle file;
    int64_t size = -1;
    DWORD error = ERROR_SUCCESS;
    bool notRegular = false;
};

// Opens path for reading, following a link only when followLinks is set.
// A folder, a device, a pipe or (without followLinks) a link is refused as not regular.
void OpenRegularFile(const std::string& path, bool followLinks, OpenedFile& out);

}  // namespace platform::win32
