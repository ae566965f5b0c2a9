// Times ProveCompressed on small and 3 MB files against one start of a program that does nothing.
// SPDX-License-Identifier: MIT
//
// A compress run proves each file on a worker while the tool runs for the
// next one, so a small file's proof must cost far less than a tool start
// (here /bin/true, cheaper than any real tool), and a larger file's must keep
// up with the decoder. Exits 1 when a figure misses its target.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/fs.h"
#include "tool/result_proof.h"
#include "uz/uz.h"

extern char** environ;

namespace {

constexpr double kSmallShareOfStart = 0.10;  // a small file's proof against one tool start
constexpr double kLargeTarget = 80;          // MB/s from 20 KB up (MB = 2^20 bytes)

bool g_missed = false;

void Verdict(bool ok) {
    std::printf("%s\n", ok ? "  ok" : "  MISSED");
    if (!ok) g_missed = true;
}

// Package-like bytes: text with runs of zeros between the words.
std::string PackageBytes(std::size_t size) {
    static const char* const kWords[] = {"Engine.Actor", "Botpack", "None", "Texture", "LevelInfo", "Mover"};
    std::string s;
    std::uint32_t x = 2024;
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += kWords[(x >> 20) % 6];
        s.append((x >> 8) % 7, '\0');
        s += static_cast<char>(x >> 24);
    }
    s.resize(size);
    return s;
}

// A package and its .uz in folder; returns the package's path.
std::string MakePair(const std::string& folder, const std::string& name, std::size_t size) {
    const std::string data = PackageBytes(size);
    const auto uz = uz::Encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), name);
    const std::string package = platform::JoinPath(folder, name);
    if (!platform::WriteFileAtomic(package, data) ||
        !platform::WriteFileAtomic(package + ".uz", std::string(uz.begin(), uz.end()))) {
        std::perror("write");
        std::exit(2);
    }
    return package;
}

double ProofMs(const std::string& package, const std::string& name, int repeats) {
    return bench::BestMs(5, [&] {
               for (int i = 0; i < repeats; ++i) {
                   if (!ProveCompressed(package + ".uz", package, name).Proven()) {
                       std::fprintf(stderr, "proof failed for %s\n", name.c_str());
                       std::exit(2);
                   }
               }
           }) /
           repeats;
}

double StartMs(int repeats) {
    return bench::BestMs(5, [&] {
               for (int i = 0; i < repeats; ++i) {
                   char arg0[] = "/bin/true";
                   char* args[] = {arg0, nullptr};
                   pid_t pid;
                   int status;
                   if (::posix_spawn(&pid, arg0, nullptr, nullptr, args, environ) == 0) ::waitpid(pid, &status, 0);
               }
           }) /
           repeats;
}

}  // namespace

int main() {
    const std::string folder = bench::MakeTempFolder("proof");
    const double start = StartMs(200);
    std::printf("one start of /bin/true: %.3f ms\n", start);

    // A small file costs what a proof costs at least: opening, the header, the
    // code tree. It is held against the tool start that it runs beside.
    const std::string tiny = MakePair(folder, "Tiny.u", 200);
    const double tinyMs = ProofMs(tiny, "Tiny.u", 2000);
    std::printf("proof of a 200-byte package: %.4f ms, %.1f%% of a start (target at most %.0f%%)", tinyMs,
                100 * tinyMs / start, 100 * kSmallShareOfStart);
    Verdict(tinyMs <= kSmallShareOfStart * start);

    // Larger files cost what their bytes cost to decode.
    const struct {
        const char* name;
        std::size_t size;
        int repeats;
    } larger[] = {{"Small.utx", 20000, 300}, {"Large.unr", 3u << 20, 3}};
    for (const auto& c : larger) {
        const std::string package = MakePair(folder, c.name, c.size);
        const double ms = ProofMs(package, c.name, c.repeats);
        const double speed = c.size / (1024.0 * 1024.0) / (ms / 1000);
        std::printf("proof of a %zu-byte package: %.3f ms, %.0f MB/s (target %.0f)", c.size, ms, speed, kLargeTarget);
        Verdict(speed >= kLargeTarget);
    }

    for (const char* name : {"Tiny.u", "Small.utx", "Large.unr"}) {
        const std::string path = platform::JoinPath(folder, name);
        platform::DeleteFile(path);
        platform::DeleteFile(path + ".uz");
    }
    ::rmdir(folder.c_str());
    return g_missed ? 1 : 0;
}
