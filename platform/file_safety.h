// File operations that never replace or follow what the user did not ask for:
// moves that refuse a taken name, content comparison, case folding, link tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/file_stamp.h"

namespace platform {

enum class PlaceResult {
    Placed,  // the file is at the target now and gone from where it was
    Taken,   // something is at the target already; both are as they were
    Failed,  // nothing moved (the source may be missing or a folder unwritable)
};

// Moves from to `to` only while nothing has the name `to`, decided by the
// kernel at the moment of the move, so a file that appears at the target
// between any check and the move is never overwritten. Where the file system
// has no such rename, a hard link to the new name followed by removing the old
// one does the same. Across file systems the file is copied under a temporary
// name beside the target, flushed, given the target's name by the same step,
// and the source is removed only then.
PlaceResult MoveNoReplace(const std::string& from, const std::string& to);

enum class GuardedDelete {
    Deleted,
    Changed,  // path was not, or stopped being, the file the stamp is of: it is there still
    Failed,   // it could not be deleted (it is there still)
};

// Deletes path only while it is still the file stamp describes (identity,
// size, last write and change times). An edit that lands on the file as it
// goes is caught and the edited file put back under path, so a file that
// changed is never lost by this.
GuardedDelete DeleteIfUnchanged(const std::string& path, const FileStamp& stamp);

// True when both are regular files (not links) with the same bytes. Sizes are
// compared first; the contents are read in pieces, never whole.
bool SameContents(const std::string& a, const std::string& b);

// Whether the folder matches names without regard to letter case: the
// file system's case-folding flag on the folder, or else one of its entries
// found under its name with the letters' case swapped. Nothing is created to
// find out; a folder without a name to try counts as not folding unless its
// own name folds in its parent on the same file system.
bool FolderFoldsCase(const std::string& folder);

// True when nothing is at path (nor can be: a name too long), or a regular
// file that is not a link. A link
// (even one to a regular file), a folder or a device gives false, and so does
// a path that cannot be examined.
bool IsPlainFileOrAbsent(const std::string& path);

// True when path itself is a symbolic link, whatever it leads to.
bool IsLink(const std::string& path);

}  // namespace platform
