// Move-to-front coding over a single list kept across the whole stream.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <numeric>

#include "uz/mtf_ranks.h"
#include "uz/stages.h"

namespace uz::detail {

MtfEncoder::MtfEncoder() : MtfEncoder(FirstMtfList()) {}

MtfEncoder::MtfEncoder(const MtfList& list) {
    for (unsigned i = 0; i < 256; ++i) rank_[list[i]] = static_cast<std::uint8_t>(i ^ RankMtf<LanesNarrow>::kFlip);
}

MtfList FirstMtfList() {
    MtfList list;
    std::iota(list.begin(), list.end(), 0);
    return list;
}

unsigned LatestFirst(const std::uint8_t* p, std::size_t n, std::uint8_t* latest) {
    bool seen[256] = {};
    unsigned count = 0;
    auto see = [&](std::uint8_t v) {
        if (seen[v]) return;
        seen[v] = true;
        latest[count++] = v;
    };
    // A block that holds fewer than 256 values is read to its start; once
    // its values are seen, four bytes at a time go by on one test.
    std::size_t i = n;
    while (i >= 4 && count < 256) {
        i -= 4;
        if (seen[p[i]] & seen[p[i + 1]] & seen[p[i + 2]] & seen[p[i + 3]]) continue;
        for (std::size_t k = 4; k-- != 0;) see(p[i + k]);
    }
    while (i != 0 && count < 256) see(p[--i]);
    return count;
}

MtfList MtfListAfter(const MtfList& before, const std::uint8_t* latest, unsigned count) {
    MtfList after;
    bool moved[256] = {};
    for (unsigned i = 0; i < count; ++i) {
        after[i] = latest[i];
        moved[latest[i]] = true;
    }
    unsigned k = count;
    for (const std::uint8_t v : before)
        if (!moved[v]) after[k++] = v;
    return after;
}

MtfDecoder::MtfDecoder() : head_(0x0706050403020100ULL) {
    tail_.fill(0);
    std::iota(tail_.begin(), tail_.begin() + 256, 0);
}

bool MtfWidthAvailable(MtfWidth width) {
    if (width == MtfWidth::kNarrow) return true;
#if UZ_MTF_WIDE
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
#else
    return false;
#endif
}

void MtfEncoder::Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::uint64_t* counts) {
    RunWith(MtfWidthAvailable(MtfWidth::kWide) ? MtfWidth::kWide : MtfWidth::kNarrow, in, n, out, counts);
}

void MtfEncoder::RunWith(MtfWidth width, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                         std::uint64_t* counts) {
    std::uint64_t tally[256] = {};
#if UZ_MTF_WIDE
    if (width == MtfWidth::kWide) RankMtfRunWide(rank_.data(), in, n, out, tally);
    else
#endif
        RankMtf<LanesNarrow>::Run(rank_.data(), in, n, out, tally);
    (void)width;
    if (counts != nullptr) {
        // Zeros are left out of the tally; they are what is left.
        std::uint64_t nonzero = 0;
        for (unsigned v = 1; v < 256; ++v) {
            counts[v] += tally[v];
            nonzero += tally[v];
        }
        counts[0] += n - nonzero;
    }
}

}  // namespace uz::detail

namespace uz::detail {

void MtfDecoder::Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    // The list's front in a local: every byte stored to out may alias the member.
    std::uint64_t head = head_;
    std::uint8_t* const tail = tail_.data();
    auto step = [&](std::uint8_t index) -> std::uint8_t {
        if (index < 8) [[likely]] {
            const unsigned shift = 8u * index;
            const auto value = static_cast<std::uint8_t>(head >> shift);
            const std::uint64_t moved = ~std::uint64_t{0} >> (56 - shift);  // entries 0..index
            head = ((head << 8) & moved) | (head & ~moved) | value;
            return value;
        }
        const std::uint8_t value = tail[index];
        MoveToFront(tail + 8, index - 8u);
        tail[8] = static_cast<std::uint8_t>(head >> 56);
        head = (head << 8) | value;
        return value;
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff) {
            // Index 0 repeats the front entry and moves nothing.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_set1_epi8(static_cast<char>(head)));
            continue;
        }
        for (std::size_t j = 0; j < 16; ++j) out[k + j] = step(in[k + j]);
    }
#endif
    for (; k < n; ++k) out[k] = step(in[k]);
    head_ = head;
}

}  // namespace uz::detail
