// What the benchmarks share: timing in milliseconds, medians, best of rounds, paired comparisons, a scratch folder.
// SPDX-License-Identifier: MIT
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The least time of rounds runs of run, in ms.
template <typename F>
double BestMs(int rounds, F&& run) {
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, Ms(Clock::now() - start));
    }
    return best;
}

// Rounds of two measures taken side by side, and their ratio round by round.
// A slow spell of a shared machine lasts longer than a round and weighs on
// both sides of it alike, so the ratios of rounds hold still where the
// figures themselves wander; the median of the ratios is the figure judged.
struct Paired {
    std::vector<double> a, b, ratio;

    void Add(double x, double y) {
        a.push_back(x);
        b.push_back(y);
        ratio.push_back(x / y);
    }
    std::size_t Rounds() const { return ratio.size(); }
    double MedianRatio() const { return Median(ratio); }
    // Where the true median of the ratios lies with 95% confidence, from the
    // ratios' own order (the sign test), whatever the shape of the noise.
    std::pair<double, double> RatioRange() const {
        std::vector<double> r = ratio;
        std::sort(r.begin(), r.end());
        const auto n = static_cast<double>(r.size());
        const auto k = static_cast<std::size_t>(std::max(0.0, std::floor((n - 1.96 * std::sqrt(n)) / 2)));
        if (r.empty()) return {0, 0};
        return {r[std::min(k, r.size() - 1)], r[r.size() - 1 - std::min(k, r.size() - 1)]};
    }
    // Whether the range lies wholly on one side of limit.
    bool Settled(double limit) const {
        const auto [low, high] = RatioRange();
        return high <= limit || low > limit;
    }
};

// "0.93 (0.91-0.95)": the median ratio and where it lies with 95% confidence.
inline std::string RatioText(const Paired& p) {
    const auto [low, high] = p.RatioRange();
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", p.MedianRatio(), low, high);
    return text;
}

// Takes rounds (each adds one pair or more) until at least least of them are
// in and every one of figures is settled on its side of limit, or most are
// in: a wide spread buys more rounds, and a figure near its limit is judged
// on as many as that allows.
inline void TakeRounds(int least, int most, double limit, const std::vector<const Paired*>& figures,
                       const std::function<void(int round)>& round) {
    for (int i = 0; i < most; ++i) {
        round(i);
        if (i + 1 < least) continue;
        if (std::all_of(figures.begin(), figures.end(), [&](const Paired* p) { return p->Settled(limit); })) break;
    }
}

// A new empty folder under $TMPDIR (else /tmp) named after tag; exits when none can be made.
inline std::string MakeTempFolder(const char* tag) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vx-bench-" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

}  // namespace bench
