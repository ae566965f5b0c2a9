// Move-to-front coding kept as each value's place in the list, for the encoder's vector widths.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 32-byte form is built where GCC can compile one file for AVX2 and the
// program can ask the processor for it at run time. MinGW is left out: it
// does not keep 32-byte values spilled to the stack aligned, so any spill
// could fault.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32)
#define UZ_MTF_WIDE 1
#else
#define UZ_MTF_WIDE 0
#endif

namespace uz::detail {

// The list is held as rank[v], the place of value v, so that a byte's index
// is one load instead of a search, and a move to the front is one pass of
// compares over the 256 places with no branch on where the byte was. Bytes
// that differ from the one before them are coded two at a time: the second
// one's place follows from the first's without waiting for the pass, so the
// two moves share it and the next pair waits on one pass instead of two.
//
// Places are kept with their top bit flipped (place ^ 0x80), so that the
// signed byte compares of the vector units order them as unsigned numbers.
//
// Lanes supplies a vector type V of Lanes::kWidth bytes, Load, Store and
// Splat, and Move(v, at): the places v after the value at place `at` (both
// flipped) went to the front. Everything here is a template on it, so that
// each width's file gets code of its own.
template <class Lanes>
struct RankMtf {
    using V = typename Lanes::V;

    static constexpr unsigned kFlip = 0x80;

    static V Flipped(unsigned place) { return Lanes::Splat(static_cast<std::uint8_t>(place ^ kFlip)); }
    static unsigned Place(const std::uint8_t* rank, std::uint8_t value) { return rank[value] ^ kFlip; }

    // Moves the value at place a (at least 1) to the front.
    static void MoveOne(std::uint8_t* rank, unsigned a) {
        const V at = Flipped(a);
        for (unsigned j = 0; j < 256; j += Lanes::kWidth) Lanes::Store(rank + j, Lanes::Move(Lanes::Load(rank + j), at));
    }

    // Moves the value at place a, then the one at place b (both at least 1,
    // b counted after the first move), to the front.
    static void MoveTwo(std::uint8_t* rank, unsigned a, unsigned b) {
        const V at = Flipped(a), next = Flipped(b);
        for (unsigned j = 0; j < 256; j += Lanes::kWidth)
            Lanes::Store(rank + j, Lanes::Move(Lanes::Move(Lanes::Load(rank + j), at), next));
    }

    // Codes n bytes into out and adds the count of each index other than 0
    // to tally; zeros are counted there only in part, and the caller takes
    // them as what the others leave of n.
    static void Run(std::uint8_t* rank, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::uint64_t* tally) {
        if (n == 0) return;
        // The first byte is measured against the list; every later one is
        // index 0 exactly when it equals the byte before it, which is then
        // at the front. So a byte that differs from its predecessor always
        // differs from the byte coded before it too, whose place is 0: that
        // is what lets the second of a pair take its place from the first.
        {
            const unsigned r = Place(rank, in[0]);
            if (r != 0) MoveOne(rank, r);
            ++tally[out[0] = static_cast<std::uint8_t>(r)];
        }
        bool held = false;
        std::size_t heldAt = 0;
        auto code = [&](std::size_t at) {
            if (!held) {
                held = true;
                heldAt = at;
                return;
            }
            held = false;
            const unsigned a = Place(rank, in[heldAt]), second = Place(rank, in[at]);
            const unsigned b = second + (second < a ? 1u : 0u);
            MoveTwo(rank, a, b);
            ++tally[out[heldAt] = static_cast<std::uint8_t>(a)];
            ++tally[out[at] = static_cast<std::uint8_t>(b)];
        };
        std::size_t k = 1;
#if defined(__SSE2__)
        for (; k + 16 <= n; k += 16) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k - 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_setzero_si128());
            auto differ = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(cur, prev))) & 0xffffu;
            while (differ != 0) {
                code(k + static_cast<unsigned>(__builtin_ctz(differ)));
                differ &= differ - 1;
            }
        }
#endif
        for (; k < n; ++k) {
            out[k] = 0;
            if (in[k] != in[k - 1]) code(k);
        }
        if (held) {
            const unsigned r = Place(rank, in[heldAt]);
            MoveOne(rank, r);
            ++tally[out[heldAt] = static_cast<std::uint8_t>(r)];
        }
    }
};

#if defined(__SSE2__)
// The 16-byte form, for any x86-64 processor.
struct LanesNarrow {
    using V = __m128i;
    static constexpr unsigned kWidth = 16;
    static V Load(const std::uint8_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint8_t* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
    static V Splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    static V Move(V v, V at) {
        // Places below go up by one (subtracting the compare's -1); the
        // moved one, equal to `at`, turns into 0x80 (place 0) by an xor.
        const V up = _mm_sub_epi8(v, _mm_cmpgt_epi8(at, v));
        const V toFront = _mm_and_si128(_mm_cmpeq_epi8(v, at), _mm_xor_si128(at, _mm_set1_epi8(-128)));
        return _mm_xor_si128(up, toFront);
    }
};
#else
// One place at a time, for processors without the vectors above.
struct LanesNarrow {
    using V = std::uint8_t;
    static constexpr unsigned kWidth = 1;
    static V Load(const std::uint8_t* p) { return *p; }
    static void Store(std::uint8_t* p, V v) { *p = v; }
    static V Splat(std::uint8_t b) { return b; }
    static V Move(V v, V at) {
        const unsigned place = v ^ 0x80u, moved = at ^ 0x80u;
        const unsigned after = place < moved ? place + 1 : place == moved ? 0 : place;
        return static_cast<V>(after ^ 0x80u);
    }
};
#endif

#if UZ_MTF_WIDE
// Codes with 32-byte vectors; only for processors with AVX2 (mtf_wide.cpp).
void RankMtfRunWide(std::uint8_t* rank, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::uint64_t* tally);
#endif

}  // namespace uz::detail
