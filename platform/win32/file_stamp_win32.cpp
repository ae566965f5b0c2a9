// File stamps from the volume serial number, the file index and the file's four times.
// SPDX-License-Identifier: MIT
#include "platform/file_stamp.h"

#include "platform/win32/wide.h"

namespace platform {

namespace {

int64_t Nanoseconds(int64_t ticks) {
    // 100-nanosecond ticks since 1601, moved to the Unix epoch.
    return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

FileStamp StampFile(const std::string& path) {
    if (path.empty()) return {};
    // Only the attributes are read, and any sharing is allowed, so a stamp never stands in anyone's way.
    win32::Handle file(::CreateFileW(win32::FileName(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.Valid()) return {};
    return win32::StampOfHandle(file.Get());
}

FileStamp win32::StampOfHandle(HANDLE file) {
    FileStamp stamp;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) return stamp;
    stamp.exists = true;
    stamp.isRegular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp.size = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        stamp.modifiedNs = Nanoseconds(basic.LastWriteTime.QuadPart);
        stamp.changedNs = Nanoseconds(basic.ChangeTime.QuadPart);
    } else {
        const int64_t ticks =
            static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);
        stamp.modifiedNs = stamp.changedNs = Nanoseconds(ticks);
    }
    return stamp;
}

bool WrittenSince(const FileStamp& before, const FileStamp& after) {
    if (!after.exists || !after.isRegular) return false;
    return !before.exists || before != after;
}

}  // namespace platform
