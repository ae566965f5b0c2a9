// File stamps from stat(2).
// SPDX-License-Identifier: MIT
#include "platform/file_stamp.h"

#include "platform/posix/stat_stamp.h"

namespace platform {

FileStamp StampFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return StampOf(st);
}

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.isRegular = S_ISREG(st.st_mode);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

bool WrittenSince(const FileStamp& before, const FileStamp& after) {
    // A file that is gone or no longer regular counts as not written, whatever before held.
    if (!after.exists || !after.isRegular) return false;
    return !before.exists || before != after;
}

}  // namespace platform
