// A tool for the benchmark whose compress calls take as long as the game's
// tool took on the same packages: it writes a real {path}.uz and keeps one
// core busy until the call has used the CPU time it was told for that file.
//
//   VX_CALL_MS   "Name.utx=1500,Other.unr=20,...": a call's CPU milliseconds,
//                by the package's file name (none for a name not given)
//   VX_CALL_LOG  a file each call adds one line to: its name, and its start
//                and end on the monotonic clock in microseconds
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "uz/uz.h"

namespace {

std::int64_t Microseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// The milliseconds VX_CALL_MS gives name, or 0.
long CallMs(const std::string& name) {
    const char* table = std::getenv("VX_CALL_MS");
    if (!table) return 0;
    const std::string text = table;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        const std::size_t eq = entry.rfind('=');
        if (eq != std::string::npos && entry.compare(0, eq, name) == 0 && eq == name.size())
            return std::atol(entry.c_str() + eq + 1);
        at = end + 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t started = Microseconds(CLOCK_MONOTONIC);
    if (argc < 3 || std::strcmp(argv[1], "compress") != 0) return 2;
    const std::string path = argv[2];
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    if (in.bad() || !in.is_open()) return 1;
    // One thread, as the game's tool works.
    const std::vector<std::uint8_t> uz = uz::Encode(data, name, 1);
    const std::string result = path + ".uz";
    const int fd = ::open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 1;
    const bool written = ::write(fd, uz.data(), uz.size()) == static_cast<ssize_t>(uz.size());
    if (::close(fd) != 0 || !written) return 1;
    std::printf("Compressed %s -> %s.uz\n", name.c_str(), name.c_str());

    // The coding above counts towards the call's time: the whole call uses what it was told.
    const std::int64_t cpu = CallMs(name) * 1000;
    volatile std::uint64_t spin = 0;
    while (Microseconds(CLOCK_PROCESS_CPUTIME_ID) < cpu)
        for (int i = 0; i < 20000; ++i) spin = spin + static_cast<std::uint64_t>(i);

    if (const char* log = std::getenv("VX_CALL_LOG")) {
        char line[512];
        const int n = std::snprintf(line, sizeof line, "%s %lld %lld\n", name.c_str(), static_cast<long long>(started),
                                    static_cast<long long>(Microseconds(CLOCK_MONOTONIC)));
        const int logFd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (logFd >= 0) {
            if (n > 0) (void)!::write(logFd, line, static_cast<std::size_t>(n));
            ::close(logFd);
        }
    }
    return 0;
}
