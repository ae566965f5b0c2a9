// UTF-8 inside the program, UTF-16 at the Windows calls: conversions and long-path names.
// SPDX-License-Identifier: MIT
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The program's own file calls share names with these macros of windows.h.
#undef CopyFile
#undef MoveFile
#undef DeleteFile

#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace platform::win32 {

// Invalid UTF-8 becomes U+FFFD rather than an empty name, so a message can still show it.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The name to hand to a file call. Names of MAX_PATH and longer are made
// absolute and given the \\?\ prefix (\\?\UNC\ for shares), which lifts the
// limit; shorter names pass unchanged, so relative names keep meaning the same.
std::wstring FileName(const std::string& path);

// The message Windows has for an error code, in UTF-8, without the trailing line break.
std::string ErrorText(DWORD error);

// Closes a handle when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr) {
        if (Valid()) ::CloseHandle(h_);
        h_ = h;
    }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }

private:
    HANDLE h_;
};

// Creates a new file under a free temporary name beside target (the pattern of
// TemporaryNameTemplate with its X's filled in) and sets name to it; an
// invalid handle when no such file could be made.
HANDLE CreateTemporaryBeside(const std::string& target, DWORD access, DWORD share, std::string& name);

// The stamp of an open file (of its handle, not of a path).
FileStamp StampOfHandle(HANDLE file);

}  // namespace platform::win32
