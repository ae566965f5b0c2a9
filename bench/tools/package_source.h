// Deterministic made-up packages for the stand-in's benchmark: script text, textures, sounds and tables.
// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/uz/text_source.h"

namespace standinbench {

// Bytes laid out as the game's packages are: a header, then exports of the
// kinds a map pack holds, each compressing about as well as its real kind.
class PackageMaker {
public:
    PackageMaker() : text_(uzbench::MakeText(std::size_t{2} << 20, 7)) {}

    std::vector<std::uint8_t> Make(std::size_t size, std::uint64_t seed) const {
        uzbench::Random rng(seed);
        std::vector<std::uint8_t> out = {0xc1, 0x83, 0x2a, 0x9e, 69, 0, 0, 0};
        out.reserve(size + (std::size_t{64} << 10));
        while (out.size() < size) {
            const std::size_t part = 512 + rng.Below(std::min<std::uint32_t>(48u << 10, static_cast<std::uint32_t>(size)));
            switch (rng.Below(4)) {
                case 0: Script(out, part, rng); break;
                case 1: Texture(out, part, rng); break;
                case 2: Sound(out, part, rng); break;
                default: Table(out, part, rng); break;
            }
        }
        out.resize(size);
        return out;
    }

private:
    void Script(std::vector<std::uint8_t>& out, std::size_t n, uzbench::Random& rng) const {
        const std::size_t at = rng.Below(static_cast<std::uint32_t>(text_.size() - n));
        out.insert(out.end(), text_.begin() + static_cast<std::ptrdiff_t>(at),
                   text_.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    // Palette indices that drift along each row, with flat areas.
    static void Texture(std::vector<std::uint8_t>& out, std::size_t n, uzbench::Random& rng) {
        int v = static_cast<int>(rng.Below(256));
        for (std::size_t i = 0; i < n; ++i) {
            if (rng.Below(64) == 0) {
                const std::size_t flat = std::min<std::size_t>(n - i, 4 + rng.Below(60));
                out.insert(out.end(), flat, static_cast<std::uint8_t>(v));
                i += flat - 1;
                continue;
            }
            v = (v + static_cast<int>(rng.Below(7)) - 3) & 0xff;
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    // 16-bit samples: a tone with noise.
    static void Sound(std::vector<std::uint8_t>& out, std::size_t n, uzbench::Random& rng) {
        const double step = 0.01 + rng.Below(1000) / 10000.0;
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const int s = static_cast<int>(9000 * std::sin(step * static_cast<double>(i))) +
                          static_cast<int>(rng.Below(512)) - 256;
            out.push_back(static_cast<std::uint8_t>(s & 0xff));
            out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
        }
    }
    // Records of small numbers, flags and name indexes, mostly zero bytes.
    static void Table(std::vector<std::uint8_t>& out, std::size_t n, uzbench::Random& rng) {
        for (std::size_t i = 0; i < n; i += 16) {
            std::uint8_t r[16] = {};
            r[0] = static_cast<std::uint8_t>(rng.Below(40));
            r[1] = static_cast<std::uint8_t>(i / 16);
            r[4] = static_cast<std::uint8_t>(rng.Below(4) == 0 ? rng.Below(256) : 0);
            r[8] = 0x07;
            r[12] = static_cast<std::uint8_t>(rng.Below(200));
            out.insert(out.end(), r, r + 16);
        }
    }

    std::vector<std::uint8_t> text_;
};

}  // namespace standinbench
