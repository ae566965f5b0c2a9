// Looking at other processes from the Windows tests: whether one runs, and a bounded wait for one to end.
// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

namespace win32test {

// Waits at most ten seconds for a process to end; true when it has (or is gone).
inline bool Ends(DWORD pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    const bool ended = ::WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
    ::CloseHandle(h);
    return ended;
}

inline bool Running(DWORD pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return false;
    const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    ::CloseHandle(h);
    return running;
}

}  // namespace win32test
