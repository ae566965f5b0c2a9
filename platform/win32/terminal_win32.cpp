// The console a command-line run prints to, and Ctrl+C, on Windows.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"
#include "platform/terminal.h"

#include <shellapi.h>

namespace platform {

namespace {

std::atomic<bool>* g_interruptFlag = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (!g_interruptFlag) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            // Asked twice: the system's own handler ends the program now.
            return g_interruptFlag->exchange(true) ? FALSE : TRUE;
        default:
            // A console that closes ends the program once the handler returns, whatever it answers.
            return FALSE;
    }
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

void WriteAll(DWORD which, std::string_view text) {
    const HANDLE handle = ::GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE || text.empty()) return;
    if (IsConsole(handle)) {
        // The console reads bytes in its own code page; as UTF-16 every character shows.
        std::wstring wide = win32::Widen(text);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            const DWORD chunk = rest.size() > 16384 ? 16384 : static_cast<DWORD>(rest.size());
            if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
            rest.remove_prefix(written);
        }
        return;
    }
    // A file or pipe gets the UTF-8 bytes as they are.
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = text.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(text.size());
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

// Whether the console acts on escape sequences rather than only accepting the
// mode that asks for them (Wine's takes the mode and shows them as text): a
// sequence that changes nothing is written, and the cursor stays put only when
// it was read. What a console that showed it printed is wiped again.
bool ConsoleReadsEscapes(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!::GetConsoleScreenBufferInfo(out, &before)) return false;
    const COORD at = before.dwCursorPosition;
    constexpr wchar_t kProbe[] = L"\x1b[m";
    constexpr DWORD kLength = 3;
    // At the end of a row the text shown would wrap, maybe scroll: the mode is taken at its word.
    if (at.X + static_cast<SHORT>(kLength) >= before.dwSize.X) return true;
    DWORD count = 0;
    if (!::WriteConsoleW(out, kProbe, kLength, &count, nullptr)) return false;
    CONSOLE_SCREEN_BUFFER_INFO after{};
    if (::GetConsoleScreenBufferInfo(out, &after) && after.dwCursorPosition.X == at.X &&
        after.dwCursorPosition.Y == at.Y)
        return true;
    ::FillConsoleOutputCharacterW(out, L' ', kLength, at, &count);
    ::FillConsoleOutputAttribute(out, before.wAttributes, kLength, at, &count);
    ::SetConsoleCursorPosition(out, at);
    return false;
}

// What the console on standard output is, found once: whether there is one,
// whether it took escape sequences when asked, and its colours before the program's.
struct StdoutConsole {
    bool console = false;
    bool escapes = false;
    WORD attributes = 7;
};

const StdoutConsole& FindStdoutConsole() {
    static const StdoutConsole found = [] {
        StdoutConsole c;
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (!out || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return c;
        c.console = true;
        // Escape sequences show as colours only once the console is asked to
        // read them; an older console refuses the mode and would print them.
        c.escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
                    ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        if (c.escapes && !ConsoleReadsEscapes(out)) {
            ::SetConsoleMode(out, mode);
            c.escapes = false;
        }
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        if (::GetConsoleScreenBufferInfo(out, &screen)) c.attributes = screen.wAttributes;
        return c;
    }();
    return found;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

bool StdoutIsTerminal() { return FindStdoutConsole().console; }

bool StdoutTakesEscapes() {
    const StdoutConsole& c = FindStdoutConsole();
    return !c.console || c.escapes;
}

void SetStdoutConsoleColor(int color) {
    const StdoutConsole& c = FindStdoutConsole();
    if (!c.console || c.escapes) return;
    const WORD attributes = color < 0 ? c.attributes : static_cast<WORD>((c.attributes & ~0x0F) | (color & 0x0F));
    ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes);
}

void WriteStdout(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text); }

void WriteStderr(std::string_view text) { WriteAll(STD_ERROR_HANDLE, text); }

void CatchInterrupts(std::atomic<bool>& flag) {
    g_interruptFlag = &flag;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace platform
