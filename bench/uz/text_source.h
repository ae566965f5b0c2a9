// A deterministic generator of English-like text for the .uz benchmark.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uzbench {

// Turns a seed into repeatable English-like text. Random steps a 64-bit state and mixes it, and
// MakeText draws from one such generator to build a vocabulary first and then sentences from it.
// Since all draws share that one sequence, adding, dropping or reordering a draw changes the text
// that follows it.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Scales the top 32 bits of a draw by n and keeps the high half, giving 0 to n-1 without a
    // division. A top half of 0x80000000 with n = 10 gives 5; n = 0 gives 0.
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>((Next() >> 32) * n >> 32); }

private:
    std::uint64_t state_;
};

// Words made of syllables, drawn with Zipf-like frequencies, in sentences
// with punctuation, wrapped lines and paragraphs. It compresses about as well
// as prose does: far from trivially, and far from not at all.
inline std::vector<std::uint8_t> MakeText(std::size_t size, std::uint64_t seed = 1) {
    Random rng(seed);
    static const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t",
                                          "v", "w", "st", "tr", "ch", "sh", "th", "pl", "gr", "br", ""};
    static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "ie", "y"};
    // The repeated empty entries make a quarter of the syllables end in their vowel.
    static const char* const kCodas[] = {"", "", "", "n", "r", "s", "t", "l", "nd", "ng", "ck", "m"};
    std::vector<std::string> vocab(6000);
    for (auto& w : vocab) {
        const unsigned syllables = 1 + rng.Below(3) + (rng.Below(4) == 0);
        for (unsigned s = 0; s < syllables; ++s) {
            w += kOnsets[rng.Below(std::size(kOnsets))];
            w += kVowels[rng.Below(std::size(kVowels))];
            w += kCodas[rng.Below(std::size(kCodas))];
        }
    }
    // Cumulative weights 1/rank, scaled to integers.
    std::vector<std::uint64_t> cumulative(vocab.size());
    std::uint64_t sum = 0;
    // Stores the running sum, so the entries start 1000000, 1500000, 1833333 and keep rising.
    for (std::size_t i = 0; i < vocab.size(); ++i) cumulative[i] = sum += 1'000'000 / (i + 1);
    auto word = [&]() -> const std::string& {
        const std::uint64_t r = rng.Next() % sum;
        std::size_t lo = 0, hi = cumulative.size() - 1;
        // Finds the first entry above r: 999999 picks word 0 and 1000000 picks word 1. As r is
        // below sum, the last entry always qualifies.
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (cumulative[mid] > r) hi = mid;
            else lo = mid + 1;
        }
        return vocab[lo];
    };

    std::vector<std::uint8_t> out;
    out.reserve(size + 256);
    std::size_t column = 0;
    auto put = [&](const std::string& s) {
        if (column + s.size() > 72) {
            out.push_back('\n');
            column = 0;
        } else if (column != 0) {
            out.push_back(' ');
            ++column;
        }
        out.insert(out.end(), s.begin(), s.end());
        column += s.size();
    };
    while (out.size() < size) {
        const unsigned sentences = 2 + rng.Below(5);
        for (unsigned s = 0; s < sentences; ++s) {
            const unsigned words = 4 + rng.Below(12);
            for (unsigned i = 0; i < words; ++i) {
                // A copy, so the capital and punctuation added below do not alter the vocabulary.
                std::string w = rng.Below(40) == 0 ? std::to_string(rng.Below(2000)) : word();
                if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
                if (i + 1 == words) w += ".!?"[rng.Below(8) == 0 ? 1 + rng.Below(2) : 0];
                else if (rng.Below(9) == 0) w += rng.Below(5) == 0 ? ";" : ",";
                put(w);
            }
        }
        out.push_back('\n');
        out.push_back('\n');
        column = 0;
    }
    // Whole paragraphs overshoot size, so the end is cut, perhaps inside a word. With the same
    // seed, a shorter text is a prefix of a longer one.
    out.resize(size);
    return out;
}

}  // namespace uzbench
