// Streams 100 MB of tool output into the console's text model: speed, and memory that stays bounded.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "console/console_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

// With chunks of exactly 64 KB this takes 1600 writes.
constexpr uint64_t kBytes = 100ull * 1024 * 1024;
constexpr double kMinMegabytesPerSecond = 50;
// Less than half of what is streamed, so a buffer that kept all the text would exceed it.
constexpr long kGrowthLimitKb = 48 * 1024;

// Resident memory now, so each case is measured on its own.
long ResidentKb() {
    // The second field of statm is the resident size in pages; with 4096-byte pages each one
    // counts as 4 KB.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Outcome {
    double megabytesPerSecond;
    long growthKb;
    bool bounded;
};

// Writes kBytes in pipe-sized chunks, switching colours now and then as a run does.
Outcome Stream(const std::string& chunk) {
    // Read before the buffer exists, so whatever the buffer allocates for itself counts as growth.
    const long before = ResidentKb();
    ConsoleBuffer buffer;
    const auto start = Clock::now();
    uint64_t written = 0;
    // The size is tested before each write, so the total can pass kBytes by less than one chunk;
    // the speed uses what was really written.
    for (int i = 0; written < kBytes; ++i) {
        // Changes colour every 64 chunks, about 4 MB: 13 at chunk 0, 9 at 64, 13 again at 128.
        if (i % 64 == 0) buffer.SetColor(i % 128 == 0 ? 13 : 9);
        buffer.Write(chunk);
        written += chunk.size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The byte limit is the full grid of lines times columns, so neither many lines nor one
    // endless line may outgrow it.
    const bool bounded = buffer.LineCount() <= buffer.MaxLines() &&
                         buffer.StoredBytes() <= buffer.MaxLines() * buffer.MaxColumns();
    // Memory is read while buffer is still alive; after its destructor the text it holds could
    // already be freed.
    return {static_cast<double>(written >> 20) / seconds, ResidentKb() - before, bounded};
}

}  // namespace

int main() {
    std::string lines;
    for (int n = 0; lines.size() < 64 * 1024; ++n)
        lines += "Compressing package " + std::to_string(n) + "\t" + std::string(n % 90, '.') + " 100%\r\n";
    // Without a line end the line limit alone bounds nothing, so this case depends on the limit
    // for a single line.
    const std::string unbroken(64 * 1024, 'x');
    // Mixes a valid two-byte character, colour escapes and lone 0xe9 bytes that are not valid
    // UTF-8. Only whole lines are added, so no sequence is split between two chunks.
    std::string mixed;
    while (mixed.size() < 64 * 1024) mixed += "caf\xc3\xa9 \x1b[32mok\x1b[0m \xe9t\xe9\n";

    struct Case {
        const char* name;
        const std::string* chunk;
    };
    const Case cases[] = {{"tool lines", &lines}, {"no line ends", &unbroken}, {"utf-8 and escapes", &mixed}};
    int status = 0;
    for (const Case& c : cases) {
        const Outcome o = Stream(*c.chunk);
        std::printf("console buffer, %s: 100 MB at %.0f MB/s (target %.0f); memory held %ld KB (limit %ld KB)%s\n",
                    c.name, o.megabytesPerSecond, kMinMegabytesPerSecond, o.growthKb, kGrowthLimitKb,
                    o.bounded ? "" : "; NOT BOUNDED");
        // Any one of the three misses fails the case, but the remaining cases still run and print
        // their figures.
        if (o.megabytesPerSecond < kMinMegabytesPerSecond || o.growthKb > kGrowthLimitKb || !o.bounded) {
            std::printf("FAIL: %s\n", c.name);
            status = 1;
        }
    }
    return status;
}
