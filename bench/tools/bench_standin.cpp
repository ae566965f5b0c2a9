// Benchmark of the stand-in UCC.exe against bzip2 -9: each file of a made-up map pack, the pack as a run takes it, and 100 MB.
// SPDX-License-Identifier: MIT
//
// Every figure is printed beside its target; exits 1 when one is missed. Each
// call is a real process started the way the program starts the tool. File
// by file, the tools take turns call by call and each call is judged against
// the bzip2 -9 call of its own round, for a new file and for one written over
// an older result. MB here is 10^6 bytes.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bench/uz/cpus.h"
#include "bench/tools/package_source.h"
#include "platform/cores.h"

extern char** environ;

namespace {

constexpr double kMB = 1e6;
constexpr double kTinyMs = 3.0;               // the 200-byte file
constexpr double kSetSeconds = 0.17;          // the 12.5 MB set, one call per file, calls at once, on 15 cores
constexpr double kCompressAll = 150, kCompressOne = 28;      // MB/s on 100 MB
constexpr double kDecompressAll = 150, kDecompressOne = 80;  // MB/s on 100 MB
constexpr double kCompressScaling = 1.8, kDecompressScaling = 1.6;  // two cores against one
constexpr unsigned kFullMachine = 15;

bool g_missed = false;

void Verdict(bool ok) {
    std::printf("  %s\n", ok ? "ok" : "MISSED");
    if (!ok) g_missed = true;
}

// Runs argv with its output thrown away, on the CPUs given (all when empty);
// returns the milliseconds it took, or -1 when it failed.
double RunMs(const std::vector<std::string>& argv, const std::vector<int>& cpus = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = bench::Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (const int c : cpus) CPU_SET(c, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = bench::Ms(bench::Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

const std::string kUcc = VX_STANDIN_UCC;
const std::string kBzip2 = "/usr/bin/bzip2";

// Starts argv with its output thrown away, as the program starts the tool
// (no copy of this process made); returns the milliseconds to its end, or -1
// when it failed.
double SpawnMs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = bench::Clock::now();
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    const double ms = bench::Ms(bench::Clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Compress calls on one file, round by round: bzip2 -9 writing a new .bz2,
// the stand-in writing a new .uz, and (when asked) the stand-in writing over
// the .uz its call before wrote; which goes first turns from round to round.
// Each stand-in call is paired with the bzip2 call of its round.
struct PerFile {
    bench::Paired fresh, over;
    bool ok = true;
};

PerFile CompareOnFile(const std::string& path, int least, int most, bool withOld) {
    const std::string uz = path + ".uz", bz2 = path + ".bz2";
    PerFile r;
    // Once each first, so that every timed call finds the tools and the file in memory.
    r.ok = SpawnMs({kUcc, "compress", path}) > 0 && SpawnMs({kBzip2, "-9", "-k", "-f", path}) > 0;
    std::vector<const bench::Paired*> judged = {&r.fresh};
    if (withOld) judged.push_back(&r.over);
    bench::TakeRounds(least, most, 1.0, judged, [&](int round) {
        double bz = -1, fresh = -1, over = -1;
        const int steps = withOld ? 3 : 2;
        for (int k = 0; k < steps; ++k) {
            switch ((k + round) % steps) {
                case 0:
                    std::remove(bz2.c_str());
                    bz = SpawnMs({kBzip2, "-9", "-k", path});
                    break;
                case 1:
                    std::remove(uz.c_str());
                    fresh = SpawnMs({kUcc, "compress", path});
                    break;
                default: over = SpawnMs({kUcc, "compress", path}); break;
            }
        }
        r.ok = r.ok && bz > 0 && fresh > 0 && (!withOld || over > 0);
        if (!r.ok) return;
        r.fresh.Add(fresh, bz);
        if (withOld) r.over.Add(over, bz);
    });
    std::remove(bz2.c_str());
    std::remove(uz.c_str());
    return r;
}

// Compresses every file with one call each, up to jobs calls running at a
// time and each file started as soon as one ends, in the order given, as a
// compress run does; returns the milliseconds from the first start to the
// last end, or -1 when a call failed.
double CompressAtOnce(const std::vector<std::string>& paths, unsigned jobs) {
    const auto start = bench::Clock::now();
    std::size_t next = 0;
    unsigned running = 0;
    bool ok = true;
    while (next < paths.size() || running != 0) {
        if (next < paths.size() && running < jobs) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::execl(kUcc.c_str(), kUcc.c_str(), "compress", paths[next].c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ok = ok && pid > 0;
            ++next;
            running += pid > 0 ? 1 : 0;
            continue;
        }
        int status = 0;
        if (::wait(&status) < 0) break;
        --running;
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double ms = bench::Ms(bench::Clock::now() - start);
    return ok ? ms : -1;
}

// Small files, where the start of a call weighs most, from 200 bytes to 20 KB;
// then the sizes of a map pack's other files: a few of 60-500 KB, a few of 1-4 MB.
const std::size_t kSmall[] = {200, 500, 1'000, 2'000, 5'000, 10'000, 20'000};
const std::size_t kLarger[] = {60'000, 180'000, 500'000, 1'200'000, 2'500'000, 4'000'000};

}  // namespace

int main() {
    const std::vector<int> cpus = uzbench::AllowedCpus();
    const auto cores = static_cast<unsigned>(cpus.size());
    if (::access(kBzip2.c_str(), X_OK) != 0) {
        std::printf("bzip2 is missing (scripts/deps.sh installs it)\n");
        return 2;
    }
    const std::string dir = bench::MakeTempFolder("standin");
    const standinbench::PackageMaker maker;
    std::printf("stand-in UCC.exe against bzip2 -9, %u cores\n", cores);

    std::printf("one compress call per file, stand-in / bzip2 -9 in the same round: median of the rounds' ratios\n"
                "(95%% range), for a new .uz and for one written over an older .uz; target: at most 1, and %.0f ms\n"
                "for %zu bytes\n",
                kTinyMs, kSmall[0]);
    std::uint64_t seed = 1;
    auto judgeFile = [&](std::size_t size, bool small) {
        const std::string path = dir + "/Pack" + std::to_string(size) + ".unr";
        if (!WriteFile(path, maker.Make(size, seed++))) std::exit(2);
        // Rounds of small files take milliseconds, so there are many; more
        // are taken while a ratio's range still holds its limit.
        const int least = small ? 100 : size < 1'000'000 ? 20 : 9;
        const PerFile r = CompareOnFile(path, least, 5 * least, small);
        std::remove(path.c_str());
        if (!r.ok) {
            std::printf("  %9zu bytes: a call failed", size);
            Verdict(false);
            return;
        }
        std::printf("  %9zu bytes: %7.2f ms / %7.2f ms: %s", size, bench::Median(r.fresh.a), bench::Median(r.fresh.b),
                    bench::RatioText(r.fresh).c_str());
        bool ok = r.fresh.MedianRatio() <= 1.0;
        if (small) {
            std::printf("; over an old .uz %.2f ms: %s", bench::Median(r.over.a), bench::RatioText(r.over).c_str());
            ok = ok && r.over.MedianRatio() <= 1.0;
        }
        std::printf("  (%zu rounds)", r.fresh.Rounds());
        if (size == kSmall[0]) {
            std::printf("  (target %.0f ms)", kTinyMs);
            ok = ok && bench::Median(r.fresh.a) <= kTinyMs && bench::Median(r.over.a) <= kTinyMs;
        }
        Verdict(ok);
    };
    for (const std::size_t size : kSmall) judgeFile(size, true);
    for (const std::size_t size : kLarger) judgeFile(size, false);

    // A set like a map pack of 12.5 MB, one call per file: the way a compress
    // run with one job per core does it (judged), and one call after the
    // other (shown).
    {
        const std::size_t sizes[] = {3'100'000, 2'400'000, 1'900'000, 1'500'000, 1'200'000, 900'000,
                                     600'000,   400'000,   250'000,   150'000,   80'000,    20'000};
        std::vector<std::string> paths;
        std::size_t total = 0;
        for (const std::size_t size : sizes) {
            paths.push_back(dir + "/Set" + std::to_string(paths.size()) + ".utx");
            if (!WriteFile(paths.back(), maker.Make(size, seed++))) return 2;
            total += size;
        }
        const unsigned jobs = platform::UsableCores();
        double atOnce = 1e18, best = 1e18, bzBest = 1e18;
        for (int round = 0; round < 5; ++round) {
            for (const auto& p : paths) std::remove((p + ".uz").c_str());
            atOnce = std::min(atOnce, CompressAtOnce(paths, jobs));
            double s = 0, b = 0;
            for (const auto& p : paths) {
                std::remove((p + ".uz").c_str());
                s += RunMs({kUcc, "compress", p});
                std::remove((p + ".bz2").c_str());
                b += RunMs({kBzip2, "-9", "-k", p});
            }
            best = std::min(best, s);
            bzBest = std::min(bzBest, b);
        }
        std::printf("%.1f MB set of 12 files, up to %u calls at once: %.3f s  (target %.2f s on %u cores)", total / kMB,
                    jobs, atOnce / 1000, kSetSeconds, kFullMachine);
        if (cores >= kFullMachine) {
            Verdict(atOnce > 0 && atOnce / 1000 <= kSetSeconds);
        } else {
            std::printf("\n");
        }
        std::printf("  one call after the other: %.3f s (bzip2 -9: %.3f s)\n", best / 1000, bzBest / 1000);
        for (const auto& p : paths) {
            std::remove(p.c_str());
            std::remove((p + ".uz").c_str());
            std::remove((p + ".bz2").c_str());
        }
    }

    // 100 MB: map-pack data over and over, each stretch made anew.
    const std::string big = dir + "/Big.unr";
    {
        std::ofstream f(big, std::ios::binary);
        for (std::size_t at = 0; at < 100'000'000; at += 4'000'000) {
            const auto part = maker.Make(std::min<std::size_t>(4'000'000, 100'000'000 - at), seed++);
            f.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
        }
    }
    const double bigMB = 100;
    const std::string packed = big + ".uz", restored = dir + "/Big.unr";
    // The stand-in restores into its own folder; a copy of it in the scratch folder keeps the build's System clean.
    const std::string ucc = dir + "/UCC.exe";
    {
        std::ifstream from(kUcc, std::ios::binary);
        std::ofstream to(ucc, std::ios::binary);
        to << from.rdbuf();
    }
    ::chmod(ucc.c_str(), 0755);
    const std::string uzCopy = dir + "/in/Big.unr.uz";
    ::mkdir((dir + "/in").c_str(), 0755);
    // One core, two and all: the idlest CPUs of the moment, so that other
    // work on a shared machine weighs on the figures as little as it can.
    const std::vector<int> idlest = uzbench::CpusByIdleness();
    const std::vector<std::vector<int>> pins = {{idlest[0]}, {idlest[0], idlest.size() > 1 ? idlest[1] : idlest[0]}, {}};
    const char* const kinds[] = {"1 core ", "2 cores", "all    "};
    double cBest[3] = {1e18, 1e18, 1e18}, dBest[3] = {1e18, 1e18, 1e18};
    bool same = true;
    const std::vector<char> original = ReadFile(big);
    std::vector<char> firstUz;
    for (int round = 0; round < 3; ++round) {
        for (int kind = 0; kind < 3; ++kind) {
            std::remove(packed.c_str());
            cBest[kind] = std::min(cBest[kind], RunMs({ucc, "compress", big}, pins[kind]));
            const std::vector<char> uzBytes = ReadFile(packed);
            if (firstUz.empty()) firstUz = uzBytes;
            same = same && uzBytes == firstUz;
            std::rename(packed.c_str(), uzCopy.c_str());
            std::remove(big.c_str());
            dBest[kind] = std::min(dBest[kind], RunMs({ucc, "decompress", uzCopy}, pins[kind]));
            same = same && ReadFile(restored) == original;
        }
    }
    std::printf("100 MB, one call (best of 3 rounds; the .uz the same on any cores, and restored whole: %s)",
                same ? "yes" : "NO");
    Verdict(same);
    auto rate = [&](double ms) { return bigMB / (ms / 1000); };
    struct Direction {
        const char* name;
        const double* best;
        double one, scaling, all;
    };
    for (const Direction& d : {Direction{"compress  ", cBest, kCompressOne, kCompressScaling, kCompressAll},
                               Direction{"decompress", dBest, kDecompressOne, kDecompressScaling, kDecompressAll}}) {
        std::printf("  %s %s: %6.1f MB/s  (target %.0f)", d.name, kinds[0], rate(d.best[0]), d.one);
        Verdict(rate(d.best[0]) >= d.one);
        std::printf("  %s %s: %6.1f MB/s  (%.2fx one core, target %.1fx)", d.name, kinds[1], rate(d.best[1]),
                    d.best[0] / d.best[1], d.scaling);
        Verdict(d.best[0] / d.best[1] >= d.scaling);
        std::printf("  %s %u cores: %6.1f MB/s  (%.2fx one core)", d.name, cores, rate(d.best[2]), d.best[0] / d.best[2]);
        if (cores >= kFullMachine) {
            std::printf("  (target %.0f MB/s)", d.all);
            Verdict(rate(d.best[2]) >= d.all);
        } else {
            std::printf("  (target %.0f MB/s on %u cores)\n", d.all, kFullMachine);
        }
    }

    // bzip2 -9 on the same 100 MB, once, for scale.
    std::remove((big + ".bz2").c_str());
    const double bz = RunMs({kBzip2, "-9", "-k", big});
    const double bzd = RunMs({kBzip2, "-d", "-k", "-f", big + ".bz2"});
    std::printf("  (bzip2 -9 on the same 100 MB: compress %.1f MB/s, decompress %.1f MB/s)\n", rate(bz), rate(bzd));

    for (const std::string& p : {big, big + ".bz2", uzCopy, ucc}) std::remove(p.c_str());
    ::rmdir((dir + "/in").c_str());
    ::rmdir(dir.c_str());
    return g_missed ? 1 : 0;
}
