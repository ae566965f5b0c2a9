// Helpers for the .uz tests: the recorded files, sample inputs and hand-built files.
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uz/stages.h"
#include "uz/uz.h"

namespace uztest {

using Bytes = std::vector<std::uint8_t>;

inline std::string DataPath(const std::string& name) { return std::string(VX_TEST_DATA_DIR) + "/uz/" + name; }

// A file that cannot be opened records a non-fatal test failure and yields an empty vector, so the
// calling test carries on and has to cope with no bytes.
inline Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) ADD_FAILURE() << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline Bytes FromString(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One SplitMix64 step. The state is advanced through the reference and a scrambled copy is
// returned, so a given seed yields the same sequence on every run.
inline std::uint64_t Mix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline Bytes Random(std::size_t n, std::uint64_t seed) {
    Bytes out(n);
    // Takes the top byte of each mixed value. The seed was passed by value, so advancing it here
    // leaves the caller's copy alone.
    for (auto& b : out) b = static_cast<std::uint8_t>(Mix(seed) >> 56);
    return out;
}

// Words from a small vocabulary with spaces, punctuation and newlines.
inline Bytes Text(std::size_t n, std::uint64_t seed) {
    static const char* const kWords[] = {"Unreal", "Tournament", "server", "map",   "package", "redirect",
                                         "client", "the",        "of",     "sound", "texture", "Botpack",
                                         "level",  "actor",      "class",  "music", "default", "properties"};
    Bytes out;
    out.reserve(n + 16);
    // The last pass may overshoot by up to ten bytes (a ten-letter word plus its separator,
    // started at n - 1). That fits the 16 spare bytes reserved, and the resize below cuts it off,
    // possibly in mid-word.
    while (out.size() < n) {
        const std::uint64_t r = Mix(seed);
        const std::string_view w = kWords[r % std::size(kWords)];
        out.insert(out.end(), w.begin(), w.end());
        // Newline is tested first, so a value divisible by both 9 and 13, such as 117, gives a
        // newline and not a comma.
        out.push_back((r >> 20) % 9 == 0 ? '\n' : (r >> 20) % 13 == 0 ? ',' : ' ');
    }
    out.resize(n);
    return out;
}

// The run-length coded size of data, i.e. the total of the block lengths.
inline std::size_t RleSize(std::span<const std::uint8_t> data) {
    uz::detail::RleEncoder rle;
    Bytes out(uz::detail::RleEncodedBound(data.size()));
    std::size_t n = rle.Feed(data, out.data());
    // Flush writes directly behind what Feed produced, so the two return values add up to the
    // coded size.
    n += rle.Flush(out.data() + n);
    return n;
}

// Collects bits least significant first.
class BitString {
public:
    // Put(6, 3) appends 0, 1, 1. The count may not exceed 32, the width of the value being
    // shifted.
    BitString& Put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bits_.push_back((value >> i) & 1);
        return *this;
    }
    BitString& Inner() { return Put(1, 1); }
    // A leaf takes nine bits, a 0 and then the value, so Inner().Leaf(1).Leaf(2) is 19 bits and
    // Finish returns three bytes, the last padded with zeros.
    BitString& Leaf(std::uint8_t v) { return Put(0, 1).Put(v, 8); }
    Bytes Finish() const {
        Bytes out((bits_.size() + 7) / 8, 0);
        // Bit 10, for example, goes to byte 1 under the mask 4.
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        return out;
    }

private:
    std::vector<bool> bits_;
};

// Signature and stored name, as every file starts.
inline Bytes FileHead(std::string_view name) {
    Bytes out;
    uz::detail::PutU32(out, uz::kSignature);
    // The length counts the terminating zero: "ab" is written as 3, then both letters and the 0.
    uz::detail::PutCompactIndex(out, static_cast<std::int32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

inline void Append(Bytes& to, std::span<const std::uint8_t> more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes BlockHeaderBytes(std::int32_t length, std::int32_t first, std::int32_t last) {
    Bytes out;
    for (const std::int32_t v : {length, first, last}) uz::detail::PutU32(out, static_cast<std::uint32_t>(v));
    return out;
}

// A whole file whose sorted stream (the input of move-to-front: block headers
// and transformed bytes) is `stream`; trailingOnes 1-bits follow the codes.
inline Bytes FileFromStream(std::string_view name, std::span<const std::uint8_t> stream, unsigned trailingOnes = 0) {
    Bytes mtf(stream.size());
    // Headers and transformed bytes go through one encoder in a single run, so its state carries
    // across block borders.
    uz::detail::MtfEncoder().Run(stream.data(), stream.size(), mtf.data());
    std::array<std::uint64_t, 256> counts{};
    for (const auto v : mtf) ++counts[v];
    const auto code = uz::detail::BuildHuffmanCode(counts);
    Bytes out = FileHead(name);
    uz::detail::PutU32(out, static_cast<std::uint32_t>(stream.size()));
    // The writer appends straight to out, so the head and the stream size must already be there.
    // The tree goes in before the codes, and Flush comes last to push out a partly filled byte.
    uz::detail::BitWriter bits([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    for (const auto& [value, count] : code.treeBits) bits.Put(value, count);
    for (const auto v : mtf) bits.PutLong(code.bits[v], code.length[v]);
    for (unsigned i = 0; i < trailingOnes; ++i) bits.Put(1, 1);
    bits.Flush();
    return out;
}

// The sorted stream of one block holding `text` (already run-length coded).
inline Bytes StreamOfBlock(std::span<const std::uint8_t> text) {
    // The transform gives one byte more than it reads. With the 12 header bytes, a text of 5 bytes
    // makes a stream of 18.
    Bytes block(text.begin(), text.end()), sorted(text.size() + 1);
    std::vector<std::int32_t> work(text.size());
    const auto h = uz::detail::BwtForward(block, sorted.data(), work.data());
    Bytes out = BlockHeaderBytes(h.length, h.first, h.last);
    Append(out, sorted);
    return out;
}

}  // namespace uztest
