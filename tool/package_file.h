// Reading a package's header and tables from a file on disk, a piece at a time.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "package/package.h"

// Reads the package at path as package::ReadPackage does, without holding
// more of it in memory than its tables. Like every read of the program's it
// refuses links, FIFOs, folders and devices. The error speaks of the file as
// "it", as the reader's own do: "it does not exist", "it cannot be opened: ...",
// "it cannot be read: ...".
package::ReadResult ReadPackageFile(const std::string& path);
