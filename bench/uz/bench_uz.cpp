// Benchmark of the .uz codec: speed on one, two and all cores, and peak memory from file to file.
// SPDX-License-Identifier: MIT
//
//   bench_uz           8 MB of text-like input: speeds and memory against their targets
//   bench_uz --large   also 150 MB from file to file, checking the memory bound
//
// Exits 1 when a figure misses its target. MB here is 2^20 bytes.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <divsufsort.h>

#include "bench/uz/cpus.h"
#include "bench/uz/text_source.h"
#include "bench/support/bench_support.h"
#include "tools/fdio.h"
#include "uz/uz.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kCompressTarget = 20;      // MB/s on one core
constexpr double kDecompressTarget = 100;   // MB/s on one core
constexpr double kScalingTarget = 1.6;      // two cores against one
constexpr double kMemoryAllowance = 64;     // MB above input + output

bool g_missed = false;

void Verdict(bool ok) {
    std::printf("%s\n", ok ? "  ok" : "  MISSED");
    if (!ok) g_missed = true;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Holds the calling thread, and the threads it starts, to the first n CPUs of order.
class Pinned {
public:
    Pinned(const std::vector<int>& order, std::size_t n) {
        sched_getaffinity(0, sizeof old_, &old_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < n && i < order.size(); ++i) CPU_SET(order[i], &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    ~Pinned() { sched_setaffinity(0, sizeof old_, &old_); }

private:
    cpu_set_t old_;
};

// Seconds one run of f takes.
template <class F>
double Time(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - t0);
}

bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::uint64_t FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

bool SameFiles(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        const std::size_t n = std::fread(x.data(), 1, x.size(), fa), m = std::fread(y.data(), 1, y.size(), fb);
        same = n == m && std::memcmp(x.data(), y.data(), n) == 0;
        if (n == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// ---- Child side: one file-to-file run, then its peak resident size on stdout.

int ChildMain(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string mode = argv[2], in = argv[3], out = argv[4];
    const unsigned threads = static_cast<unsigned>(std::atoi(argv[5]));
    const int ifd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    const int ofd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (ifd < 0 || ofd < 0) return 2;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        if (mode == "compress") {
            uz::Encoder e("bench.txt", threads);
            std::vector<std::uint8_t> buf(1 << 20);
            const uz::ReadFn read = uz::ReadFromFd(ifd);
            for (std::size_t n; (n = read(buf.data(), buf.size())) != 0;) e.Write(std::span(buf.data(), n));
            e.Finish();
            e.WriteTo(uz::WriteToFd(ofd));
        } else {
            struct stat st {};
            ::fstat(ifd, &st);
            uz::Decoder d(uz::ReadFromFd(ifd), static_cast<std::uint64_t>(st.st_size));
            d.Run(uz::WriteToFd(ofd));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - t0);
    ::close(ofd);
    // The high-water mark of this program image alone: unlike the rusage
    // figure it does not carry over the parent's size from before exec.
    long kb = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(f);
    }
    std::printf("%ld %.6f\n", kb, seconds);
    return kb < 0 ? 3 : 0;
}

struct ChildRun {
    bool ok = false;
    double peakMB = 0, seconds = 0;
};

ChildRun RunChild(const char* self, const char* mode, const std::string& in, const std::string& out,
                  unsigned threads) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    const std::string t = std::to_string(threads);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        ::execl("/proc/self/exe", self, "--child", mode, in.c_str(), out.c_str(), t.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildRun r;
    long kb = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text.c_str(), "%ld %lf", &kb, &r.seconds) == 2) {
        r.ok = true;
        r.peakMB = kb / 1024.0;
    }
    return r;
}

// Compresses and restores the file at `in` in child processes and checks the
// peak memory of each against input + output + the allowance.
void MemoryRuns(const char* self, const std::string& dir, const std::string& in, unsigned threads) {
    const std::string packed = dir + "/bench.uz", restored = dir + "/bench.out";
    const double inMB = FileSize(in) / kMB;
    const ChildRun c = RunChild(self, "compress", in, packed, threads);
    const double packedMB = FileSize(packed) / kMB;
    const ChildRun d = RunChild(self, "decompress", packed, restored, 1);
    if (!c.ok || !d.ok || !SameFiles(in, restored)) {
        std::printf("  file-to-file run failed or restored different bytes");
        Verdict(false);
        return;
    }
    std::printf("  compress   (%2u threads): %7.1f MB peak for %.1f MB in + %.1f MB out, %5.1f MB/s", threads,
                c.peakMB, inMB, packedMB, inMB / c.seconds);
    Verdict(c.peakMB <= inMB + packedMB + kMemoryAllowance);
    std::printf("  decompress  (1 thread) : %7.1f MB peak for %.1f MB in + %.1f MB out, %5.1f MB/s", d.peakMB,
                packedMB, inMB, inMB / d.seconds);
    Verdict(d.peakMB <= inMB + packedMB + kMemoryAllowance);
    std::remove(packed.c_str());
    std::remove(restored.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argc, argv);
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const unsigned cores = static_cast<unsigned>(uzbench::AllowedCpus().size());

    const std::string dir = bench::MakeTempFolder("uz");

    const std::vector<std::uint8_t> text = uzbench::MakeText(8 << 20);
    std::vector<std::uint8_t> packed;
    std::printf("uz codec, %.0f MB of text-like input, %u cores\n", text.size() / kMB, cores);

    // Every measurement is the best of several rounds, and the rounds take
    // turns, so that a busy moment on a shared machine weighs on all of them
    // alike and the ratios between them hold.
    enum { kOne, kTwo, kAll, kSort, kDecode, kKinds };
    double best[kKinds] = {};
    std::vector<std::uint8_t> restored;
    std::vector<std::uint8_t> sorted(uz::kBlockSize + 1);
    std::vector<std::int32_t> work(uz::kBlockSize);
    const unsigned threadsOf[] = {1, 2, cores};
    const std::vector<int> order = uzbench::CpusByIdleness();
    for (int round = 0; round < 5; ++round) {
        for (int kind = kOne; kind <= kAll; ++kind) {
            Pinned pin(order, threadsOf[kind]);
            const double s = Time([&] { packed = uz::Encode(text, "bench.txt", threadsOf[kind]); });
            best[kind] = std::max(best[kind], text.size() / kMB / s);
        }
        Pinned pin(order, 1);
        // For scale: the block sort alone, which bounds the one-core figure.
        const double sort = Time([&] {
            for (std::size_t at = 0; at + uz::kBlockSize <= text.size(); at += uz::kBlockSize)
                divbwt(text.data() + at, sorted.data(), work.data(), static_cast<std::int32_t>(uz::kBlockSize));
        });
        best[kSort] = std::max(best[kSort], text.size() / kMB / sort);
        const double decode = Time([&] { restored = uz::Decode(packed).data; });
        best[kDecode] = std::max(best[kDecode], text.size() / kMB / decode);
    }

    std::printf("  compress    1 core : %6.1f MB/s  (target %.0f)", best[kOne], kCompressTarget);
    Verdict(best[kOne] >= kCompressTarget);
    std::printf("  compress    2 cores: %6.1f MB/s  (%.2fx one core, target %.1fx)", best[kTwo], best[kTwo] / best[kOne],
                kScalingTarget);
    Verdict(best[kTwo] / best[kOne] >= kScalingTarget);
    std::printf("  compress   %2u cores: %6.1f MB/s  (%.2fx one core)\n", cores, best[kAll], best[kAll] / best[kOne]);
    std::printf("  (the block sort alone, libdivsufsort on one core: %.1f MB/s)\n", best[kSort]);
    std::printf("  ratio: %zu of %zu bytes (%.1f%%)\n", packed.size(), text.size(), 100.0 * packed.size() / text.size());
    std::printf("  decompress  1 core : %6.1f MB/s  (target %.0f)", best[kDecode], kDecompressTarget);
    Verdict(best[kDecode] >= kDecompressTarget && restored == text);

    std::printf("peak memory, file to file (limit: input + output + %.0f MB)\n", kMemoryAllowance);
    const std::string small = dir + "/bench-8m.txt";
    WriteAll(small, text);
    MemoryRuns(argv[0], dir, small, cores);
    std::remove(small.c_str());

    if (large) {
        std::printf("150 MB of text-like input, file to file\n");
        const std::string big = dir + "/bench-150m.txt";
        if (!WriteAll(big, uzbench::MakeText(150 << 20, 2))) return 2;
        MemoryRuns(argv[0], dir, big, cores);
        std::remove(big.c_str());
    }
    ::rmdir(dir.c_str());
    return g_missed ? 1 : 0;
}
