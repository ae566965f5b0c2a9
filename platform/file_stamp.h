// A fingerprint of a file's identity and last change, to tell whether a call rewrote it.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileStamp {
    bool exists = false;
    bool isRegular = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;  // last write, nanoseconds since the epoch
    int64_t changedNs = 0;   // last change of the file's data or metadata

    bool operator==(const FileStamp&) const = default;
};

// The stamp of whatever is at path now (not following a final symbolic link's
// absence: a dangling link counts as missing). Never throws.
FileStamp StampFile(const std::string& path);

// True when `after` is a regular file that is new or differs from `before` in
// identity, size or change times, i.e. something wrote it in between.
bool WrittenSince(const FileStamp& before, const FileStamp& after);

}  // namespace platform
