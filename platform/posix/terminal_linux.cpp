// Standard output and Ctrl+C on Linux.
// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The handler writes through this pointer, so the caller's flag must outlive the handlers.
std::atomic<bool>* g_interruptFlag = nullptr;

void OnInterrupt(int signal) {
    if (!g_interruptFlag) return;
    // exchange returns the old value: a first signal finds false and only sets the flag, the next
    // finds true.
    if (g_interruptFlag->exchange(true)) {
        // Asked twice: the person wants out now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest of the text without telling the caller.
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StdoutTakesEscapes() { return true; }

void SetStdoutConsoleColor(int) {}

void WriteStdout(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void WriteStderr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

void CatchInterrupts(std::atomic<bool>& flag) {
    g_interruptFlag = &flag;
    // The zeroed flags leave out SA_RESTART, so a signal can interrupt a blocking write, which
    // WriteAll then retries.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace platform
