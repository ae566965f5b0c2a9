// Scratch folders: where the system keeps temporary files, folders made there
// under unique names, links in them, and their removal that never follows a link.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace platform {

// The system's folder for temporary files, without a separator at its end:
// $TMPDIR when it is absolute, else /tmp (on Windows the folder GetTempPath names).
std::string TemporaryFolder();

// A folder every system has under a short name, for files that must be reached
// by a plain path when the temporary folder's path is not one: /tmp here, the
// root of the system drive (C:\) on Windows.
std::string ShortTemporaryFolder();

// Makes a new folder in parent named prefix and six random letters or digits,
// open to this user alone where the system keeps such rights. Its path, or
// empty with *error (when given) saying why. beforeMaking, when given, hears
// each path tried before the folder is made there, so that a record of it
// can be written first: a program killed at any moment leaves no folder that
// it has not told of.
std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* error = nullptr,
                             const std::function<void(const std::string&)>& beforeMaking = {});

// Makes a symbolic link at link that leads to the folder target.
bool MakeFolderLink(const std::string& target, const std::string& link, std::string* error = nullptr);

// Removes path and everything in it. A symbolic link met on the way (or, on
// Windows, any reparse point, junctions included) is removed itself and never
// followed, and so is path when it is one: nothing outside path is touched.
// True when nothing is left at path.
bool RemoveTree(const std::string& path);

}  // namespace platform
